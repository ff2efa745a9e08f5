/*
 * Keeps the viewport's rectangle as one-rectangle region data: the constructor starts it at
 * 0,0,1,1, and each ViewPortChanged copies the rectangle into both the rectangle and its bound.
 */
#include "render_soft/DGViewPortDirectDraw.h"

DGViewPortDirectDraw::DGViewPortDirectDraw(DGraphicsEngine *engine, int id)
    : DGViewPort(engine, id) {
    region.rdh.dwSize = sizeof(RGNDATAHEADER);
    region.rdh.iType = RDH_RECTANGLES;
    region.rdh.nCount = 1;
    region.rdh.nRgnSize = sizeof(RECT);
    region.rdh.rcBound = RECT{0, 0, 1, 1};
    region.rect = RECT{0, 0, 1, 1};
}

void DGViewPortDirectDraw::ViewPortChanged() {
    region.rect = RECT{rect.left, rect.top, rect.right, rect.bottom};
    region.rdh.rcBound = region.rect;
}
