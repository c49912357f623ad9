// Runs the PCM decoder over a block of bytes: whole decoding, then step by
// step with seeks forward and back, touching every byte it hands out, so
// that a reader writing or claiming more than it has shows up under the
// sanitizers. Shared by the sound fuzz targets and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkSoundConvert.h"

namespace FuzzHarness {

// The conversion readers need the compression manager.
inline void StartSoundDecoding() {
    static const bool started = Velkor::StartPcmDecoding() == 0;
    (void)started;
}

inline uint8_t SumOf(const uint8_t* bytes, size_t size) {
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = uint8_t(sum + bytes[i]);
    return sum;
}

// Step-by-step decoding after a whole decode of the same source: pieces of
// odd sizes, a seek back to the start and one into the middle.
inline void DecodeInSteps(Velkor::PCM_DECODER* decoder, int64_t wholeSize) {
    std::vector<uint8_t> piece(7777);
    Velkor::SeekPcmDecoder(decoder, 0);
    int64_t total = 0;
    for (int64_t got; (got = Velkor::DecodePcm(decoder, piece.data(), uint32_t(piece.size()))) > 0;) {
        if (got > int64_t(piece.size())) __builtin_trap();
        SumOf(piece.data(), size_t(got));
        total += got;
        if (total > wholeSize + int64_t(piece.size()) * 2 && wholeSize >= 0) break;
    }
    Velkor::WAVEFORMATEX format;
    Velkor::QueryDecodedFormat(decoder, &format);
    uint32_t frames = format.blockAlign ? uint32_t(total / format.blockAlign) : 0;
    Velkor::SeekPcmDecoder(decoder, frames / 2);
    int64_t got = Velkor::DecodePcm(decoder, piece.data(), 4001);
    if (got > 4001) __builtin_trap();
    Velkor::SeekPcmDecoder(decoder, 3);
    got = Velkor::DecodePcm(decoder, piece.data(), 333);
    if (got > 333) __builtin_trap();
}

// 0 when a reader took the bytes, -1 when every reader refused them.
inline int RunSoundDecoder(const uint8_t* data, size_t size) {
    StartSoundDecoding();
    int blocks = Velkor::QueryAllocationTotals().blockCount;
    Velkor::STREAM_SOURCE source = Velkor::OpenMemoryStreamSource(data, uint32_t(size));
    if (source.handle == 0) return -1;
    Velkor::PCM_DECODER decoder;
    if (Velkor::OpenPcmDecoder(&decoder, source) != 0) {
        source.ops.ReleaseStream(source.handle);
        // A refusal must free all it took.
        if (Velkor::QueryAllocationTotals().blockCount != blocks) __builtin_trap();
        return -1;
    }
    Velkor::WAVEFORMATEX format;
    void* pcm = nullptr;
    uint32_t pcmSize = 0;
    int64_t wholeSize = -1;
    if (Velkor::DecodeWholeToPcm(&decoder, &format, &pcm, &pcmSize) == 0) {
        // Whole frames of a playable format.
        if (format.blockAlign == 0 || format.averageBytesPerSecond == 0 || pcmSize % format.blockAlign != 0)
            __builtin_trap();
        SumOf(static_cast<const uint8_t*>(pcm), pcmSize);
        Velkor::FreeMemory(pcm);
        wholeSize = pcmSize;
    }
    DecodeInSteps(&decoder, wholeSize);
    Velkor::ClosePcmDecoder(&decoder);
    source.ops.ReleaseStream(source.handle);
    if (Velkor::QueryAllocationTotals().blockCount != blocks) __builtin_trap();
    return 0;
}

}  // namespace FuzzHarness
