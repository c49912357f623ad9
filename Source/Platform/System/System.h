// The system piece of the platform layer: clocks, processor and memory
// information, the registries of modules and classes, events, threads and
// locks, code-page conversion, the debugger-output sink, and the run-time
// file calls and message box of the application.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// ---- Clocks ---------------------------------------------------------------

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t MillisecondCount();
// High-resolution counter and its ticks per second; frequency 0 means the
// counter is not available.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
// Processor time-stamp counter; 0 where the processor has none.
uint64_t ReadTimeStampCounter();
// Sleeps; 0 only yields the processor.
void Sleep(uint32_t milliseconds);
// Finest period the millisecond timer offers, and its raising and restoring.
uint32_t TimerMinimumPeriod();
int BeginTimerPeriod(uint32_t milliseconds);
int EndTimerPeriod(uint32_t milliseconds);

struct LocalDateTime {
    int year, month, day, hour, minute, second;
};
LocalDateTime ReadLocalDateTime();

// ---- Processor, memory, operating system -----------------------------------

struct CpuInfo {
    bool hasCpuid = false;
    char vendor[13] = {};
    bool hasBrand = false;
    char brand[49] = {};
    bool mmx = false, sse = false, sse2 = false, timeStampCounter = false;
};
CpuInfo QueryCpu();
int LogicalProcessorCount();

struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t freePhysical = 0;
};
MemoryStatus QueryMemoryStatus();

struct OsVersion {
    int code = 0;             // 266 on this platform: the newest system paths
    std::string name;         // "Linux 6.1.0"
    int build = 0;            // the distribution's build number of the kernel
    std::string servicePack;  // the kernel's version text
};
OsVersion QueryOsVersion();

// Code pages of the system's narrow strings: always 932 here.
int AnsiCodePage();
int OemCodePage();

// ---- Module and class registries -------------------------------------------

// A named module whose entry points are functions of this layer. The library
// asks for them by the names of the system libraries they stand in for.
struct Module;
Module* LoadModule(const char* name);
void* FindEntryPoint(Module* module, const char* name);
void FreeModule(Module* module);

// A class identifier names an object of this layer; creation returns a
// pointer to it, or null when the class is unknown or hidden.
struct ClassId {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
    bool operator==(const ClassId&) const = default;
};
void* CreateClassInstance(const ClassId& id);

// ---- Threads, events, locks -------------------------------------------------

uint32_t CurrentThreadId();

struct Event;
Event* CreateEvent(bool manualReset, bool initiallySignalled);
void SetEvent(Event* event);
void ResetEvent(Event* event);
// true when signalled, false on time-out. kInfinite waits for ever.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
bool WaitForEvent(Event* event, uint32_t milliseconds);
void CloseEvent(Event* event);

// Threads count suspensions as the system they stand in for does: a thread
// created suspended starts at 1, SuspendCurrentThread adds one and blocks
// until the count is back at 0, ResumeThread takes one off and returns the
// count it found.
struct Thread;
using ThreadFunction = uint32_t (*)(void* argument);
Thread* CreateThread(ThreadFunction function, void* argument, bool suspended, uint32_t* threadId);
uint32_t ResumeThread(Thread* thread);
void SuspendCurrentThread();
enum class ThreadPriority { Lowest, Normal, Highest };
bool SetThreadPriority(Thread* thread, ThreadPriority priority);
// true when the thread has ended within the time.
bool WaitForThread(Thread* thread, uint32_t milliseconds);
// Releases the handle; a running thread runs on, detached.
void CloseThread(Thread* thread);

// A re-entrant lock.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter();
    void Leave();

private:
    struct State;
    State* state_;
};

// ---- Text -------------------------------------------------------------------

// Conversions at the edge of the system; false when a character has no
// counterpart (the text is refused, never mangled).
bool Cp932ToUtf8(std::string_view cp932, std::string* utf8);
bool Utf8ToCp932(std::string_view utf8, std::string* cp932);
bool Cp932ToUtf32(std::string_view cp932, std::u32string* utf32);
// The well-formed UTF-8 sequence at the start of the text, reading at most
// `available` bytes (at least 1): its character and length. For bytes that
// are no such sequence: false, U+FFFD, and the length of the part to skip
// (the longest start of a sequence that could still have been one, at
// least 1 byte).
bool DecodeUtf8(const char* text, size_t available, char32_t* character, size_t* length);
// Whether every character of the text is whole, well-formed UTF-8.
bool IsWellFormedUtf8(std::string_view text);
void AppendUtf8(char32_t character, std::string* utf8);
// The Unicode character of a CP932 character code ((lead << 8) | trail, or
// the byte itself); false when the code is no character of CP932.
bool Cp932CodeToUnicode(uint32_t code, char32_t* character);
// The CP932 character code of a Unicode character; false when CP932 lacks it.
bool UnicodeToCp932Code(char32_t character, uint32_t* code);

// The encoding of the narrow texts that cross this layer (paths, captions,
// face and family names, message boxes, dropped paths): CP932 unless a
// program asked for UTF-8. One setting for the whole process.
enum class NarrowEncoding { Cp932, Utf8 };
void SetNarrowEncoding(NarrowEncoding encoding);
NarrowEncoding QueryNarrowEncoding();
// Narrow text in that encoding to and from UTF-8 and UTF-32; false as the
// conversions above, and for UTF-8 that is not well formed.
bool NarrowToUtf8(std::string_view narrow, std::string* utf8);
bool Utf8ToNarrow(std::string_view utf8, std::string* narrow);
bool NarrowToUtf32(std::string_view narrow, std::u32string* utf32);

// Wide text of the library's wide log calls to CP932 in a caller's buffer of
// `size` bytes: whole characters while they fit in size - 1 bytes, "?" for a
// character CP932 lacks, then a zero byte. The bytes before the zero.
size_t WideToCp932(const wchar_t* wide, char* buffer, size_t size);

// ---- Debugger output ----------------------------------------------------------

// Silent unless a test reads it (Testing.h).
void WriteDebugOutput(const char* text);
// Writes the text to the process's standard error as it stands.
void WriteStandardError(const char* text);

// ---- The application's run-time file calls and message box --------------------

struct RuntimeFile;
// mode as the C library takes it ("wb"); the name is narrow text.
RuntimeFile* OpenRuntimeFile(const char* narrowName, const char* mode);
size_t WriteRuntimeFile(const void* data, size_t size, size_t count, RuntimeFile* file);
int CloseRuntimeFile(RuntimeFile* file);

enum class MessageBoxKind { Ok };
// Shows a dialog, or writes one line to standard output when no display is
// in use. Texts are narrow text.
int ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind);

}  // namespace Platform
