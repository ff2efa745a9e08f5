// The live copy of one sprite object item inside a sprite instance: the
// object that is bound to a layer and drawn. It keeps the present state and
// the state of the previous simulation step, and draws the state between the
// two that the engine's interpolation amount asks for.
#pragma once

#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTVectorP.h"
#include "core/DGBaseObject.h"
#include "sprites/DGSpriteAnimInstance.h"

class DGraphicsEngine;
class DGSprite;
class DGSpriteObjectItem;
class DGSpriteInstance;

// Where an item is, how it is turned, scaled and flipped, how opaque it is and
// which sprite it shows.
class DG_API DGSpriteItemState : public DGStateBase {
public:
    DGSpriteItemState();
    DGSpriteItemState(DGSpriteItemState const &other);
    DGSpriteItemState &operator=(DGSpriteItemState const &other);
    ~DGSpriteItemState() override;

    DGSpriteObjectItem *GetSSItem() const { return item; }
    DGSprite *GetSSSprite() const { return sprite; }
    float GetSSLX() const { return SSLX; }
    float GetSSLY() const { return SSLY; }
    float GetSSModRadians() const { return SSModRadians; }
    float GetSSScaleX() const { return scaleX; }
    float GetSSScaleY() const { return scaleY; }
    bool GetSSHorzFlip() const { return horzFlip; }
    unsigned char GetSSAlphaValue() const { return alpha; }
    // Relative to the item's origin, in pixels.
    DRect *GetSSBoundingBox() { return &boundingBox; }

    // Shifts the position and the box.
    void Move(float dx, float dy);
    // The box of the sprite as scaled, flipped and turned; unchanged without
    // a sprite.
    void ComputeBoundingBox();
    // This state between previous (f = 0) and present (f = 1); the angle
    // goes the shorter way round.
    void InterpolateState(DGStateBase *previous, DGStateBase *present, float f) override;

protected:
    DGSpriteObjectItem *item;
    DGSprite *sprite;
    float SSLX, SSLY; // the item's origin in level coordinates
    float SSModRadians;
    float scaleX, scaleY; // times the definition's scale
    bool horzFlip;        // exclusive-or the definition's flip
    unsigned char alpha;  // 255 opaque
    DRect boundingBox;
};

// The drawable copy of one item inside an instance, drawn between its last two states.
class DG_API DGSpriteItemInstance : public DGBaseObject, public DGSpriteItemState {
public:
    DGSpriteItemInstance(DGraphicsEngine *engine, DGSpriteObjectItem *definition,
                         DGSpriteInstance *instance);
    ~DGSpriteItemInstance() override;

    // Second key: the item's z-order; third: the shown sprite's ID + 1, or 0.
    int GetZOrder2() override;
    int GetZOrder3() override;
    // Leaves the bound-object list it is drawn from; the sprite instance
    // owns the item, so it is never deleted here.
    void Delete() override;
    // Fills CurState with the state to draw; true when it shows a sprite.
    // The rendering modes draw CurState right after.
    bool Draw() override;
    // Takes over another item's state and animation, its previous state
    // moved by (dx, dy).
    virtual void Duplicate(DGSpriteItemInstance *other, float dx, float dy);

    // Once per simulation step: the present state becomes the previous one
    // and the animation advances.
    void Update();

    // Animation. Each changes the shown sprite at once.
    bool UseSpriteAnimSequence(int sequenceID);
    void RunAnimSequence(int timeOffset);
    void UpdateAnimSequence();
    void StopAnimSequence();
    void SetAnimSequenceDirection(DGSpriteAnimSequenceDirection direction);
    int GetCurrentAnimSequenceID() const;
    DGSpriteAnimInstance *GetSpriteAnimInstance(int sequenceID);
    DGSpriteAnimInstance *GetCurrentAnimation() const { return currentAnimation; }

    // The host's placement of the item (for the primary item, the instance's
    // position); each recomputes the whole instance.
    void Move(float x, float y, bool relative);
    void Rotate(float degrees, bool relative);   // kept in 0 to 360
    void Scale(float x, float y, bool relative); // ignored unless both end above 0
    void SetHorzFlip(bool flip, bool children);
    void Flip(bool children);

    // own: the host's offset and angle; otherwise the computed state.
    float GetX(bool own) const { return own ? offsetX : SSLX; }
    float GetY(bool own) const { return own ? offsetY : SSLY; }
    float GetAngle(bool own) const;
    float GetRadians(bool own) const;
    float GetScaleX() const;
    float GetScaleY() const;
    bool GetHorzFlip() const;
    int GetID() const;
    DGSpriteObjectItem *GetDefinition() const { return item; }
    DGSpriteInstance *GetSpriteInstance() const { return instance; }
    DGSprite *GetSprite() const { return sprite; }
    int GetSpriteID() const;
    unsigned char GetAlpha() const { return alpha; }
    void SetAlpha(unsigned char a) { alpha = a; }
    DRect GetBoundingBox() const { return boundingBox; }
    DTVectorP<DGSpriteItemInstance *> *GetChildren() { return &children; }
    DGSpriteItemState *GetPreviousState() { return &previous; }
    bool IsPreviousStateValid() const { return previousValid; }

    // A host value that falls back to 0 at the first Draw once duration
    // time units have passed since it was set.
    void SetCustom(unsigned int state, unsigned int duration);
    unsigned int GetCustomState() const { return customState; }
    unsigned int GetCustomTime() const { return customTime; }

    void AddChild(DGSpriteItemInstance *child);
    // The next Draw starts from the present state, without interpolation.
    void InvalidateState() { previousValid = false; }

    // Compares the definitions' IDs: 1, -1, or 0 when equal or missing.
    static int SortByID(void *a, void *b);

    // The state the last Draw of any item instance produced.
    static DGSpriteItemState CurState;

protected:
    friend class DGSpriteInstance;
    // The item's offset from its parent before the parent's turn and flip:
    // definition position, the parent's frame adjustment, the host's offset.
    DPoint GetAdjCoord(DGSpriteItemInstance *parent) const;
    void SelectAnimation(DGSpriteAnimInstance *animation);
    // Shows the sprite; a changed sprite moves the item to its place in the
    // bound-object lists.
    void ShowSprite(DGSprite *s);
    void ApplyFlip(bool invert, bool flip, bool children);
    void Recompute();

    DGSpriteInstance *instance;
    float offsetX, offsetY;
    float angle;
    DGSpriteItemState previous;
    bool previousValid;
    unsigned int customState, customTime, customDuration;
    int itemZOrder;
    DTVectorP<DGSpriteItemInstance *> children;
    DTVectorP<DGSpriteAnimInstance *> animations;
    DGSpriteAnimInstance *currentAnimation;
    float rotation;
};
