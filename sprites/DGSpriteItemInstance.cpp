/*
 * Tracks where each sprite item is drawn and blends its state between simulation steps.
 * DGSpriteItemState holds one item's position, angle, scale, flip, alpha, shown sprite and
 * bounding box. DGSpriteItemInstance inherits that state as its present state and keeps a copy in
 * previous. Update copies the present state into previous once per step and then advances the
 * animation. Draw blends previous and present into the shared CurState by the engine's
 * interpolation amount. Host calls change the item's own offset, angle, scale, flip or animation,
 * then ask the owning sprite instance to recompute every item's coordinates.
 */
#include "sprites/DGSpriteItemInstance.h"

#include <algorithm>
#include <cmath>

#include "core/DGraphicsEngine.h"
#include "sprites/DGSprite.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteObjectItem.h"

namespace {
const float TwoPi = 6.2831855f; // 2 pi as a float, the value angles wrap at
const float Pi = 3.14159274f;
const double DegreesToRadians = 0.017453292519943295;
const double RadiansToDegrees = 57.29577951308232;

// Maps any angle into [0, 2π). For example, -π/2 gives fmod -π/2, plus 2π, which is 3π/2.
float WrapRadians(float a) {
    if (a < 0.0f) {
        a = std::fmod(a, TwoPi) + TwoPi;
        // For an exact negative multiple such as -2π, fmod yields -0, and adding 2π lands on 2π
        // itself, so it is folded to 0.
        if (a == TwoPi) a = 0.0f;
    } else if (a >= TwoPi) {
        a = std::fmod(a, TwoPi);
    }
    return a;
}

// The degree version of WrapRadians: -90 becomes 270, 725 becomes 5, and -360 becomes 0 through
// the check below.
float WrapDegrees(float v) {
    if (v < 0.0f) {
        v = std::fmod(v, 360.0f) + 360.0f;
        if (v == 360.0f) v = 0.0f;
    } else if (v >= 360.0f) {
        v = std::fmod(v, 360.0f);
    }
    return v;
}
} // namespace

// Shared by every item instance and overwritten by each Draw, so the renderer must read it before
// another item draws.
DGSpriteItemState DGSpriteItemInstance::CurState;

// ---- DGSpriteItemState ----

DGSpriteItemState::DGSpriteItemState()
    : item(nullptr), sprite(nullptr), SSLX(0.0f), SSLY(0.0f), SSModRadians(0.0f), scaleX(1.0f),
      scaleY(1.0f), horzFlip(false), alpha(255) {}

// Copies this class's fields; the DGStateBase part is default-constructed.
DGSpriteItemState::DGSpriteItemState(DGSpriteItemState const &o)
    : DGStateBase(), item(o.item), sprite(o.sprite), SSLX(o.SSLX), SSLY(o.SSLY),
      SSModRadians(o.SSModRadians), scaleX(o.scaleX), scaleY(o.scaleY), horzFlip(o.horzFlip),
      alpha(o.alpha), boundingBox(o.boundingBox) {}

// Assigns only this class's fields, so `previous = *this` in an item instance copies just its
// state part.
DGSpriteItemState &DGSpriteItemState::operator=(DGSpriteItemState const &o) {
    item = o.item;
    sprite = o.sprite;
    SSLX = o.SSLX;
    SSLY = o.SSLY;
    SSModRadians = o.SSModRadians;
    scaleX = o.scaleX;
    scaleY = o.scaleY;
    horzFlip = o.horzFlip;
    alpha = o.alpha;
    boundingBox = o.boundingBox;
    return *this;
}

DGSpriteItemState::~DGSpriteItemState() {}

// Shifts the box by the same amount so it stays in step with the moved position, as Duplicate
// needs for the previous state.
void DGSpriteItemState::Move(float dx, float dy) {
    SSLX += dx;
    SSLY += dy;
    boundingBox.left += dx;
    boundingBox.right += dx;
    boundingBox.top += dy;
    boundingBox.bottom += dy;
}

// Scale and flip combine the definition's values with the state's own (product and exclusive-or),
// and the sprite's corners are taken relative to its origin, then rotated. For example, with a
// 10×20 sprite, origin (5,10), scale 1, angle 0 and no flip, the corners span -5..5 and -10..10,
// giving (-5,-10,6,11).
void DGSpriteItemState::ComputeBoundingBox() {
    if (!sprite) return;
    float sx = (item ? item->GetScaleX() : 1.0f) * scaleX;
    float sy = (item ? item->GetScaleY() : 1.0f) * scaleY;
    bool flip = horzFlip != (item && item->GetHorzFlip());
    float ox = sx * sprite->GetOriginX(), w = sx * sprite->GetWidth();
    float oy = sy * sprite->GetOriginY(), h = sy * sprite->GetHeight();
    // A flip mirrors the sprite about its origin. With width 10 and origin x 2, the range -2..8
    // becomes -8..2.
    double x0 = flip ? ox - w : -ox, x1 = flip ? ox : w - ox;
    double y0 = -oy, y1 = h - oy;
    // The turn is mirrored along with the image, so its sign is reversed.
    double a = flip ? -SSModRadians : SSModRadians;
    double c = std::cos(a), s = std::sin(a);
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0; // the origin counts
    double const xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; i++) {
        double rx = xs[i] * c - ys[i] * s, ry = xs[i] * s + ys[i] * c;
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    }
    // The larger edges are one past the furthest rotated corner.
    boundingBox = DRect(minX, minY, maxX + 1.0, maxY + 1.0);
}

