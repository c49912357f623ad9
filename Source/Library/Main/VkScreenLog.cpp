// The on-screen log: 80 lines of text drawn over every presented frame in
// its own font.
#include "Library/Main/VkScreenLog.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkDrawTarget.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

constexpr int kScreenLogLines = 80;
constexpr int kScreenLogColumns = 255;
constexpr int kScreenLogLineHeight = 16;

struct SCREEN_LOG {
    bool started = false;
    char text[kScreenLogLines][kScreenLogColumns] = {};
    int line = 0, column = 0;
    int lineHeight = kScreenLogLineHeight;
    int font = -1;
    // Non-zero while the font is to be made; the font's deletion watch sets it.
    int fontMissing = 1;
    bool hasText = false;
};
SCREEN_LOG screenLog;

// The log font, made while it is missing: the default face at the line
// height, thickness 4, with an edge; its deletion marks it missing again.
void EnsureScreenLogFont() {
    if (!screenLog.fontMissing) return;
    screenLog.font = CreateFontToHandle(nullptr, screenLog.lineHeight, 4, 1, -1, -1, 0);
    if (screenLog.font == -1) return;
    screenLog.fontMissing = 0;
    WatchHandleDeletion(screenLog.font, &screenLog.fontMissing);
}

// The oldest line goes when all are taken.
void StartScreenLogLine() {
    screenLog.column = 0;
    if (screenLog.line + 1 < kScreenLogLines) {
        ++screenLog.line;
        return;
    }
    memmove(screenLog.text[0], screenLog.text[1], sizeof screenLog.text - sizeof screenLog.text[0]);
    memset(screenLog.text[kScreenLogLines - 1], 0, sizeof screenLog.text[0]);
}

// Each of the first lines that fit the screen, in white with a black edge.
void DrawScreenLog() {
    if (!screenLog.started || !screenLog.hasText) return;
    EnsureScreenLogFont();
    if (screenLog.fontMissing) return;
    int height = 0;
    QueryGraphicSize(-2, nullptr, &height);
    int lines = std::min(height / screenLog.lineHeight, kScreenLogLines);
    for (int line = 0; line < lines; ++line)
        DrawTextWithFont(0, line * screenLog.lineHeight, screenLog.text[line], -1, screenLog.font, 0, 0);
}

}  // namespace

int SetUpScreenLog() {
    if (!HasMainWindow()) return -1;
    screenLog = SCREEN_LOG{};
    screenLog.started = true;
    SetFrameOverlay(DrawScreenLog);
    return 0;
}

int ClearScreenLog() {
    if (!screenLog.started && SetUpScreenLog() == -1) return -1;
    EnsureScreenLogFont();
    memset(screenLog.text, 0, sizeof screenLog.text);
    screenLog.line = 0;
    screenLog.column = 0;
    screenLog.hasText = false;
    return 0;
}

int EndScreenLog() {
    if (!screenLog.fontMissing) DeleteFont(screenLog.font);
    screenLog = SCREEN_LOG{};
    SetFrameOverlay(nullptr);
    return 0;
}

int AddScreenLogText(const char* text) {
    if (!text) return -1;
    if (!screenLog.started && SetUpScreenLog() == -1) return -1;
    // Lines keep their terminator and characters stay whole.
    const char* end = text + strlen(text);
    for (const char* at = text; at < end;) {
        if (*at == '\n') {
            StartScreenLogLine();
            ++at;
            continue;
        }
        int bytes = int(CharacterLength(at, size_t(end - at)));
        if (screenLog.column + bytes > kScreenLogColumns - 1) StartScreenLogLine();
        memcpy(&screenLog.text[screenLog.line][screenLog.column], at, size_t(bytes));
        screenLog.column += bytes;
        at += bytes;
    }
    if (*text) screenLog.hasText = true;
    return 0;
}

}  // namespace Velkor
