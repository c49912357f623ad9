// The mouse: drag a character with the left button, size it with the
// wheel, swap its colour with the right button. Escape quits.
#include <Velkor/Velkor.h>

#include <algorithm>
#include <cmath>

using namespace Velkor;

namespace {
constexpr int kCell = 32;  // a character's cell in assets/sheet.png
}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Mouse");
    ChangeWindowMode(1);
    SetFrameRate(60);
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    int sheet = LoadGraphicFile("assets/sheet.png", 0);
    if (sheet == -1) {
        EndLibrary();
        return 1;
    }
    const int looks[2] = {DeriveGraphic(0, 0, kCell, kCell, sheet), DeriveGraphic(0, kCell, kCell, kCell, sheet)};

    int x = 320, y = 240, look = 0;  // the character's centre
    double scale = 1.0;
    bool dragging = false, rightWasDown = false;
    int grabX = 0, grabY = 0;  // where the pointer held it, from its centre
    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        // The pointer in the window's pixels, and the buttons as bits.
        int mouseX = 0, mouseY = 0;
        ReadMousePosition(&mouseX, &mouseY);
        int buttons = ReadMouseButtons();
        bool leftDown = (buttons & MouseButton::Left) != 0, rightDown = (buttons & MouseButton::Right) != 0;

        // A drag starts when the left button goes down over the character
        // and lasts while it stays down.
        int half = int(kCell / 2 * scale);
        bool over = std::abs(mouseX - x) <= half && std::abs(mouseY - y) <= half;
        if (leftDown && !dragging && over) {
            dragging = true;
            grabX = mouseX - x;
            grabY = mouseY - y;
        }
        if (!leftDown) dragging = false;
        if (dragging) {
            x = mouseX - grabX;
            y = mouseY - grabY;
        }
        // The right button acts once as it goes down: compare with the last frame.
        if (rightDown && !rightWasDown) look = 1 - look;
        rightWasDown = rightDown;
        // Whole notches turned since the last call; each makes it a quarter
        // bigger or smaller.
        scale = std::clamp(scale * std::pow(1.25, ReadMouseWheel()), 0.5, 4.0);

        ClearDrawTarget(nullptr);
        DrawGraphicRotated(x, y, scale, 0.0, looks[look], 1, 0);
        DrawTextLine(8, 8, "Left: drag  Wheel: size  Right: colour  Escape: quit", Colour::White, 0);
        DrawTextFormatted(8, 456, Colour::White, "pointer %d, %d%s", mouseX, mouseY, dragging ? "  dragging" : "");
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
