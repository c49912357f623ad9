// Where the GL back end draws: a GL 3.3 core context with its functions,
// either on a window of the real window system (frames shown by swapping
// its default framebuffer) or on its own without a display (EGL; frames
// read back and handed to the window piece, as the CPU device does).
#pragma once

#include <memory>
#include <string>

#include "Platform/Gpu/Gl/GpuGlFunctions.h"
#include "Platform/Window/Window.h"

namespace Platform::GpuGl {

class GlContext {
public:
    GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    virtual ~GlContext();

    // Makes it the thread's current context, when another one is.
    bool Use();
    const GlFunctions& Gl() const { return gl_; }

    // Whether it has a window whose default framebuffer Swap shows.
    virtual bool HasWindow() const = 0;
    virtual void DrawableSize(int* width, int* height) = 0;
    // interval 0 shows at once, 1 at the display's vertical blank.
    virtual void Swap(int interval) = 0;

protected:
    virtual bool MakeCurrent() = 0;
    // Called once current: loads the functions and checks for a 3.3 core
    // context; false with the reason.
    bool Prepare(void* (*lookup)(const char* name), std::string* whyNot);
    // The implementation's context is about to go.
    void Forget();

    GlFunctions gl_;
};

// A context without a display (EGL, surfaceless).
std::unique_ptr<GlContext> MakeHeadlessContext(std::string* whyNot);
// A context on the window (null: a hidden window of its own); only the
// real window system has them.
std::unique_ptr<GlContext> MakeWindowContext(Window* window, std::string* whyNot);

}  // namespace Platform::GpuGl
