/*
 * Makes every level of this collection a DGLevelDirectDraw, or null if allocation fails.
 */
#include "render_soft/DGLevelsDirectDraw.h"

#include <new>

#include "render_soft/DGLevelDirectDraw.h"

DGLevel *DGLevelsDirectDraw::NewLevelObject(int id) {
    return new (std::nothrow) DGLevelDirectDraw(engine, id);
}
