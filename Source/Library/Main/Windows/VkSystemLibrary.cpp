// The table of optional system libraries and their entry points.
#include "Library/Main/Windows/VkSystemLibrary.h"

#include <cstring>
#include <initializer_list>

namespace Velkor {
namespace {

// One library and the entry-point names looked up in it; a name's position in the list is the
// column its address takes in that library's row of the entries table.
struct LIBRARY_ENTRIES {
    const char* library;
    std::initializer_list<const char*> names;
};

const LIBRARY_ENTRIES kLibraries[] = {
    {"ws2_32.dll",
     {"WSAGetLastError", "WSAStartup", "WSACleanup", "WSAAsyncSelect", "getaddrinfo",
      "gethostbyaddr", "gethostbyname", "gethostname", "ntohs", "htons", "connect", "socket",
      "send", "sendto", "recvfrom", "accept", "closesocket", "shutdown", "listen", "bind",
      "inet_addr", "recv"}},
    {"Imm32.dll",
     {"ImmGetContext", "ImmReleaseContext", "ImmGetOpenStatus", "ImmGetConversionStatus",
      "ImmNotifyIME", "ImmSetOpenStatus", "ImmGetCandidateListA", "ImmGetCandidateListCountA",
      "ImmGetCompositionStringA", "ImmSetCompositionStringA"}},
    {"winmm.dll",
     {"timeSetEvent", "timeKillEvent", "timeBeginPeriod", "timeEndPeriod", "timeGetTime",
      "timeGetDevCaps", "joyGetPosEx", "joyGetDevCapsA", "mciSendCommandA"}},
    {"ole32.dll",
     {"CoCreateInstance", "CoTaskMemAlloc", "CoTaskMemFree", "CoInitializeEx",
      "CoFreeUnusedLibraries", "CoUninitialize"}},
    {"comctl32.dll", {"InitCommonControls"}},
    {"dwmapi.dll", {"DwmEnableComposition"}},
    {"User32.dll", {"WINNLSEnableIME"}},
};
// kMostEntries is the column count of the entries table and equals the longest list, the 22 names
// of the first library, so every list must stay within it.
constexpr int kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];
constexpr int kMostEntries = 22;

// Module handles and entry addresses, one row per table entry; zero-initialised, so a library that
// fails to load keeps a row of null entries.
struct SYSTEM_LIBRARIES {
    bool loaded = false;
    Platform::Module* modules[kLibraryCount] = {};
    void* entries[kLibraryCount][kMostEntries] = {};
};
SYSTEM_LIBRARIES systemLibraries;

}  // namespace

// Runs once until released: each library is loaded in turn, and a failed load is skipped and
// leaves its row null rather than failing the call, which always returns 0.
int LoadSystemLibraries() {
    if (systemLibraries.loaded) return 0;
    for (int i = 0; i < kLibraryCount; ++i) {
        Platform::Module* module = Platform::LoadModule(kLibraries[i].library);
        systemLibraries.modules[i] = module;
        if (!module) continue;
        int index = 0;
        for (const char* name : kLibraries[i].names)
            systemLibraries.entries[i][index++] = Platform::FindEntryPoint(module, name);
    }
    systemLibraries.loaded = true;
    return 0;
}

int ReleaseSystemLibraries() {
    for (Platform::Module* module : systemLibraries.modules)
        if (module) Platform::FreeModule(module);
    // Assigning a fresh value clears the loaded flag and every stored address, so later lookups
    // give null and LoadSystemLibraries can load again.
    systemLibraries = SYSTEM_LIBRARIES{};
    return 0;
}

// Linear search by library name, then by entry name, returning the address at the same position;
// null before loading, after release, or when the library or function was absent.
void* FindSystemEntry(const char* library, const char* name) {
    for (int i = 0; i < kLibraryCount; ++i) {
        if (strcmp(kLibraries[i].library, library) != 0) continue;
        int index = 0;
        for (const char* entryName : kLibraries[i].names) {
            if (strcmp(entryName, name) == 0) return systemLibraries.entries[i][index];
            ++index;
        }
    }
    return nullptr;
}

// Each accessor searches the table again on every call; the result is not cached, so it follows a
// later release or reload.
Platform::TimeGetTimeEntry TimeGetTimeFunction() {
    return FindSystemEntryAs<Platform::TimeGetTimeEntry>("winmm.dll", "timeGetTime");
}
Platform::TimePeriodEntry TimeBeginPeriodFunction() {
    return FindSystemEntryAs<Platform::TimePeriodEntry>("winmm.dll", "timeBeginPeriod");
}
Platform::TimePeriodEntry TimeEndPeriodFunction() {
    return FindSystemEntryAs<Platform::TimePeriodEntry>("winmm.dll", "timeEndPeriod");
}
Platform::TimeGetDevCapsEntry TimeGetDevCapsFunction() {
    return FindSystemEntryAs<Platform::TimeGetDevCapsEntry>("winmm.dll", "timeGetDevCaps");
}
Platform::CoInitializeExEntry CoInitializeExFunction() {
    return FindSystemEntryAs<Platform::CoInitializeExEntry>("ole32.dll", "CoInitializeEx");
}
Platform::CoUninitializeEntry CoUninitializeFunction() {
    return FindSystemEntryAs<Platform::CoUninitializeEntry>("ole32.dll", "CoUninitialize");
}
Platform::CoCreateInstanceEntry CoCreateInstanceFunction() {
    return FindSystemEntryAs<Platform::CoCreateInstanceEntry>("ole32.dll", "CoCreateInstance");
}

}  // namespace Velkor
