// The library's process-wide state, read by every layer and kept by
// start-up and shutdown.
#include "Library/Main/VkLibraryState.h"

#include "Platform/System/System.h"

namespace Velkor {
namespace {

// Defaults hold until start-up notes the system: one logical processor, main thread 0, and the
// Japanese set with code page 932, so text walks before ChooseCharacterSet follow the Japanese
// lead-byte ranges.
struct LIBRARY_STATE {
    bool started = false;
    bool starting = false;
    bool endRequest = false;
    bool shuttingDown = false;
    int osVersionCode = 0;
    int logicalProcessors = 1;
    uint32_t mainThreadId = 0;
    DESKTOP_MODE desktop = {};
    bool characterSetChosen = false;
    CharacterSet characterSet = CharacterSet::Japanese;
    int codePage = 932;
};

LIBRARY_STATE libraryState;

}  // namespace

// Sets the same flag as SetEndRequest; the two differ only in that this one returns 0.
int RequestProcessEnd() {
    libraryState.endRequest = true;
    return 0;
}

int IsProcessEndRequested() { return libraryState.endRequest ? 1 : 0; }
void SetEndRequest() { libraryState.endRequest = true; }

int QueryOsVersionCode() { return libraryState.osVersionCode; }
int QueryLogicalProcessorCount() { return libraryState.logicalProcessors; }
uint32_t QueryMainThreadId() { return libraryState.mainThreadId; }
bool IsLibraryStarted() { return libraryState.started; }
bool IsLibraryStarting() { return libraryState.starting; }
bool IsLibraryShuttingDown() { return libraryState.shuttingDown; }
DESKTOP_MODE QueryDesktopMode() { return libraryState.desktop; }
CharacterSet QueryCharacterSet() { return libraryState.characterSet; }

// Asked of the platform on each call, so it follows the narrow encoding, not the character set
// chosen at start-up.
bool IsUtf8Text() { return Platform::QueryNarrowEncoding() == Platform::NarrowEncoding::Utf8; }

// Under Japanese, 0x81 starts a two-byte character and 0xA0 does not; under the other sets every
// byte from 0x80 up does, so 0xA0 does too.
bool IsLeadByte(unsigned char byte) {
    if (IsUtf8Text()) return false;
    if (libraryState.characterSet == CharacterSet::Japanese)
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    return byte >= 0x80;
}

size_t CharacterLength(const char* text, size_t available) {
    if (IsUtf8Text()) {
        char32_t character;
        size_t length;
        // A malformed UTF-8 sequence counts as one byte, so a walker always moves forward.
        return Platform::DecodeUtf8(text, available, &character, &length) ? length : 1;
    }
    // A lead byte with nothing after it within available counts as one byte, so the walk never
    // reads past the buffer.
    return IsLeadByte(static_cast<unsigned char>(text[0])) && available > 1 ? 2 : 1;
}

void NoteLibraryStarting(bool starting) { libraryState.starting = starting; }
void NoteLibraryStarted(bool started) { libraryState.started = started; }
void NoteLibraryShuttingDown(bool shuttingDown) { libraryState.shuttingDown = shuttingDown; }
void ClearEndRequest() { libraryState.endRequest = false; }

void NoteSystemInformation(int osVersionCode, int logicalProcessors) {
    libraryState.osVersionCode = osVersionCode;
    libraryState.logicalProcessors = logicalProcessors;
}

void NoteMainThread(uint32_t threadId) { libraryState.mainThreadId = threadId; }
void NoteDesktopMode(const DESKTOP_MODE& desktop) { libraryState.desktop = desktop; }

void ChooseCharacterSet() {
    if (libraryState.characterSetChosen) return;
    switch (Platform::OemCodePage()) {
        case 932: libraryState.characterSet = CharacterSet::Japanese; libraryState.codePage = 932; break;
        case 936: libraryState.characterSet = CharacterSet::SimplifiedChinese; libraryState.codePage = 936; break;
        case 949: libraryState.characterSet = CharacterSet::Korean; libraryState.codePage = 949; break;
        case 950: libraryState.characterSet = CharacterSet::TraditionalChinese; libraryState.codePage = 950; break;
        // Any other OEM code page keeps the Japanese lead-byte rule but leaves the code page at 0.
        default: libraryState.characterSet = CharacterSet::Japanese; libraryState.codePage = 0; break;
    }
}

}  // namespace Velkor
