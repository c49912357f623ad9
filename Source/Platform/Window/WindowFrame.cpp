// What a client area shows: frames composed into the window's own copy of
// its pixels, then put on the screen by the backend.
#include <algorithm>

#include "Platform/Testing.h"
#include "Platform/Window/WindowInternal.h"

namespace Platform {
namespace {

// The tests' hook on shown frames.
struct FrameHook {
    std::function<void(uint64_t)> hook;
};
FrameHook& TheFrameHook() {
    static FrameHook state;
    return state;
}

// The shown pixels follow the client size; a new size starts black.
void FitShownToClient(Window& window) {
    Rect client = ClientOf(window);
    int width = std::max(client.Width(), 0), height = std::max(client.Height(), 0);
    if (width == window.shownWidth && height == window.shownHeight) return;
    window.shown.assign(size_t(width) * size_t(height), 0);
    window.shownWidth = width;
    window.shownHeight = height;
}

// Nearest-pixel stretch: destination pixel d samples source
// source.left + (d - destination.left + 0.5) * sourceWidth / destinationWidth,
// in 32.32 fixed point so that an equal size is a plain copy.
void StretchInto(Window& window, const FramePixels& frame, const Rect& source, const Rect& destination) {
    int64_t stepX = (int64_t(source.Width()) << 32) / destination.Width();
    int64_t stepY = (int64_t(source.Height()) << 32) / destination.Height();
    int top = std::max(destination.top, 0), bottom = std::min(destination.bottom, window.shownHeight);
    int left = std::max(destination.left, 0), right = std::min(destination.right, window.shownWidth);
    for (int y = top; y < bottom; ++y) {
        int64_t sy = source.top + ((int64_t(y - destination.top) * stepY + stepY / 2) >> 32);
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(frame.pixels) +
                                                            sy * frame.pitch);
        uint32_t* out = window.shown.data() + size_t(y) * size_t(window.shownWidth);
        if (stepX == int64_t(1) << 32) {
            const uint32_t* from = row + source.left + (left - destination.left);
            for (int x = left; x < right; ++x) out[x] = from[x - left] & 0x00FFFFFF;
            continue;
        }
        int64_t position = int64_t(left - destination.left) * stepX + stepX / 2;
        for (int x = left; x < right; ++x, position += stepX)
            out[x] = row[source.left + (position >> 32)] & 0x00FFFFFF;
    }
}

bool InsideFrame(const FramePixels& frame, const Rect& source) {
    return source.left >= 0 && source.top >= 0 && source.right <= frame.width && source.bottom <= frame.height &&
           source.Width() > 0 && source.Height() > 0;
}

}  // namespace

bool ShowWindowFrame(Window* window, const FramePixels& frame, const Rect& source, const Rect& destination) {
    if (!IsWindow(window) || !frame.pixels || !InsideFrame(frame, source) || destination.Width() <= 0 ||
        destination.Height() <= 0)
        return false;
    FitShownToClient(*window);
    StretchInto(*window, frame, source, destination);
    ++window->framesShown;
    ActiveBackend()->ShowFrame(*window);
    // A copy: the hook may replace itself.
    if (auto hook = TheFrameHook().hook) hook(window->framesShown);
    return true;
}

void FillWindowClient(Window* window, uint32_t colour) {
    if (!IsWindow(window)) return;
    FitShownToClient(*window);
    std::fill(window->shown.begin(), window->shown.end(), colour & 0x00FFFFFF);
    ActiveBackend()->ShowFrame(*window);
}

namespace Testing {

WindowFrame ReadWindowFrame() {
    WindowFrame frame;
    Window* window = FirstWindow();
    if (!window) return frame;
    frame.width = window->shownWidth;
    frame.height = window->shownHeight;
    frame.pixels = window->shown;
    frame.framesShown = window->framesShown;
    return frame;
}

void SetFrameShownHook(std::function<void(uint64_t framesShown)> hook) { TheFrameHook().hook = std::move(hook); }

}  // namespace Testing
}  // namespace Platform
