// The codec piece of the platform layer: stream conversion of compressed or
// unusual wave formats into linear PCM ("msacm32.dll"), and a media decoder
// that turns a whole sound file into PCM ("quartz.dll").
//
// Conversion streams: suggest the PCM format a source decodes to, open a
// stream from the source format to that PCM format, prepare a header over a
// source and a destination buffer, convert (as often as needed: the stream
// keeps its state between calls, so a source can arrive in pieces), then
// unprepare and close. Drivers: MPEG audio layer III, IMA ADPCM, MS ADPCM,
// A-law, mu-law, and linear PCM or IEEE float of any common depth, plain or
// in the extensible layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/WaveFormat.h"

namespace Platform {

// ---- Wave formats -------------------------------------------------------------

#pragma pack(push, 2)
// MPEG layer III (30 bytes; extraSize 12).
struct MpegLayer3Format {
    WaveFormat format;
    uint16_t id;              // 1: MPEG
    uint32_t flags;           // padding flag of the first frame
    uint16_t blockSize;       // size of one frame
    uint16_t framesPerBlock;  // 1
    uint16_t codecDelay;      // samples of decoder delay
};

// The extensible layout (40 bytes; extraSize 22). The sub-format is a
// 16-byte identifier whose first four bytes carry the plain format tag.
struct ExtensibleFormat {
    WaveFormat format;
    uint16_t validBitsPerSample;
    uint32_t channelMask;
    uint8_t subFormat[16];
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);
static_assert(sizeof(MpegLayer3Format) == 30);
static_assert(sizeof(ExtensibleFormat) == 40);

// The sub-format identifier of a plain tag in the extensible layout.
void MakeExtensibleSubFormat(uint16_t formatTag, uint8_t subFormat[16]);

// ---- Results and flags ----------------------------------------------------------

enum CodecResult : uint32_t {
    kCodecOk = 0,
    kCodecInvalidHandle = 1,
    kCodecInvalidParameter = 2,
    kCodecInvalidFlag = 3,
    kCodecNoMemory = 4,
    kCodecNotSupported = 5,  // an unknown metric, asynchronous streams, filters
    kCodecNotPossible = 6,   // no driver converts these formats
    kCodecUnprepared = 7,    // header not prepared for this stream, or changed since
    kCodecBusy = 8,          // header already prepared
    kCodecDamaged = 9,       // conversion stopped at source data that cannot be decoded
};

// SuggestCodecFormat: the fields of the destination that must be kept as given.
inline constexpr uint32_t kSuggestFormatTag = 0x1;
inline constexpr uint32_t kSuggestChannels = 0x2;
inline constexpr uint32_t kSuggestSamplesPerSecond = 0x4;
inline constexpr uint32_t kSuggestBitsPerSample = 0x8;

// OpenCodecStream.
inline constexpr uint32_t kOpenQuery = 0x1;        // only tell whether the conversion is possible
inline constexpr uint32_t kOpenAsync = 0x2;        // not supported
inline constexpr uint32_t kOpenNonRealtime = 0x4;  // accepted; conversion is never real-time bound

// ConvertCodecStream.
inline constexpr uint32_t kConvertBlockAlign = 0x1;  // whole source blocks only (always the case here)
inline constexpr uint32_t kConvertStart = 0x2;       // the source starts afresh: forget earlier input
inline constexpr uint32_t kConvertEnd = 0x4;         // last input: report every byte taken as used

// CodecStreamSize.
inline constexpr uint32_t kSizeOfSource = 0x0;       // destination bytes for the given source bytes
inline constexpr uint32_t kSizeOfDestination = 0x1;  // source bytes that fill at most the given destination

// CodecMetrics.
inline constexpr uint32_t kMetricMaxFormatSize = 1;  // bytes of the largest format block a driver takes

// Header status bits.
inline constexpr uint32_t kHeaderDone = 0x1;
inline constexpr uint32_t kHeaderPrepared = 0x2;

// ---- Conversion streams -----------------------------------------------------------

struct CodecStream;
struct CodecDriverHandle;  // no separate drivers exist: always null

// The caller zeroes it, sets structSize, the buffers and their lengths, and
// prepares it. A conversion may give a source length smaller than the
// prepared one. Lengths used are written by each conversion.
struct CodecStreamHeader {
    uint32_t structSize;
    uint32_t status;
    uintptr_t user;
    uint8_t* source;
    uint32_t sourceLength;
    uint32_t sourceLengthUsed;
    uint8_t* destination;
    uint32_t destinationLength;
    uint32_t destinationLengthUsed;
    // Kept by the stream while the header is prepared.
    CodecStream* preparedFor;
    uint8_t* preparedSource;
    uint32_t preparedSourceLength;
    uint8_t* preparedDestination;
    uint32_t preparedDestinationLength;
};

// Format blocks come with the size of the memory they occupy, so that no
// driver reads past it whatever the block claims. The destination is a
// WaveFormat of destinationSize bytes; the fields named by the flags hold the
// values wanted, the rest is filled in (PCM, the source's channels and rate,
// 16 bits; plain 8- and 16-bit PCM stay as they are).
uint32_t SuggestCodecFormat(CodecDriverHandle* driver, const WaveFormat* source, uint32_t sourceSize,
                            WaveFormat* destination, uint32_t destinationSize, uint32_t flags);

// callback and instance are accepted for the shape of the call; asynchronous
// streams are not offered. filter must be null.
uint32_t OpenCodecStream(CodecStream** stream, CodecDriverHandle* driver, const WaveFormat* source,
                         uint32_t sourceSize, const WaveFormat* destination, const void* filter,
                         uintptr_t callback, uintptr_t instance, uint32_t flags);
uint32_t CloseCodecStream(CodecStream* stream, uint32_t flags);

uint32_t CodecStreamSize(CodecStream* stream, uint32_t input, uint32_t* output, uint32_t flags);

uint32_t PrepareCodecHeader(CodecStream* stream, CodecStreamHeader* header, uint32_t flags);
uint32_t UnprepareCodecHeader(CodecStream* stream, CodecStreamHeader* header, uint32_t flags);

// Converts whole source blocks while the destination has room. Output that a
// block produced beyond the destination is kept and handed out first by the
// next conversion; while some is kept (and kConvertEnd is not given) the
// last source byte taken is not yet reported as used, so that a caller that
// stops once all its source is used comes back for the rest. Source bytes
// already taken but not reported are skipped when they are offered again.
// A partial block at the end of the source stays unused. kCodecDamaged:
// conversion stopped before a block that cannot be decoded; the lengths used
// tell what was converted before it.
uint32_t ConvertCodecStream(CodecStream* stream, CodecStreamHeader* header, uint32_t flags);

// object must be null.
uint32_t CodecMetrics(void* object, uint32_t metric, void* value);

// What FindEntryPoint gives for "msacm32.dll": acmFormatSuggest,
// acmStreamOpen, acmStreamClose, acmStreamSize, acmStreamPrepareHeader,
// acmStreamConvert, acmStreamUnprepareHeader, acmMetrics.
using CodecFormatSuggestEntry = decltype(&SuggestCodecFormat);
using CodecStreamOpenEntry = decltype(&OpenCodecStream);
using CodecStreamCloseEntry = decltype(&CloseCodecStream);
using CodecStreamSizeEntry = decltype(&CodecStreamSize);
using CodecPrepareHeaderEntry = decltype(&PrepareCodecHeader);
using CodecConvertEntry = decltype(&ConvertCodecStream);
using CodecUnprepareHeaderEntry = decltype(&UnprepareCodecHeader);
using CodecMetricsEntry = decltype(&CodecMetrics);

// ---- Media decoder --------------------------------------------------------------

// A seekable byte source given by the caller. read returns the bytes read
// (0 at the end, negative on failure); seek takes origin 0 start, 1 current,
// 2 end and returns 0 or -1; tell and length return -1 on failure.
struct MediaSource {
    void* context;
    int64_t (*read)(void* context, void* buffer, int64_t size);
    int (*seek)(void* context, int64_t offset, int origin);
    int64_t (*tell)(void* context);
    int64_t (*length)(void* context);
};

// Receives the decoded PCM block: called once, with its size in bytes;
// returns null when the block cannot be had.
using MediaAllocate = void* (*)(void* context, size_t size);

struct DecodedMedia {
    WaveFormat format;  // PCM, 16 bits, the source's channels and rate
    void* pcm;          // from allocate; the caller's
    size_t size;
};

// Decodes a whole sound file (FLAC, AIFF, Ogg Opus and Vorbis, and the other
// containers the decoder knows) into 16-bit PCM. false when the source is not
// a sound file it reads, holds no channels, decodes to more than 2^31 - 1
// bytes, or the block cannot be had; nothing is allocated then. A file that
// breaks off yields the PCM before the break.
bool DecodeMediaToPcm(const MediaSource* source, MediaAllocate allocate, void* allocateContext,
                      DecodedMedia* decoded);

// What FindEntryPoint gives for "quartz.dll": DecodeMediaToPcm.
using DecodeMediaEntry = decltype(&DecodeMediaToPcm);

}  // namespace Platform
