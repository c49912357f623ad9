// Decoding of sound files into linear PCM: RIFF/WAVE with PCM or float
// samples read directly, other WAVE formats and bare MPEG layer III through
// the compression manager ("msacm32.dll"), Ogg Vorbis through vorbisfile,
// and the platform media decoder ("quartz.dll") as the last resort. Sources
// of more than two channels come out down-mixed to stereo (VkSoundDownmix).
// Also the writer of a minimal WAVE image.
#pragma once

#include <cstdint>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkSoundDownmix.h"
#include "Platform/Codec/Codec.h"

struct OggVorbis_File;

namespace Velkor {

// The 18-byte format block of wave files.
using WAVEFORMATEX = Platform::WaveFormat;

enum PCM_METHOD : int {
    kPcmMethodWave = 0,    // PCM or float samples read straight from the stream
    kPcmMethodAcm = 1,     // compressed WAVE data and MPEG layer III
    kPcmMethodOgg = 2,     // Ogg Vorbis
    kPcmMethodMemory = 3,  // decoded whole by the platform media decoder
};

struct PCM_WAVE_READER {
    WAVEFORMATEX sourceFormat;  // as the "fmt " chunk holds it
    uint8_t* staging;           // float sources: one second of source data
    uint32_t stagingSize;
};

struct PCM_ACM_READER {
    uint8_t* sourceFormat;  // the whole "fmt " body, or the layer III block
    uint32_t sourceFormatSize;
    Platform::CodecStream* mainStream;
    // Opened at the start of the source and never used, so that a seek
    // backwards can swap it in instead of reopening while decoding.
    Platform::CodecStream* spareStream;
    uint8_t* sourceData;  // the whole source data
    uint32_t sourceSize;
    uint32_t sourceOffset;  // of the main stream
    int64_t totalSamples;   // -1 when unknown
    WAVEFORMATEX streamFormat;  // the streams' PCM, before any down-mix
};

struct PCM_OGG_STATE;
struct PCM_OGG_READER {
    PCM_OGG_STATE* state;  // the vorbisfile decoder and the stream it reads
    int open;
};

struct PCM_MEMORY_READER {
    uint8_t* pcm;
    uint32_t size;
    uint32_t offset;
};

// One open source. Plain data: sound records embed it zero-filled.
struct PCM_DECODER {
    int open;
    int atEnd;
    int method;
    STREAM_SOURCE source;  // copied at open, never released here
    uint32_t formatChunkPosition, formatChunkSize;
    uint32_t dataPosition, dataSize;
    WAVEFORMATEX outputFormat;  // always PCM
    PCM_WAVE_READER wave;
    PCM_ACM_READER acm;
    PCM_OGG_READER ogg;
    PCM_MEMORY_READER memory;
    uint8_t* outputBuffer;  // one decode step's PCM
    uint32_t outputBufferSize;
    uint32_t validBytes;
    uint32_t readOffset;
    uint32_t position;  // bytes of PCM handed out (or skipped) from the start
    int oggBytesPerSample;
    // Sources of more than two channels: the reader's frames, down-mixed to
    // the stereo output format after every decode step.
    PCM_DOWNMIX downmix;
};

int StartPcmDecoding();
int EndPcmDecoding();

int OpenPcmDecoder(PCM_DECODER* decoder, const STREAM_SOURCE& source);
// Bytes written (0 to count); -1 when the decoder is not open.
int64_t DecodePcm(PCM_DECODER* decoder, void* destination, uint32_t count);
int SeekPcmDecoder(PCM_DECODER* decoder, uint32_t sample);
// Bytes of PCM the whole source decodes to; -1 when it cannot be told.
int64_t QueryDecodedSize(PCM_DECODER* decoder);
int QueryDecodedFormat(const PCM_DECODER* decoder, WAVEFORMATEX* format);
// The whole source as one new block (the caller's, freed with FreeMemory).
int DecodeWholeToPcm(PCM_DECODER* decoder, WAVEFORMATEX* format, void** pcm, uint32_t* size);
int ClosePcmDecoder(PCM_DECODER* decoder);

// "RIFF", "WAVE", "fmt " with the format block, "data" with the PCM: one new
// block of formatSize + pcmSize + 28 bytes (the caller's).
int BuildWaveImage(const void* format, uint32_t formatSize, const void* pcm, uint32_t pcmSize, void** image,
                   uint32_t* imageSize);

}  // namespace Velkor
