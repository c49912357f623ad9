// Colour values of the screen's format.
#include "Library/Main/VkColour.h"

#include <algorithm>

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Window/Window.h"

namespace Velkor {

PIXEL_FORMAT ScreenPixelFormat() {
    PIXEL_FORMAT format;
    Platform::GpuFormat screen = IsHardwareDrawing() ? QueryScreenFormat() : Platform::GpuFormat::Unknown;
    // Without hardware drawing the format is Unknown, and the settings' colour depth decides.
    // A1R5G5B5 is taken as 15-bit colour with no alpha mask. Every other format falls to XRGB8.
    if (screen == Platform::GpuFormat::X1R5G5B5 || screen == Platform::GpuFormat::A1R5G5B5)
        MakePixelFormat(&format, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    else if (screen == Platform::GpuFormat::R5G6B5 ||
             (screen == Platform::GpuFormat::Unknown && QueryScreenSettings().colourBits == 16))
        MakePixelFormat(&format, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
    else
        MakeXrgb8Format(&format);
    return format;
}

uint32_t DrawnColour(int colour, const PIXEL_FORMAT& format, const uint8_t tint[3]) {
    auto component = [&](uint32_t mask, int shift, int width, uint8_t factor) {
        uint32_t full = (uint32_t(1) << width) - 1;
        uint32_t value = (uint32_t(colour) & mask) >> shift;
        // Each step truncates. For example, a 5-bit red of 16 gives 16*255/31 = 131, and a tint of
        // 128 then gives 131*128/255 = 65. A full 31 with a tint of 255 stays 255.
        return value * 255 / full * factor / 255;
    };
    // Alpha is always 0xFF, whatever the format holds.
    return 0xFF000000u | component(format.redMask, format.redShift, format.redWidth, tint[0]) << 16 |
           component(format.greenMask, format.greenShift, format.greenWidth, tint[1]) << 8 |
           component(format.blueMask, format.blueShift, format.blueWidth, tint[2]);
}

namespace {

// What start-up will give: in window mode the back buffer takes the
// desktop's depth, in full screen the one asked for.
PIXEL_FORMAT FormatBeforeStartUp() {
    int colourBits = QueryScreenSettings().colourBits;
    Platform::DesktopMode desktop;
    // Only window mode takes the desktop's depth, and only when the desktop mode can be read.
    // Otherwise the depth asked for stands.
    if (IsWindowMode() && Platform::QueryDesktopMode(&desktop)) colourBits = desktop.colourBits;
    PIXEL_FORMAT format;
    if (colourBits == 16)
        MakePixelFormat(&format, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
    else
        MakeXrgb8Format(&format);
    return format;
}

}  // namespace

int MakeColour(int red, int green, int blue) {
    // Before start-up the format is predicted, so a value made early uses the depth start-up is
    // expected to give.
    PIXEL_FORMAT format = IsLibraryStarted() ? ScreenPixelFormat() : FormatBeforeStartUp();
    // Each component to the nearest level of its bits.
    auto component = [](int value, uint32_t mask, int shift, int width) {
        uint32_t full = (uint32_t(1) << width) - 1;
        // Input is clamped to 0-255, and adding 127 before dividing rounds to the nearest level.
        // For example, red 200 into 5 bits gives (200*31+127)/255 = 24, which is then shifted to
        // the red position and masked.
        return (uint32_t(std::clamp(value, 0, 255)) * full + 127) / 255 << shift & mask;
    };
    // No alpha bits are set, so the value holds only the three colour fields of the format.
    return int(component(red, format.redMask, format.redShift, format.redWidth) |
               component(green, format.greenMask, format.greenShift, format.greenWidth) |
               component(blue, format.blueMask, format.blueShift, format.blueWidth));
}

}  // namespace Velkor
