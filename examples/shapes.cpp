// Shapes: points, lines, rectangles, circles, ellipses and triangles.
//
// A landscape of shapes under a sun, and a ball that bounces between the
// walls; Space switches the ball between filled and outlined. Escape quits.
#include <Velkor/Velkor.h>

using namespace Velkor;

namespace {
// The ball: where it is, where it goes each frame, and its size.
struct Ball {
    int x = 320, y = 300;
    int stepX = 4, stepY = -3;
    int radius = 12;
    bool filled = true;

    void Move() {
        x += stepX;
        y += stepY;
        if (x - radius < 10 || x + radius > 630) stepX = -stepX;
        if (y - radius < 10 || y + radius > 380) stepY = -stepY;
    }
};

void DrawLandscape() {
    // Sky and ground: filled rectangles, right and bottom exclusive.
    DrawRectangle(0, 0, 640, 390, MakeColour(70, 130, 200), 1);
    DrawRectangle(0, 390, 640, 480, MakeColour(60, 140, 60), 1);
    // The sun, and its rays as lines 3 pixels thick.
    int yellow = MakeColour(255, 220, 60);
    DrawCircle(540, 80, 40, yellow, 1);
    for (int ray = 0; ray < 8; ++ray) {
        static const int kDirections[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        int dx = kDirections[ray][0], dy = kDirections[ray][1];
        DrawLineSegment(540 + dx * 50, 80 + dy * 50, 540 + dx * 70, 80 + dy * 70, yellow, 3);
    }
    // Mountains: filled triangles with a white outline on the nearer one.
    DrawTriangle(40, 390, 200, 200, 360, 390, MakeColour(110, 100, 120), 1);
    DrawTriangle(220, 390, 380, 240, 540, 390, MakeColour(90, 80, 100), 1);
    DrawTriangle(220, 390, 380, 240, 540, 390, MakeColour(255, 255, 255), 0);
    // A cloud of ellipses, and a few stars as single points.
    int white = MakeColour(250, 250, 250);
    DrawEllipse(150, 90, 50, 20, white, 1);
    DrawEllipse(190, 75, 40, 24, white, 1);
    for (int star = 0; star < 12; ++star) DrawPoint(30 + star * 37, 20 + star % 3 * 9, white);
    // A frame around the whole picture: a rectangle's one-pixel outline.
    DrawRectangle(4, 4, 636, 476, MakeColour(0, 0, 0), 0);
}
}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Shapes");
    ChangeWindowMode(1);
    SetFrameRate(60);
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    Ball ball;
    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        if (IsKeyPressed(Key::Space)) ball.filled = !ball.filled;
        ball.Move();

        ClearDrawTarget(nullptr);
        DrawLandscape();
        // Half transparent: the blend mode's parameter is the shapes' alpha.
        SetBlendMode(BlendMode::Alpha, 128);
        DrawCircle(ball.x, ball.y, ball.radius, MakeColour(255, 40, 40), ball.filled);
        SetBlendMode(BlendMode::None, 255);
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
