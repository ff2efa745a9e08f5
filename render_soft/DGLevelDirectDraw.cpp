/*
 * Makes DGLayerDirectDraw layers and resets the software-draw flags each frame.
 */
#include "render_soft/DGLevelDirectDraw.h"

#include <new>

#include "render_soft/DGLayerDirectDraw.h"

DGLayer *DGLevelDirectDraw::NewLayer() {
    return new (std::nothrow) DGLayerDirectDraw(engine, this);
}

DGError DGLevelDirectDraw::Draw(int viewPortID) {
    // Cleared before the layers draw.
    softwareDraw[0] = softwareDraw[1] = false;
    return DGLevel::Draw(viewPortID);
}
