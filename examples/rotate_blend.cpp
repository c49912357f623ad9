// Turning, scaling and blending graphics.
//
// Left: an arrow that Left and Right turn and Up and Down scale. Right:
// three white glows tinted red, green and blue and added together, white
// where all three meet. Below: the same arrow drawn more and more
// transparent. Escape quits.
#include <Velkor/Velkor.h>

#include <algorithm>
#include <numbers>

using namespace Velkor;

namespace {
constexpr double kTurnStep = std::numbers::pi / 60;  // 3 degrees a frame
constexpr double kScaleStep = 1.03;                 // 3 % a frame

struct Glow {
    int x, y;
    int red, green, blue;
};
constexpr Glow kGlows[] = {{430, 175, 255, 0, 0}, {470, 175, 0, 255, 0}, {450, 210, 0, 0, 255}};
constexpr int kFades[] = {255, 160, 64};  // the faded arrows' opacity, 0 ... 255
}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Turning, scaling, blending");
    ChangeWindowMode(1);
    SetFrameRate(60);
    SetBackgroundColour(30, 30, 40);  // what ClearDrawTarget fills with
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    int arrow = LoadGraphicFile("assets/arrow.png", 0);
    int glow = LoadGraphicFile("assets/glow.png", 0);
    if (arrow == -1 || glow == -1) {
        EndLibrary();
        return 1;
    }
    // Turned and scaled graphics look smoother when their pixels are blended
    // with their neighbours (bilinear) than when the nearest one is taken.
    SetDrawFilterMode(Filter::Bilinear);

    double angle = 0.0, scale = 1.0;
    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        if (IsKeyDown(Key::Right)) angle += kTurnStep;
        if (IsKeyDown(Key::Left)) angle -= kTurnStep;
        if (IsKeyDown(Key::Up)) scale = std::min(scale * kScaleStep, 3.0);
        if (IsKeyDown(Key::Down)) scale = std::max(scale / kScaleStep, 0.25);

        ClearDrawTarget(nullptr);
        // Drawn by its centre, scaled, then turned clockwise by the angle.
        DrawGraphicRotated(160, 200, scale, angle, arrow, 1, 0);

        // Adding light: each glow's colour is added to what is already there.
        // The tint multiplies the white glow into one colour.
        SetBlendMode(BlendMode::Add, 255);
        for (const Glow& g : kGlows) {
            SetDrawTint(g.red, g.green, g.blue);
            DrawGraphicRotated(g.x, g.y, 1.0, 0.0, glow, 1, 0);
        }
        SetDrawTint(255, 255, 255);

        // Alpha blending: the parameter sets how much of the arrow covers
        // what is behind it.
        for (int i = 0; i < 3; ++i) {
            SetBlendMode(BlendMode::Alpha, kFades[i]);
            DrawGraphic(60 + 150 * i, 380, arrow, 1);
        }
        // Back to the default: draw as it is.
        SetBlendMode(BlendMode::None, 255);

        DrawTextLine(8, 8, "Left/Right: turn  Up/Down: size  Escape: quit", Colour::White, 0);
        DrawTextFormatted(8, 440, Colour::White, "opacity %d, %d and %d of 255", kFades[0], kFades[1], kFades[2]);
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
