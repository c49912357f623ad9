// The file log. Each line opens "Log.txt" exclusively,
// appends and closes it again, so nothing has to close the log at the end and
// a line written at the same instant by another thread is dropped, not waited
// for. Every line written to the file goes to the debugger output too.
#include "Library/Main/VkLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkMemory.h"
#include "Platform/System/Files.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

using LogCallback = void (*)(const char* utf8Line, void* context);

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
    // The channels beside the file, and the line they have not had whole yet.
    std::mutex channelLock;
    bool toStandardError = false;
    LogCallback callback = nullptr;
    void* callbackContext = nullptr;
    std::string pendingLine;
};
LOG_STATE logState;

// ---- Standard error and the callback ---------------------------------------------------

// Program lines are in the program's encoding, the library's own in CP932.
std::string Utf8Line(const std::string& line) {
    std::string utf8;
    if (!Platform::NarrowToUtf8(line, &utf8) && !Platform::Cp932ToUtf8(line, &utf8)) utf8 = line;
    return utf8;
}

// Caller holds the channel lock.
void SendLine(const std::string& line) {
    std::string utf8 = Utf8Line(line);
    if (logState.toStandardError) Platform::WriteStandardError((utf8 + "\n").c_str());
    if (logState.callback) logState.callback(utf8.c_str(), logState.callbackContext);
}

// Each line the text completes goes out whole; the rest waits for its end.
void SendToChannels(const char* text) {
    std::lock_guard lock(logState.channelLock);
    if (!logState.toStandardError && !logState.callback) return;
    for (const char* at = text; *at; ++at) {
        if (*at == '\n') {
            if (!logState.pendingLine.empty() && logState.pendingLine.back() == '\r') logState.pendingLine.pop_back();
            SendLine(logState.pendingLine);
            logState.pendingLine.clear();
        } else {
            logState.pendingLine += *at;
        }
    }
}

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

// The formatted variants' text; one that cannot be formatted is empty.
__attribute__((format(printf, 2, 0))) void FormatText(char (&text)[kFormattedUnits], const char* format,
                                                      va_list arguments) {
    if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
}

// Logs the text cut to kFormattedTextLimit bytes of whole characters, then
// "\n".
int AddBoundedLine(const char* text) {
    size_t length = 0, whole = strlen(text);
    while (length < whole) {
        size_t next = length + CharacterLength(text + length, whole - length);
        if (next > kFormattedTextLimit) break;
        length = next;
    }
    char line[kFormattedUnits];
    memcpy(line, text, length);
    line[length] = '\n';
    line[length + 1] = '\0';
    return AddLogText(line);
}

enum class RefusalChannels { FileToo, BesideTheFile };

// Without the clock the file log writes nothing, so the line goes to the
// other channels directly; it never joins a line they have half.
__attribute__((format(printf, 3, 0))) void LogRefusalTo(RefusalChannels channels, const char* operation,
                                                        const char* format, va_list arguments) {
    char reason[kFormattedUnits];
    FormatText(reason, format, arguments);
    if (channels == RefusalChannels::FileToo && ReadMillisecondCount() != -1) {
        AddLogFormatted("%s: %s", operation, reason);
        return;
    }
    std::lock_guard lock(logState.channelLock);
    SendLine(std::string(operation) + ": " + reason);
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
    SendToChannels(text);
    if (prepared != shortBuffer) FreeMemory(prepared);
    return -1;
}

int AddLogFormatted(const char* format, ...) {
    char text[kFormattedUnits];
    va_list arguments;
    va_start(arguments, format);
    FormatText(text, format, arguments);
    va_end(arguments);
    return AddBoundedLine(text);
}

int AddLogTextFormatted(const char* format, ...) {
    char text[kFormattedUnits];
    va_list arguments;
    va_start(arguments, format);
    FormatText(text, format, arguments);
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

int SetLogToStandardError(int flag) {
    std::lock_guard lock(logState.channelLock);
    logState.toStandardError = flag != 0;
    return 0;
}

int SetLogCallback(LogCallback callback, void* context) {
    std::lock_guard lock(logState.channelLock);
    logState.callback = callback;
    logState.callbackContext = context;
    return 0;
}

int LogRefusal(const char* operation, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogRefusalTo(RefusalChannels::FileToo, operation, format, arguments);
    va_end(arguments);
    return -1;
}

int LogRefusalQuietly(const char* operation, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogRefusalTo(RefusalChannels::BesideTheFile, operation, format, arguments);
    va_end(arguments);
    return -1;
}

int RefuseBeforeStart(const char* operation, bool quietly) {
    return quietly ? LogRefusalQuietly(operation, "needs StartLibrary") : LogRefusal(operation, "needs StartLibrary");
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

}  // namespace Velkor
