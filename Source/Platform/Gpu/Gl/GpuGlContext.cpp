// The two kinds of context: on a window through the window piece, and
// without a display through EGL.
#include "Platform/Gpu/Gl/GpuGlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace Platform::GpuGl {
namespace {

// The context that Use last made current, shared by both kinds of context. Use compares against it
// to skip a needless MakeCurrent, and Forget clears it; it is null when none is known.
GlContext* currentContext = nullptr;

// ---- On a window -------------------------------------------------------------------

class WindowContext final : public GlContext {
public:
    explicit WindowContext(WindowGlContext* context) : context_(context) {}
    // Forget comes first so that the record of the current context never points at this object
    // once it is gone. Otherwise a later context allocated at the same address would be taken as
    // already current.
    ~WindowContext() override {
        Forget();
        DestroyWindowGlContext(context_);
    }

    bool Start(std::string* whyNot) {
        // Prepare loads the functions through the window piece's lookup, so the context has to be
        // current first. If either step fails, the caller drops the object and the destructor
        // destroys the window context.
        return Use() && Prepare([](const char* name) { return FindWindowGlFunction(name); }, whyNot);
    }
    bool HasWindow() const override { return true; }
    void DrawableSize(int* width, int* height) override { WindowGlDrawableSize(context_, width, height); }
    void Swap(int interval) override { SwapWindowGl(context_, interval); }

private:
    bool MakeCurrent() override { return MakeWindowGlContextCurrent(context_); }

    WindowGlContext* context_;
};

// ---- Without a display -------------------------------------------------------------

void* FindEglFunction(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

// The display of the surfaceless platform, initialised once for the process.
EGLDisplay HeadlessDisplay(std::string* whyNot) {
    // The lambda runs only on the first call, so a failure is remembered too. Every later call
    // gets EGL_NO_DISPLAY again and only sets the reason, without retrying.
    static EGLDisplay display = [] {
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(FindEglFunction("eglGetPlatformDisplayEXT"));
        if (!platformDisplay) return EGL_NO_DISPLAY;
        EGLDisplay made = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (made == EGL_NO_DISPLAY || !eglInitialize(made, &major, &minor)) return EGL_NO_DISPLAY;
        return made;
    }();
    if (display == EGL_NO_DISPLAY) *whyNot = "EGL offers no display without a window system";
    return display;
}

class HeadlessContext final : public GlContext {
public:
    ~HeadlessContext() override {
        Forget();
        // context_ stays EGL_NO_CONTEXT when Start stopped before eglCreateContext succeeded. So
        // only a context that was made is released from the thread and then destroyed.
        if (context_ != EGL_NO_CONTEXT) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
    }

    bool Start(std::string* whyNot) {
        display_ = HeadlessDisplay(whyNot);
        if (display_ == EGL_NO_DISPLAY) return false;
        // A no-config context lets eglCreateContext take EGL_NO_CONFIG_KHR below, and a
        // surfaceless context lets MakeCurrent bind with EGL_NO_SURFACE. Both names are looked for
        // by substring search in the extension list.
        const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
        if (!extensions || !strstr(extensions, "EGL_KHR_no_config_context") ||
            !strstr(extensions, "EGL_KHR_surfaceless_context")) {
            *whyNot = "EGL cannot make a context without a surface";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // The desktop OpenGL API must be bound before the context is created. The assignment sits
        // inside the condition and is skipped when binding fails, which leaves context_ empty for
        // the destructor.
        if (!eglBindAPI(EGL_OPENGL_API) ||
            (context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)) ==
                EGL_NO_CONTEXT) {
            *whyNot = "EGL made no OpenGL 3.3 core context";
            return false;
        }
        return Use() && Prepare(FindEglFunction, whyNot);
    }
    bool HasWindow() const override { return false; }
    // With no window there is nothing to size or show: the size is 0 by 0, and Swap does nothing.
    void DrawableSize(int* width, int* height) override { *width = *height = 0; }
    void Swap(int) override {}

private:
    bool MakeCurrent() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

GlContext::~GlContext() = default;

bool GlContext::Use() {
    // Already current by this file's record, so the platform is not called.
    if (currentContext == this) return true;
    // The record changes only when MakeCurrent succeeds; on failure it still names the older
    // context.
    if (!MakeCurrent()) return false;
    currentContext = this;
    return true;
}

void GlContext::Forget() {
    if (currentContext == this) currentContext = nullptr;
}

bool GlContext::Prepare(void* (*lookup)(const char* name), std::string* whyNot) {
    std::string missing;
    if (!gl_.Load(lookup, &missing)) {
        *whyNot = "the GL function " + missing + " is missing";
        return false;
    }
    GLint major = 0, minor = 0, profile = 0;
    gl_.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl_.GetIntegerv(GL_MINOR_VERSION, &minor);
    gl_.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Version 3.3 gives 33 and passes, 3.2 gives 32 and fails, and 4.0 gives 40 and passes. The
    // profile mask must also report the core bit.
    if (major * 10 + minor < 33 || !(profile & GL_CONTEXT_CORE_PROFILE_BIT)) {
        *whyNot = "the context is not OpenGL 3.3 core";
        return false;
    }
    return true;
}

std::unique_ptr<GlContext> MakeHeadlessContext(std::string* whyNot) {
    auto context = std::make_unique<HeadlessContext>();
    // On failure the unique_ptr frees the half-made context, whose destructor releases whatever
    // EGL context Start made; whyNot holds the reason.
    if (!context->Start(whyNot)) return nullptr;
    return context;
}

std::unique_ptr<GlContext> MakeWindowContext(Window* window, std::string* whyNot) {
    WindowGlContext* made = CreateWindowGlContext(window, whyNot);
    // From here made is owned by the WindowContext, so if Start fails, its destructor destroys the
    // window context.
    if (!made) return nullptr;
    auto context = std::make_unique<WindowContext>(made);
    if (!context->Start(whyNot)) return nullptr;
    return context;
}

}  // namespace Platform::GpuGl