void DGSpriteItemState::InterpolateState(DGStateBase *previousBase, DGStateBase *presentBase,
                                         float f) {
    auto const *p = static_cast<DGSpriteItemState const *>(previousBase);
    auto const *q = static_cast<DGSpriteItemState const *>(presentBase);
    // A missing state leaves this one unchanged.
    if (!p || !q) return;
    DGSpriteItemState const *from = f <= 0.5f ? p : q;
    // The angle takes the shorter way round. From 350° to 10°, d0 is -340° and e is 20°, so it
    // turns +20°; at f = 0.5 the result is 360°, left unwrapped.
    float a = WrapRadians(p->SSModRadians), b = WrapRadians(q->SSModRadians);
    float d0 = b - a;
    float e = TwoPi - std::fabs(d0);
    // e is the same gap measured the other way round, so its sign is opposite to d0's.
    if (d0 > 0.0f) e = -e;
    float d = std::fabs(d0) < std::fabs(e) ? d0 : e;
    // Clamped: a host may ask for amounts outside 0 to 1.
    float al = p->alpha + f * static_cast<float>(q->alpha - p->alpha);
    al = std::clamp(al, 0.0f, 255.0f);

    item = from->item;
    sprite = from->sprite;
    horzFlip = from->horzFlip;
    SSLX = p->SSLX + f * (q->SSLX - p->SSLX);
    SSLY = p->SSLY + f * (q->SSLY - p->SSLY);
    scaleX = p->scaleX + f * (q->scaleX - p->scaleX);
    scaleY = p->scaleY + f * (q->scaleY - p->scaleY);
    SSModRadians = a + f * d;
    // Truncates toward zero, so 127.9 becomes 127.
    alpha = static_cast<unsigned char>(static_cast<int>(al));
    // The box is rebuilt from the blended values rather than blended itself, so rotation stays
    // consistent.
    ComputeBoundingBox();
}

// ---- DGSpriteItemInstance ----

DGSpriteItemInstance::DGSpriteItemInstance(DGraphicsEngine *e, DGSpriteObjectItem *definition,
                                           DGSpriteInstance *owner)
    : DGBaseObject(e, DGObjectTypeSpriteItemInstance, owner ? owner->GetInstanceID() : -1),
      instance(owner), offsetX(0.0f), offsetY(0.0f), angle(0.0f), previousValid(false),
      customState(0), customTime(0), customDuration(0),
      itemZOrder(definition ? definition->GetZOrder() : 0), children(4, 0, 0), animations(4, 1, 0),
      currentAnimation(nullptr), rotation(0.0f) {
    // item and sprite are members of the DGSpriteItemState base, so they are set here rather than
    // in the initializer list.
    item = definition;
    // The first sort key follows the owning instance; GetZOrder2 and GetZOrder3 refine it.
    zOrder = owner ? owner->GetZOrder() : 0;
}

// currentAnimation is nulled first, so it never refers into the cleared list.
DGSpriteItemInstance::~DGSpriteItemInstance() {
    currentAnimation = nullptr;
    animations.Clear();
}

int DGSpriteItemInstance::GetZOrder2() {
    return itemZOrder;
}

// The unsigned cast makes sprite ID 0 give 1, keeping it apart from "no sprite" (0); ID 7 gives 8.
int DGSpriteItemInstance::GetZOrder3() {
    return sprite ? static_cast<int>(static_cast<unsigned int>(sprite->GetID()) + 1u) : 0;
}

void DGSpriteItemInstance::Delete() {
    // The target this item was drawn on is going (or the host unbinds it):
    // no reference to it may stay behind.
    if (instance) instance->TargetLost(level, layer);
    // TargetLost runs first because it needs level and layer before they are nulled.
    Unbind();
    viewPort = nullptr;
    level = nullptr;
    layer = nullptr;
}

