/*
 * Puts the software engine's surface locking around the base drawing pass. A side with no
 * sub-lists returns success without drawing, and an engine of another type gets the base pass
 * alone.
 */
#include "render_soft/DGBoundObjectBaseDirectDraw.h"

#include "render_soft/DGraphicsEngineDirectDraw.h"

DGError DGBoundObjectBaseDirectDraw::DrawObjects(bool top) {
    DGBoundObjectList *side = top ? onTop : beneath;
    DTLinkedP<DGBoundObjectList *> *lists = side ? side->GetSubLists() : nullptr;
    if (!lists || !lists->GetHead()) return DGError();
    auto *soft = dynamic_cast<DGraphicsEngineDirectDraw *>(engine);
    if (!soft) return DGBoundObjectBase::DrawObjects(top);
    directDrawObjects = soft->GetDirectDrawObjects();
    soft->CheckLockCaches();
    DGError e = DGBoundObjectBase::DrawObjects(top);
    // Runs even when the drawing failed, so its error is returned only after the unlock.
    soft->UnlockCachedSurfaces();
    return e;
}

DGError DGBoundObjectBaseDirectDraw::DrawObject(DGBaseObject *object) {
    return DGBoundObjectBase::DrawObject(object);
}
