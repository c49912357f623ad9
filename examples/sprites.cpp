// Sprites from a sheet, moved by the keyboard or a pad.
//
// assets/sheet.png holds a character's walk: four steps across, two colours
// down, each cell 32 x 32 pixels. The arrow keys (or the first pad's stick
// and direction pad) move it, Shift runs, Space swaps its colour, Escape
// quits.
#include <Velkor/Velkor.h>

#include <algorithm>

using namespace Velkor;

namespace {
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kCell = 32, kSteps = 4, kColours = 2;
constexpr int kFramesPerStep = 8;  // how long each step of the walk shows
}  // namespace

int main() {
    SetLogFileEnabled(0);  // no Log.txt beside the program
    SetWindowCaption("Sprites");
    ChangeWindowMode(1);  // a window rather than the full screen
    SetFrameRate(60);     // PresentFrame waits so that the game runs at 60 frames a second
    if (StartLibrary() == -1) return 1;
    // Draw into the back buffer; PresentFrame shows it, so no half-drawn
    // frame is ever seen.
    SelectDrawTarget(DrawTarget::BackBuffer);

    // Load the sheet once, then cut a graphic out of it for every cell. The
    // cells share the sheet's pixels: nothing is copied.
    int sheet = LoadGraphicFile("assets/sheet.png", 0);
    if (sheet == -1) {
        EndLibrary();
        return 1;
    }
    int cells[kColours][kSteps];
    for (int row = 0; row < kColours; ++row)
        for (int step = 0; step < kSteps; ++step)
            cells[row][step] = DeriveGraphic(step * kCell, row * kCell, kCell, kCell, sheet);

    int x = (kScreenWidth - kCell) / 2, y = (kScreenHeight - kCell) / 2;
    int colour = 0, framesWalked = 0;
    bool facingLeft = false;
    // PumpWindowMessages handles the window's events (keys among them) and
    // says -1 once the window was closed.
    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        // Pad 0 is the first pad and the keyboard's arrow keys together:
        // the stick reads -1000 ... 1000 on each axis.
        PAD_STATE pad{};
        ReadPadState(0, &pad);
        // The whole keyboard in one read, here to see whether Shift is held.
        unsigned char keys[256];
        ReadKeyboardState(keys);
        int speed = keys[Key::LeftShift] || keys[Key::RightShift] ? 6 : 3;
        int dx = pad.x * speed / 1000, dy = pad.y * speed / 1000;
        x = std::clamp(x + dx, 0, kScreenWidth - kCell);
        y = std::clamp(y + dy, 0, kScreenHeight - kCell);
        if (dx != 0) facingLeft = dx < 0;
        if (dx != 0 || dy != 0) ++framesWalked;
        // A press counts once, however long the key is held.
        if (IsKeyPressed(Key::Space)) colour = (colour + 1) % kColours;

        ClearDrawTarget(nullptr);
        int step = framesWalked / kFramesPerStep % kSteps;
        // Drawn by its centre; the last argument mirrors it to face left.
        DrawGraphicRotated(x + kCell / 2, y + kCell / 2, 1.0, 0.0, cells[colour][step], 1, facingLeft);
        DrawTextLine(8, 8, "Arrows or pad: move  Shift: run  Space: colour  Escape: quit", Colour::White, 0);
        PresentFrame();
    }
    // EndLibrary frees every graphic, window and device.
    EndLibrary();
    return 0;
}