bool DGSpriteItemInstance::Draw() {
    unsigned int now = engine ? engine->GetTickCount() : 0u;
    // Unsigned subtraction keeps the elapsed time right across a tick counter wrap: set at
    // 4294967290 and read at 5, the elapsed time is 11.
    if (customState != 0 && now - customTime >= customDuration) {
        customState = 0;
        customTime = 0;
        customDuration = 0;
    }
    // Returns false with CurState left as the last item drew it.
    if (instance && !instance->GetVisibility()) return false;
    // With no valid previous state, previous becomes the present one, so the item draws in place
    // instead of sliding in from stale values.
    if (!previousValid) {
        previous = *this;
        previousValid = true;
    }
    // Without an engine, f is 1, which gives exactly the present state.
    CurState.InterpolateState(&previous, static_cast<DGSpriteItemState *>(this),
                              engine ? engine->GetInterpolationAmount() : 1.0f);
    return CurState.GetSSSprite() != nullptr;
}

void DGSpriteItemInstance::Update() {
    // A hidden item drops its previous state, so on reappearing it is drawn at its present place.
    if (visible && (!instance || instance->GetVisibility())) {
        previous = *this;
        previousValid = true;
    } else {
        previousValid = false;
    }
    // The snapshot is taken before the animation advances, so the previous state keeps the sprite
    // that was last shown.
    if (currentAnimation) {
        currentAnimation->Update();
        ShowSprite(currentAnimation->GetCurrentSprite());
    }
}

void DGSpriteItemInstance::ShowSprite(DGSprite *s) {
    // An unchanged sprite skips the rebind, so its place in the bound lists stays.
    if (s == sprite) return;
    sprite = s;
    Rebind(3);
}

// Coordinates are computed by the owning instance over all items, since one item's change moves
// its children. Without an owner, nothing is recomputed.
void DGSpriteItemInstance::Recompute() {
    if (instance) instance->ComputeAllItemCoords();
}

// A running animation is stopped before the switch; the new one is not started here.
void DGSpriteItemInstance::SelectAnimation(DGSpriteAnimInstance *a) {
    if (currentAnimation && currentAnimation->IsRunning()) currentAnimation->Stop();
    currentAnimation = a;
}

// A linear scan returning the first animation with that sequence ID.
DGSpriteAnimInstance *DGSpriteItemInstance::GetSpriteAnimInstance(int sequenceID) {
    for (int i = 0; i < animations.GetCount(); i++)
        if (animations[i]->GetSequenceID() == sequenceID) return animations[i];
    return nullptr;
}

bool DGSpriteItemInstance::UseSpriteAnimSequence(int sequenceID) {
    DGSpriteAnimInstance *a = GetSpriteAnimInstance(sequenceID);
    if (!a) return false;
    // Reselecting the current sequence neither stops nor restarts it. An unknown ID (false above)
    // leaves everything as it was.
    if (a == currentAnimation) return true;
    SelectAnimation(a);
    ShowSprite(a->GetCurrentSprite());
    // Child adjustments and the box follow the new frame at once.
    Recompute();
    return true;
}

void DGSpriteItemInstance::RunAnimSequence(int timeOffset) {
    if (!currentAnimation) return;
    currentAnimation->Run(timeOffset);
    ShowSprite(currentAnimation->GetCurrentSprite());
    Recompute();
}

void DGSpriteItemInstance::UpdateAnimSequence() {
    if (!currentAnimation) return;
    currentAnimation->Update();
    ShowSprite(currentAnimation->GetCurrentSprite());
    Recompute();
}

void DGSpriteItemInstance::StopAnimSequence() {
    if (!currentAnimation) return;
    currentAnimation->Stop();
    ShowSprite(currentAnimation->GetCurrentSprite());
    Recompute();
}

void DGSpriteItemInstance::SetAnimSequenceDirection(DGSpriteAnimSequenceDirection d) {
    if (currentAnimation) currentAnimation->SetDirection(d);
}

int DGSpriteItemInstance::GetCurrentAnimSequenceID() const {
    return currentAnimation ? currentAnimation->GetSequenceID() : -1;
}

// Relative adds to the stored offset; otherwise the offset is replaced.
void DGSpriteItemInstance::Move(float x, float y, bool relative) {
    offsetX = relative ? offsetX + x : x;
    offsetY = relative ? offsetY + y : y;
    Recompute();
}

// A relative turn of 20 from 350 gives 370, stored as 10.
void DGSpriteItemInstance::Rotate(float degrees, bool relative) {
    angle = WrapDegrees(relative ? angle + degrees : degrees);
    // The radian value is kept alongside the degrees, from the wrapped angle.
    rotation = static_cast<float>(angle * DegreesToRadians);
    Recompute();
}

void DGSpriteItemInstance::Scale(float x, float y, bool relative) {
    float nx = relative ? scaleX + x : x;
    float ny = relative ? scaleY + y : y;
    // The negated test also refuses NaN. A relative change from 1 by -1 reaches 0, so both scales
    // stay unchanged.
    if (!(nx > 0.0f && ny > 0.0f)) return;
    scaleX = nx;
    scaleY = ny;
    Recompute();
}

