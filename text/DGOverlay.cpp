/*
 * Keeps an overlay's drawn state one logic step behind its present state. Update copies the
 * present location, tint and alpha into previous. Draw interpolates from previous to the present
 * state by the engine's interpolation amount and writes the result into the shared static
 * CurState. InvalidateState makes the next Draw start over from the present state.
 */
#include "text/DGOverlay.h"

#include <climits>
#include <cmath>

#include "core/DGraphicsEngine.h"

DGOverlayState DGOverlay::CurState;

namespace {

// The low 8 bits of v truncated toward zero. Values no int holds (from an
// amount far outside 0..1) are clamped first: converting them is undefined.
unsigned char Low8(double v) {
    if (std::isnan(v)) return 0;
    if (v < INT_MIN) v = INT_MIN;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<unsigned char>(static_cast<int>(v) & 0xFF);
}

} // namespace

void DGOverlayState::InterpolateState(DGStateBase *fromState, DGStateBase *toState, float t) {
    DGOverlayState const &from = *static_cast<DGOverlayState *>(fromState);
    DGOverlayState const &to = *static_cast<DGOverlayState *>(toState);
    location = DGPointReal(from.location.x + t * (to.location.x - from.location.x),
                           from.location.y + t * (to.location.y - from.location.y));
    if (from.color != 0 && to.color != 0)
        color = ColorBlend(from.color, to.color, Low8(t * 255.0f));
    else
        color = t > 0.5f ? to.color : from.color;
    // The difference is taken in int so a falling alpha does not wrap: going from 200 to 100 at t
    // = 0.25 gives -100 * 0.25 + 200 = 175.
    alpha = Low8((static_cast<int>(to.alpha) - static_cast<int>(from.alpha)) * t + from.alpha);
}

DGOverlay::DGOverlay(DGraphicsEngine *e, int id)
    : DGBaseObject(e, DGObjectTypeOverlay, id), width(0), height(0), previous(),
      previousValid(false) {
    alpha = 255;
}

DGOverlay::~DGOverlay() {}

DGError DGOverlay::Load(unsigned int viewPortID, unsigned int levelID, unsigned int layerID, int,
                        int, int, int w, int h, int z) {
    zOrder = z;
    width = w;
    height = h;
    return BindToEngine(viewPortID, levelID, layerID);
}

void DGOverlay::Update() {
    if (visible) {
        previous = *static_cast<DGOverlayState *>(this);
        previousValid = true;
    } else {
        previousValid = false;
    }
}

void DGOverlay::InvalidateState() {
    previousValid = false;
}

bool DGOverlay::Draw() {
    // On the first visible draw, or after InvalidateState, previous is set to the present state,
    // so the overlay does not move in from a stale position.
    if (!previousValid && visible) {
        previous = *static_cast<DGOverlayState *>(this);
        previousValid = true;
    }
    CurState.InterpolateState(&previous, static_cast<DGOverlayState *>(this),
                              engine ? engine->GetInterpolationAmount() : 0.0f);
    // Every overlay's Draw overwrites the shared CurState, so it must be read before the next
    // overlay draws.
    return CurState.alpha != 0;
}
