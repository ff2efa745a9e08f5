// The GL context behind a Direct3D device: on the window itself when there is
// a display (SDL's context through platform/window), otherwise a surfaceless
// EGL context whose frames are read back into the window when something asks
// the window for them. Both are
// GL 3.3 core, or OpenGL ES 3.0 where desktop GL is missing; the device draws
// into framebuffer objects either way and only presenting differs.
#pragma once

#include <epoxy/gl.h>

#include <memory>

#include "platform/win32/Win32Types.h"

namespace dg2d::d3d9 {

// A context on the window (SDL) or surfaceless (EGL), and how it presents.
class GLContext {
public:
    // A context for presenting into window; surfaceless even with a display
    // when preferSurfaceless, OpenGL ES first when preferES. Null when no GL
    // is to be had.
    static std::unique_ptr<GLContext> Create(HWND window, bool preferSurfaceless,
                                             bool preferES = false);
    virtual ~GLContext() = default;

    // False when the context cannot be used any more (its window is gone).
    bool MakeCurrent();
    virtual bool SetSwapInterval(int interval) = 0;
    // Shows src of the framebuffer fbo (a width x height image, top-left
    // origin) in dst of the window's client area (logical pixels). Leaves
    // framebuffer bindings, scissor, colour mask and clear colour changed.
    virtual bool Present(GLuint fbo, int width, int height, const RECT &src, const RECT &dst) = 0;
    // Called before a framebuffer that Present was given is changed or goes:
    // a frame the window has not taken yet is handed over now.
    virtual void Settle() {}
    virtual bool OnWindow() const = 0;
    bool IsES() const { return es; }

protected:
    virtual bool IsCurrent() const = 0;
    virtual bool DoMakeCurrent() = 0;
    bool es = false;
};

} // namespace dg2d::d3d9