void DGSpriteItemInstance::ApplyFlip(bool invert, bool flip, bool withChildren) {
    // Inverting toggles each item separately, so children keep any difference from their parent,
    // while setting makes them all equal. No recompute happens per child; the public callers
    // recompute once.
    horzFlip = invert ? !horzFlip : flip;
    if (withChildren)
        for (int i = 0; i < children.GetCount(); i++)
            children[i]->ApplyFlip(invert, flip, true);
}

void DGSpriteItemInstance::SetHorzFlip(bool flip, bool withChildren) {
    ApplyFlip(false, flip, withChildren);
    Recompute();
}

void DGSpriteItemInstance::Flip(bool withChildren) {
    ApplyFlip(true, false, withChildren);
    Recompute();
}

float DGSpriteItemInstance::GetAngle(bool own) const {
    if (own) return angle;
    float a = SSModRadians;
    // A mirrored turn θ reads as π − θ, so 0 with a flip reports 180°.
    if (GetHorzFlip()) a = WrapRadians(Pi - a);
    // The last wrap catches rounding that would land on 360.
    return WrapDegrees(static_cast<float>(WrapRadians(a) * RadiansToDegrees));
}

// The own angle is converted from degrees again rather than read from rotation.
float DGSpriteItemInstance::GetRadians(bool own) const {
    return own ? static_cast<float>(angle * DegreesToRadians) : SSModRadians;
}

float DGSpriteItemInstance::GetScaleX() const {
    return (item ? item->GetScaleX() : 1.0f) * scaleX;
}

float DGSpriteItemInstance::GetScaleY() const {
    return (item ? item->GetScaleY() : 1.0f) * scaleY;
}

bool DGSpriteItemInstance::GetHorzFlip() const {
    return horzFlip != (item && item->GetHorzFlip());
}

int DGSpriteItemInstance::GetID() const {
    return item ? item->GetID() : -1;
}

int DGSpriteItemInstance::GetSpriteID() const {
    return sprite ? sprite->GetID() : -1;
}

// Without an engine, the start time is 0.
void DGSpriteItemInstance::SetCustom(unsigned int state, unsigned int duration) {
    customState = state;
    customTime = engine ? engine->GetTickCount() : 0u;
    customDuration = duration;
}

void DGSpriteItemInstance::AddChild(DGSpriteItemInstance *child) {
    if (child) children.Add(child);
}

// Only a parent with a current animation contributes a per-frame adjustment, looked up by this
// item's definition ID.
DPoint DGSpriteItemInstance::GetAdjCoord(DGSpriteItemInstance *parent) const {
    float x = static_cast<float>(item ? item->GetX() : 0) + offsetX;
    float y = static_cast<float>(item ? item->GetY() : 0) + offsetY;
    if (parent && parent->currentAnimation) {
        DGPointInt adj = parent->currentAnimation->GetCurrentCoordAdj(GetID());
        x += static_cast<float>(adj.x);
        y += static_cast<float>(adj.y);
    }
    return DPoint(x, y);
}

// Null or self is ignored. The definition, sprite, children and present position are not copied;
// the shown sprite changes only through the animation below.
void DGSpriteItemInstance::Duplicate(DGSpriteItemInstance *other, float dx, float dy) {
    if (!other || other == this) return;
    offsetX = other->offsetX;
    offsetY = other->offsetY;
    angle = other->angle;
    previousValid = other->previousValid;
    previous = other->previous;
    // Only a valid previous state is shifted, so interpolation from the copy starts at the offset
    // place.
    if (previousValid) previous.Move(dx, dy);
    scaleX = other->scaleX;
    scaleY = other->scaleY;
    horzFlip = other->horzFlip;
    alpha = other->alpha;
    visible = other->visible;
    customState = other->customState;
    customTime = other->customTime;
    customDuration = other->customDuration;
    rotation = other->rotation;
    // When this item has no animation with the other's sequence ID, its current animation is left
    // alone.
    if (other->currentAnimation) {
        DGSpriteAnimInstance *a = GetSpriteAnimInstance(other->currentAnimation->GetSequenceID());
        if (a) {
            SelectAnimation(a);
            a->Duplicate(other->currentAnimation);
            ShowSprite(a->GetCurrentSprite());
        }
    }
}

int DGSpriteItemInstance::SortByID(void *a, void *b) {
    auto *ia = static_cast<DGSpriteItemInstance *>(a);
    auto *ib = static_cast<DGSpriteItemInstance *>(b);
    // Null items or missing definitions compare as equal.
    if (!ia || !ib || !ia->item || !ib->item) return 0;
    int x = ia->item->GetID(), y = ib->item->GetID();
    return x > y ? 1 : (x < y ? -1 : 0);
}
