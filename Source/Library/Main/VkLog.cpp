// The file log and the on-screen log. Each line opens "Log.txt" exclusively,
// appends and closes it again, so nothing has to close the log at the end and
// a line written at the same instant by another thread is dropped, not waited
// for. Every line written to the file goes to the debugger output too.
#include "VkLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "System.h"
#include "VkFile.h"
#include "VkHandle.h"
#include "VkLibraryState.h"
#include "VkMemory.h"
#include "Windows/VkWindow.h"

namespace Velkor {
namespace {

constexpr size_t kDirectoryLength = kDirectoryBufferSize;
constexpr size_t kFileNameLength = 256;
// Texts up to this size (terminator included) are prepared on the stack.
constexpr size_t kShortTextBuffer = 256;
// Units of the formatted variants' buffers; a line keeps two for "\n" and the
// terminator.
constexpr size_t kFormattedUnits = 1024;
constexpr size_t kFormattedTextLimit = kFormattedUnits - 2;

// Indentation and mid-line are shared by every logging thread without a lock;
// atomics keep that sharing defined.
struct LOG_STATE {
    std::atomic<bool> disabled{false};
    char directory[kDirectoryLength] = {};
    char fileName[kFileNameLength] = "Log.txt";
    int startTime = 0;
    std::atomic<int> indentation{0};
    std::atomic<bool> midLine{false};
};
LOG_STATE logState;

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

// ---- File log ---------------------------------------------------------------------

// Whether the text's last character is a single-byte separator; the trail
// byte 0x5C of a two-byte character is not one.
bool EndsWithSeparator(const char* text) {
    bool separatorLast = false;
    for (const char* at = text; *at;) {
        if (IsLeadByte(static_cast<unsigned char>(*at)) && at[1]) {
            separatorLast = false;
            at += 2;
        } else {
            separatorLast = *at == '\\' || *at == '/';
            ++at;
        }
    }
    return separatorLast;
}

void BuildLogPath(char (&path)[kDirectoryLength + 1 + kFileNameLength]) {
    snprintf(path, sizeof path, "%s%s%s", logState.directory,
             EndsWithSeparator(logState.directory) ? "" : "\\", logState.fileName);
}

// Length of the text after the newline conversion of PrepareText.
size_t PreparedLength(const char* text) {
    size_t length = 0;
    for (const char* at = text; *at; ++at, ++length) {
        if (*at != '\n') continue;
        if (at != text && at[-1] == '\r') return length + strlen(at);
        ++length;
    }
    return length;
}

// Turns each "\n" without a "\r" before it into "\r\n", up to the first "\n"
// that already has one; from there on the text is copied as it stands.
void PrepareText(const char* text, char* prepared) {
    for (const char* at = text; *at; ++at) {
        if (*at == '\n') {
            if (at != text && at[-1] == '\r') {
                strcpy(prepared, at);
                return;
            }
            *prepared++ = '\r';
        }
        *prepared++ = *at;
    }
    *prepared = '\0';
}

void WriteToLog(Platform::NativeFile* file, const char* text, size_t length) {
    Platform::WriteFile(file, text, length);
    Platform::WriteDebugOutput(text);
}

// "<milliseconds since the log was opened>:" and a tab per indentation level.
void WriteLineStart(Platform::NativeFile* file) {
    char stamp[16];
    int elapsed = (ReadMillisecondCount() - logState.startTime) & 0x7FFFFFFF;
    WriteToLog(file, stamp, size_t(snprintf(stamp, sizeof stamp, "%d:", elapsed)));

    constexpr int kTabsPerWrite = 32;
    char tabs[kTabsPerWrite + 1];
    for (int left = logState.indentation.load(); left > 0; left -= kTabsPerWrite) {
        int count = std::min(left, kTabsPerWrite);
        memset(tabs, '\t', size_t(count));
        tabs[count] = '\0';
        WriteToLog(file, tabs, size_t(count));
    }
}

void WriteLogText(const char* prepared, size_t length) {
    if (logState.disabled.load() || logState.directory[0] == '\0' || length == 0) return;
    char path[kDirectoryLength + 1 + kFileNameLength];
    BuildLogPath(path);
    Platform::NativeFile* file =
        Platform::OpenFile(path, Platform::FileOpen::ReadWriteOrCreate, /*exclusive=*/true);
    if (!file) return;
    Platform::SeekFile(file, 0, 2);
    if (!logState.midLine.load()) WriteLineStart(file);
    WriteToLog(file, prepared, length);
    logState.midLine.store(prepared[length - 1] != '\n');
    Platform::CloseFile(file);
}

// Logs the text cut to kFormattedTextLimit bytes of whole characters, then
// "\n".
int AddBoundedLine(const char* text) {
    size_t length = 0;
    while (text[length]) {
        bool pair = IsLeadByte(static_cast<unsigned char>(text[length])) && text[length + 1];
        size_t next = length + (pair ? 2 : 1);
        if (next > kFormattedTextLimit) break;
        length = next;
    }
    char line[kFormattedUnits];
    memcpy(line, text, length);
    line[length] = '\n';
    line[length + 1] = '\0';
    return AddLogText(line);
}

// ---- On-screen log --------------------------------------------------------------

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

}  // namespace

int SetLogFileEnabled(int flag) {
    logState.disabled.store(flag == 0);
    return 0;
}

void SetLogDirectory(const char* directory) {
    logState.directory[0] = '\0';
    if (directory && strlen(directory) < kDirectoryLength) strcpy(logState.directory, directory);
}

int OpenLogFile() {
    logState.indentation.store(0);
    logState.midLine.store(false);
    logState.startTime = ReadMillisecondCount();
    if (logState.disabled.load() || logState.directory[0] == '\0') return 0;
    char path[kDirectoryLength + 1 + kFileNameLength];
    BuildLogPath(path);
    Platform::DeleteFile(path);
    Platform::CloseFile(Platform::OpenFile(path, Platform::FileOpen::CreateNew, /*exclusive=*/true));
    return 0;
}

int AddLogText(const char* text) {
    if (ReadMillisecondCount() == -1) return -1;
    if (!text) return -1;
    // A text can double through the newline conversion: short texts use the
    // stack buffer only while the converted text fits it.
    size_t length = PreparedLength(text);
    char shortBuffer[kShortTextBuffer];
    char* prepared = shortBuffer;
    if (length >= sizeof shortBuffer) {
        prepared = static_cast<char*>(AllocateMemory(length + 1, nullptr, 0));
        if (!prepared) return -1;
    }
    PrepareText(text, prepared);
    WriteLogText(prepared, length);
    if (prepared != shortBuffer) FreeMemory(prepared);
    return -1;
}

int AddLogFormatted(const char* format, ...) {
    char text[kFormattedUnits];
    va_list arguments;
    va_start(arguments, format);
    if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
    va_end(arguments);
    return AddBoundedLine(text);
}

int AddLogTextFormatted(const char* format, ...) {
    char text[kFormattedUnits];
    va_list arguments;
    va_start(arguments, format);
    if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
    va_end(arguments);
    return AddLogText(text);
}

int AddLogFormattedWide(const wchar_t* format, ...) {
    // The last unit is never handed out, so the text stays terminated even
    // when the formatting is cut short.
    wchar_t wide[kFormattedUnits] = {};
    va_list arguments;
    va_start(arguments, format);
    vswprintf(wide, kFormattedUnits - 1, format, arguments);
    va_end(arguments);
    char text[kFormattedUnits];
    Platform::WideToCp932(wide, text, sizeof text);
    return AddBoundedLine(text);
}

int IndentLog() {
    logState.indentation.fetch_add(1);
    return 0;
}

int OutdentLog() {
    int indentation = logState.indentation.load();
    while (indentation > 0 &&
           !logState.indentation.compare_exchange_weak(indentation, indentation - 1)) {
    }
    return 0;
}

int SetUpScreenLog() {
    if (!HasMainWindow()) return -1;
    screenLog = SCREEN_LOG{};
    screenLog.started = true;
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
    return 0;
}

bool IsScreenLogSetUp() { return screenLog.started; }

int AddScreenLogText(const char* text) {
    if (!text) return -1;
    if (!screenLog.started && SetUpScreenLog() == -1) return -1;
    // Lines keep their terminator and two-byte characters stay whole.
    for (const char* at = text; *at;) {
        if (*at == '\n') {
            StartScreenLogLine();
            ++at;
            continue;
        }
        int bytes = IsLeadByte(static_cast<unsigned char>(*at)) && at[1] ? 2 : 1;
        if (screenLog.column + bytes > kScreenLogColumns - 1) StartScreenLogLine();
        memcpy(&screenLog.text[screenLog.line][screenLog.column], at, size_t(bytes));
        screenLog.column += bytes;
        at += bytes;
    }
    if (*text) screenLog.hasText = true;
    return 0;
}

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

}  // namespace Velkor
