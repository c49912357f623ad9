// A window with text, Japanese and Latin, written as plain UTF-8.
//
// SetTextEncoding(TextEncoding::Utf8) makes every text the program passes
// UTF-8: string literals in this file, the caption, file names. Escape
// quits.
#include <Velkor/Velkor.h>

using namespace Velkor;

int main() {
    SetTextEncoding(TextEncoding::Utf8);  // first, so that every text below is read as UTF-8
    SetLogFileEnabled(0);
    SetWindowCaption("こんにちは — Hello");
    ChangeWindowMode(1);
    SetFrameRate(60);
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    // A font of our own: the default face (nullptr), 32 pixels high, the
    // default weight (-1), smooth edges with a 2-pixel outline.
    int big = CreateFontToHandle(nullptr, 32, -1, FontType::AntialiasedEdge, -1, 2, 0);
    const char* greeting = "こんにちは、世界！";
    const char* latin = "Hello, world! Ça va? Grüße.";
    // Measure once to centre the lines: the width a draw would take.
    int greetingWidth = MeasureTextWidth(greeting, big);
    int latinWidth = MeasureTextWidth(latin, Font::Default);
    int gold = MakeColour(255, 220, 120), brown = MakeColour(120, 40, 0);

    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        ClearDrawTarget(nullptr);
        DrawTextWithFont((640 - greetingWidth) / 2, 180, greeting, gold, big, brown, 0);
        // The default font: 16 pixels, no outline.
        DrawTextLine((640 - latinWidth) / 2, 240, latin, Colour::White, 0);
        // The last argument turns the line a quarter: written top to bottom.
        DrawTextWithFont(590, 60, "縦書き", gold, big, brown, 1);
        DrawTextFormatted(8, 456, Colour::White, "「%s」 is %d pixels wide", greeting, greetingWidth);
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
