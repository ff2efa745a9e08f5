#include "platform/d3d9/internal/GLContext.h"

#include <epoxy/egl.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/window/DGPlatformWindow.h"

namespace dg2d::d3d9 {

namespace {

// The context made current last by a device; cheaper than asking the driver,
// and checked against the driver so a host's own context switch is seen.
const GLContext *lastCurrent = nullptr;

// GL 3.3 core first; OpenGL ES 3.0 where desktop GL is missing.
struct Level {
    int major, minor;
    bool es;
};
constexpr Level kLevels[] = {{3, 3, false}, {3, 0, true}};
constexpr Level kLevelsES[] = {{3, 0, true}, {3, 3, false}};

// SDL's GL context on the window: presents by a blit to its default framebuffer.
class WindowContext final : public GLContext {
public:
    WindowContext(HWND w, void *c, bool isES) : window(w), context(c) { es = isES; }
    ~WindowContext() override {
        if (lastCurrent == this) lastCurrent = nullptr;
        DGPlatformWindow::DeleteGLContext(context);
    }

    bool SetSwapInterval(int interval) override {
        return MakeCurrent() && window->SetGLSwapInterval(interval);
    }

    bool Present(GLuint fbo, int, int height, const RECT &src, const RECT &dst) override {
        if (!MakeCurrent()) return false;
        int cw = 0, ch = 0, dw = 0, dh = 0;
        window->GetClientSize(&cw, &ch);
        window->GetGLDrawableSize(&dw, &dh);
        if (cw <= 0 || ch <= 0 || dw <= 0 || dh <= 0) return true;
        // Client coordinates to drawable pixels, flipped to GL's bottom-up rows.
        auto x = [&](LONG v) { return GLint(int64_t(v) * dw / cw); };
        auto y = [&](LONG v) { return GLint(dh - int64_t(v) * dh / ch); };
        GLint dx0 = x(dst.left), dx1 = x(dst.right), dy0 = y(dst.bottom), dy1 = y(dst.top);
        bool stretched =
            (dx1 - dx0) != (src.right - src.left) || (dy1 - dy0) != (src.bottom - src.top);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (dx0 > 0 || dy0 > 0 || dx1 < dw || dy1 < dh) { // what the frame leaves is black
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBlitFramebuffer(src.left, height - src.bottom, src.right, height - src.top, dx0, dy0, dx1,
                          dy1, GL_COLOR_BUFFER_BIT, stretched ? GL_LINEAR : GL_NEAREST);
        window->SwapGL();
        return true;
    }

    bool OnWindow() const override { return true; }

protected:
    bool IsCurrent() const override {
        return dg2d::window::IsLive(window) && window->IsGLCurrent(context);
    }
    bool DoMakeCurrent() override {
        return dg2d::window::IsLive(window) && window->MakeGLCurrent(context);
    }

private:
    HWND window;
    void *context;
};

// One EGL display for every surfaceless context. Once up it stays up: ending
// it unloads the driver, and starting it again costs as much as a context.
EGLDisplay eglDisplay = EGL_NO_DISPLAY;
int eglUsers = 0;

EGLDisplay AcquireDisplay() {
    if (eglDisplay != EGL_NO_DISPLAY) {
        ++eglUsers;
        return eglDisplay;
    }
    // epoxy aborts on a missing libEGL; ask first.
    if (!epoxy_has_egl()) return EGL_NO_DISPLAY;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return EGL_NO_DISPLAY;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
    EGLDisplay d =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
    if (!epoxy_has_egl_extension(d, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(d, "EGL_KHR_no_config_context")) {
        eglTerminate(d);
        return EGL_NO_DISPLAY;
    }
    eglDisplay = d;
    eglUsers = 1;
    return d;
}

void ReleaseDisplay() {
    if (eglUsers > 0 && --eglUsers == 0)
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// EGL without a surface: a presented frame stays in its framebuffer until the
// window is asked for its pixels, and is read back then.
class SurfacelessContext final : public GLContext, private DGPlatformWindow::PendingFrame {
public:
    SurfacelessContext(HWND w, EGLContext c, bool isES) : window(w), context(c) { es = isES; }
    ~SurfacelessContext() override {
        if (dg2d::window::IsLive(window) && window->GetPendingFrame() == this)
            window->SetPendingFrame(nullptr);
        if (lastCurrent == this) lastCurrent = nullptr;
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(eglDisplay, context);
        ReleaseDisplay();
    }

    // Nothing waits for a display that is not there.
    bool SetSwapInterval(int) override { return true; }

    bool Present(GLuint fbo, int, int height, const RECT &src, const RECT &dst) override {
        if (!dg2d::window::IsLive(window)) return false;
        frame = Frame{fbo, height, src, dst};
        window->SetPendingFrame(this);
        return true;
    }

    void Settle() override {
        if (dg2d::window::IsLive(window) && window->GetPendingFrame() == this)
            window->DeliverPendingFrame();
    }

    bool OnWindow() const override { return false; }

protected:
    bool IsCurrent() const override { return eglGetCurrentContext() == context; }
    bool DoMakeCurrent() override {
        return eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }

private:
    bool Deliver(DGPlatformWindow *) override {
        if (!dg2d::window::IsLive(window) || !MakeCurrent()) return false;
        const RECT &src = frame.src;
        const int w = src.right - src.left, h = src.bottom - src.top;
        if (w <= 0 || h <= 0) return true;
        try {
            rgba.resize(size_t(w) * size_t(h));
            xrgb.resize(rgba.size());
        } catch (std::bad_alloc const &) {
            return false;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(src.left, frame.height - src.bottom, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
        // GL rows run bottom-up; the window wants 0x00RRGGBB top-down.
        for (int row = 0; row < h; ++row) {
            const uint8_t *in =
                reinterpret_cast<const uint8_t *>(rgba.data() + size_t(h - 1 - row) * size_t(w));
            uint32_t *out = xrgb.data() + size_t(row) * size_t(w);
            for (int i = 0; i < w; ++i, in += 4)
                out[i] = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        }
        return window->Present(xrgb.data(), w, h, w * 4, RECT{0, 0, w, h}, frame.dst);
    }

    struct Frame {
        GLuint fbo = 0;
        int height = 0;
        RECT src{}, dst{};
    };
    HWND window;
    EGLContext context;
    Frame frame;
    std::vector<uint32_t> rgba, xrgb;
};

std::unique_ptr<GLContext> CreateSurfaceless(HWND window, bool preferES) {
    EGLDisplay d = AcquireDisplay();
    if (d == EGL_NO_DISPLAY) return nullptr;
    for (const Level &level : preferES ? kLevelsES : kLevels) {
        if (!eglBindAPI(level.es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) continue;
        std::vector<EGLint> attrs = {EGL_CONTEXT_MAJOR_VERSION, level.major,
                                     EGL_CONTEXT_MINOR_VERSION, level.minor};
        if (!level.es) {
            attrs.push_back(EGL_CONTEXT_OPENGL_PROFILE_MASK);
            attrs.push_back(EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT);
        }
        attrs.push_back(EGL_NONE);
        EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs.data());
        if (c == EGL_NO_CONTEXT) continue;
        auto *ctx = new (std::nothrow) SurfacelessContext(window, c, level.es);
        if (!ctx) {
            eglDestroyContext(d, c);
            break;
        }
        std::unique_ptr<GLContext> owned(ctx);
        if (owned->MakeCurrent()) return owned;
        return nullptr; // the destructor gives the display back
    }
    ReleaseDisplay();
    return nullptr;
}

// Keeps the GL driver loaded once a context has used it. The window system
// unloads it with its last window, and loading it again for the next device
// costs a good part of a second; Mesa's drivers also leave allocations behind
// that turn into leak reports once their code is gone.
void PinDriver() {
    static bool pinned = false;
    if (pinned) return;
    pinned = true;
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            const char *name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                static_cast<std::vector<std::string> *>(out)->push_back(name);
            return 0;
        },
        &drivers);
    for (const std::string &d : drivers)
        dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

bool GLContext::MakeCurrent() {
    if (lastCurrent == this && IsCurrent()) return true;
    if (!DoMakeCurrent()) {
        lastCurrent = nullptr;
        return false;
    }
    lastCurrent = this;
    return true;
}

std::unique_ptr<GLContext> GLContext::Create(HWND window, bool preferSurfaceless, bool preferES) {
    if (!dg2d::window::IsLive(window) || window->IsDesktop()) return nullptr;
    if (!preferSurfaceless && !DGWindowIsHeadless()) {
        for (const Level &level : preferES ? kLevelsES : kLevels) {
            void *c = window->CreateGLContext(level.major, level.minor, level.es);
            if (!c) continue;
            auto *ctx = new (std::nothrow) WindowContext(window, c, level.es);
            if (!ctx) {
                DGPlatformWindow::DeleteGLContext(c);
                return nullptr;
            }
            std::unique_ptr<GLContext> owned(ctx);
            if (owned->MakeCurrent()) {
                PinDriver();
                return owned;
            }
        }
    }
    return CreateSurfaceless(window, preferES);
}

} // namespace dg2d::d3d9
