// One tile of the software mode: where it sits on its tile pages (the same
// spot on the video-memory and the system-memory page) and whether any of its
// pixels were keyed out when it was converted.
#pragma once

#include "base/DGExport.h"
#include "core/DGTileSet.h"
#include "platform/win32/Win32Types.h"

class DGDirectDrawSurface;

// A tile and its spot on the tile pages.
class DG_API DGTileDirectDraw : public DGTile {
public:
    DGTileDirectDraw()
        : surfaceX(0), surfaceY(0), rect{0, 0, 0, 0}, videoSurface(nullptr), systemSurface(nullptr),
          transparent(false) {}
    DGTileDirectDraw(int x, int y, int width, int height, DGDirectDrawSurface *video,
                     DGDirectDrawSurface *system, bool transparent, unsigned char solidity,
                     unsigned char *packedMask, int maskRowSize, int maskWidth, int maskHeight)
        : DGTile(solidity, packedMask, maskRowSize, maskWidth, maskHeight) {
        Define(x, y, width, height, video, system, transparent);
    }

    void Define(int x, int y, int width, int height, DGDirectDrawSurface *video,
                DGDirectDrawSurface *system, bool isTransparent) {
        surfaceX = x;
        surfaceY = y;
        rect = RECT{x, y, x + width, y + height};
        videoSurface = video;
        systemSurface = system;
        transparent = isTransparent;
    }

    int GetSurfaceX() const { return surfaceX; }
    int GetSurfaceY() const { return surfaceY; }
    RECT GetRect() const { return rect; } // right and bottom exclusive
    DGDirectDrawSurface *GetVideoSurface() const { return videoSurface; }
    DGDirectDrawSurface *GetSystemSurface() const { return systemSurface; }
    void SetVidSurface(DGDirectDrawSurface *s) { videoSurface = s; }
    void SetSysSurface(DGDirectDrawSurface *s) { systemSurface = s; }
    bool GetTransparent() const { return transparent; }

private:
    int surfaceX, surfaceY;
    RECT rect;
    DGDirectDrawSurface *videoSurface; // not owned: the pages belong to the DirectDraw objects
    DGDirectDrawSurface *systemSurface;
    bool transparent;
};
