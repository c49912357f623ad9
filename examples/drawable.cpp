// Drawing into a graphic (render to texture), and saving a screenshot.
//
// A 128 x 128 drawable graphic gets a turning pattern drawn into it each
// frame; the screen then shows that graphic four times, one of them turned
// and doubled. S saves the screen as screenshot.png. Escape quits.
#include <Velkor/Velkor.h>

#include <cmath>

using namespace Velkor;

namespace {
// Draws the pattern into whatever target is selected: a square of
// 128 x 128 with a spoke that turns with the frame number.
void DrawPattern(int frame) {
    ClearDrawTarget(nullptr);  // a drawable graphic clears to transparent black
    DrawRectangle(0, 0, 128, 128, MakeColour(40, 60, 160), 1);
    DrawCircle(64, 64, 50, MakeColour(250, 250, 250), 0);
    double angle = frame * 0.05;
    int x = 64 + int(std::lround(std::cos(angle) * 48)), y = 64 + int(std::lround(std::sin(angle) * 48));
    DrawLineSegment(64, 64, x, y, MakeColour(255, 200, 0), 4);
    DrawTextLine(4, 4, "drawn", Colour::White, 0);
}
}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Drawing into a graphic");
    ChangeWindowMode(1);
    SetFrameRate(60);
    SetBackgroundColour(20, 20, 20);
    if (StartLibrary() == -1) return 1;

    // With an alpha channel, so that what was never drawn stays see-through.
    int canvas = MakeDrawableGraphic(128, 128, 1);
    if (canvas == -1) {
        EndLibrary();
        return 1;
    }
    for (int frame = 0; PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape); ++frame) {
        // Draw into the graphic: every draw goes there until the next select.
        SelectDrawTarget(canvas);
        DrawPattern(frame);

        // Then use it like any other graphic on the screen.
        SelectDrawTarget(DrawTarget::BackBuffer);
        ClearDrawTarget(nullptr);
        DrawGraphic(40, 40, canvas, 1);
        DrawGraphic(200, 40, canvas, 1);
        DrawGraphic(40, 200, canvas, 1);
        DrawGraphicRotated(420, 300, 2.0, frame * 0.01, canvas, 1, 0);
        DrawTextLine(40, 440, "S saves screenshot.png", Colour::White, 0);

        // Saved from the selected target (the back buffer) before it is shown;
        // 0, 0, 0, 0 takes all of it.
        if (IsKeyPressed(Key::S)) SaveDrawTargetImage("screenshot.png", 0, 0, 0, 0);
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
