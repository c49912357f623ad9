// The wave format block: the head of a wave file's "fmt " chunk, shared by
// the pieces that play and that convert sound.
#pragma once

#include <cstdint>

namespace Platform {

// Format tags as they stand in wave files.
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatMsAdpcm = 0x0002;
inline constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
inline constexpr uint16_t kWaveFormatALaw = 0x0006;
inline constexpr uint16_t kWaveFormatMuLaw = 0x0007;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

#pragma pack(push, 2)
// The common head of every format block, laid out as in a wave file's
// "fmt " chunk (18 bytes). Format-specific bytes follow it: extraSize of them.
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

}  // namespace Platform
