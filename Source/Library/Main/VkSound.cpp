// Placeholder of sound until it is built: operations fail as they do when
// no sound device could be opened.
#include "VkSound.h"

namespace Velkor {

int StartSoundDevice() { return 0; }
// Placeholders until sound handles exist: nothing plays, nothing streams.
int SuspendAllSounds() { return 0; }
int ResumeAllSounds() { return 0; }
int ServiceSounds() { return 0; }
int EndSoundDevice() { return 0; }
int LoadSoundFromMemory(const void*, uint32_t, int) { return -1; }
int StartSound(int, int, int) { return -1; }
int HaltSound(int) { return -1; }
int QuerySoundPlaying(int) { return -1; }
int ReleaseSound(int, int) { return -1; }

}  // namespace Velkor
