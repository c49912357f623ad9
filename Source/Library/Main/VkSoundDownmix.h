// Down-mixing of PCM with more than two channels to stereo, so that the
// rest of the sound path only ever sees mono or stereo. The coefficients are
// those of ITU-R BS.775 (the standard Lo/Ro down-mix): each front channel
// goes to its own side at full level, the centre to both sides at -3 dB
// (0.7071), each surround or side channel to its own side at -3 dB, a back
// centre to both sides at -6 dB (0.5), and the low-frequency channel is left
// out. The gains are then scaled down so that every channel at full scale
// together cannot clip. Height channels count as the channel below them.
#pragma once

#include <cstdint>

namespace Velkor {

// Channel orders: Vorbis I's for Ogg Vorbis, WAVE's (the speaker mask bits in
// order) for everything else.
enum class ChannelOrder { Vorbis, Wave };

inline constexpr int kMaxDownmixChannels = 18;

// Plain data: the decoder embeds it zero-filled; channels 0 means none.
struct PCM_DOWNMIX {
    uint16_t channels;  // of the source
    uint16_t bytesPerSample;
    float gains[kMaxDownmixChannels][2];  // left, right; channels past the table count as centre
    float extraGains[2];
};

// The down-mix of `channels` channels in `order`; `speakerMask` is a WAVE
// channel mask (0 for the usual layout of that many channels).
PCM_DOWNMIX MakeDownmix(ChannelOrder order, uint16_t channels, uint16_t bitsPerSample, uint32_t speakerMask);

// Down-mixes the whole frames of `bytes` in place; gives the stereo bytes.
uint32_t DownmixFrames(const PCM_DOWNMIX& downmix, uint8_t* pcm, uint32_t bytes);

}  // namespace Velkor
