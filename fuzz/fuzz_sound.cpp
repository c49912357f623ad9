// libFuzzer target for the sound decoder; the targets named after the sound
// readers (wave, mp3, ogg, media) differ only in their seed corpora.
#include "SoundHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness::RunSoundDecoder(data, size);
    return 0;
}
