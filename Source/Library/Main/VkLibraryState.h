// The library's process-wide state that every layer reads: whether it is
// started, starting or shutting down, the end request, what start-up learnt
// of the system, and the character set every text walker follows. Start-up
// and shutdown (VkSystem) change it through the operations at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/Velkor.h"

namespace Velkor {

// A directory buffer holds a whole POSIX path (PATH_MAX, its terminator
// included): the base directory noted at start-up, the log's directory, the
// file table's current directory.
inline constexpr int kDirectoryBufferSize = 4096;

// OS version codes of the system information.
inline constexpr int kOsVersionNt40 = 261;

int QueryOsVersionCode();
int QueryLogicalProcessorCount();
uint32_t QueryMainThreadId();
// The end request: set with the quit flag by every fatal path.
void SetEndRequest();

bool IsLibraryStarted();
bool IsLibraryStarting();
bool IsLibraryShuttingDown();

// Desktop noted by the window side of start-up.
struct DESKTOP_MODE {
    int width, height, colourBits;
};
DESKTOP_MODE QueryDesktopMode();

// Program texts are CP932 (two-byte characters as the character set chosen
// at start-up says) or, once the program asked for it, UTF-8.
bool IsUtf8Text();
// Whether a byte starts a two-byte character: under the character set, and
// never in UTF-8 text (whose sequences hold no ASCII byte, so a walk byte
// by byte finds every separator).
enum class CharacterSet { Japanese, SimplifiedChinese, Korean, TraditionalChinese };
CharacterSet QueryCharacterSet();
bool IsLeadByte(unsigned char byte);
// Bytes of the character at `text`, of which `available` (at least 1) may
// be read: two for a lead byte with a byte after it; in UTF-8 text a whole
// well-formed sequence; else 1. Texts are cut only between characters.
size_t CharacterLength(const char* text, size_t available);

// ---- Kept by start-up and shutdown ------------------------------------------------

void NoteLibraryStarting(bool starting);
void NoteLibraryStarted(bool started);
void NoteLibraryShuttingDown(bool shuttingDown);
void ClearEndRequest();
void NoteSystemInformation(int osVersionCode, int logicalProcessors);
void NoteMainThread(uint32_t threadId);
void NoteDesktopMode(const DESKTOP_MODE& desktop);
// From the OEM code page, unless a character set was chosen already.
void ChooseCharacterSet();

}  // namespace Velkor
