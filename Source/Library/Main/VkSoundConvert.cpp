// Sound files to PCM. The readers are tried in a fixed order on the same
// stream: WAVE (PCM and float), WAVE through the compression manager, Ogg
// Vorbis, bare MPEG layer III, and the platform media decoder. Every size a
// file states is checked against the bytes the stream holds, so no reader
// reads or allocates past what is there.
#include "Library/Main/VkSoundConvert.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

// Passed with __LINE__ to each allocation in this file, so the memory layer can record where every
// block was taken.
constexpr const char* kSourceName = "Source\\Library\\Main\\VkSoundConvert";
// The smallest format block: a "fmt " body shorter than this is padded up to it so FormatOf can
// always copy a whole WAVEFORMATEX, and it is the room offered to the format suggestion.
constexpr uint32_t kFormatBlockSize = sizeof(WAVEFORMATEX);
// Each Ogg step asks vorbisfile for at most this many bytes, whatever the rate and channel count.
constexpr uint32_t kOggOutputBufferSize = 4096;
// A seek whose target byte lies within this many bytes of the current position does nothing: from
// byte 1000, a target of 1012 is a distance of 12 and returns at once.
constexpr uint32_t kSeekTolerance = 15;
// 768 kHz with 8 channels of 32 bits is under half of it.
constexpr uint64_t kMaxBytesPerSecond = uint64_t(1) << 26;

// The entry points of "msacm32.dll", taken at start-up.
struct PCM_DECODING_STATE {
    // Set only when the module loaded and all eight entry points were found; the conversion and
    // MPEG readers refuse to open while it is false.
    bool started = false;
    Platform::Module* acmModule = nullptr;
    Platform::CodecFormatSuggestEntry formatSuggest = nullptr;
    Platform::CodecStreamOpenEntry streamOpen = nullptr;
    Platform::CodecStreamCloseEntry streamClose = nullptr;
    Platform::CodecMetricsEntry metrics = nullptr;
    Platform::CodecPrepareHeaderEntry prepareHeader = nullptr;
    Platform::CodecConvertEntry convert = nullptr;
    Platform::CodecUnprepareHeaderEntry unprepareHeader = nullptr;
    Platform::CodecStreamSizeEntry streamSize = nullptr;
};
// One state for the whole program, filled by StartPcmDecoding and zeroed by EndPcmDecoding; every
// open decoder calls through it.
PCM_DECODING_STATE decoding;

// Little-endian: the bytes 10 00 00 00 give 16.
uint32_t ReadLe32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
void WriteLe32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// Negative when the stream cannot tell its position; callers check for that before using it.
int64_t StreamPosition(const STREAM_SOURCE& source) { return source.ops.GetStreamPosition(source.handle); }

// Bytes the stream holds from `position` on; 0 when it cannot tell.
uint64_t BytesFrom(const STREAM_SOURCE& source, int64_t position) {
    // Remembers the current place, seeks to the end (origin 2) to learn the length, then seeks
    // back, so the caller's place is kept. With the end at 1000 and position 200 the result is
    // 800; a position at or past the end gives 0.
    int64_t here = StreamPosition(source);
    if (here < 0 || !SeekStream(source, 0, 2)) return 0;
    int64_t end = StreamPosition(source);
    SeekStream(source, here, 0);
    return end > position ? uint64_t(end - position) : 0;
}

// Every block of this file goes through here, so FreeMemory releases all of them alike.
uint8_t* AllocateBlock(size_t size, int line) {
    // A zero-sized block still gets an address of its own.
    return static_cast<uint8_t*>(AllocateMemory(size ? size : 1, kSourceName, line));
}

// ---- The chunk walk ---------------------------------------------------------------

struct CHUNK_HEADER {
    // Compared as exactly four bytes, so "fmt " needs its trailing space and no terminator is
    // involved.
    char id[4];
    uint32_t size;
    bool Is(const char* name) const { return memcmp(id, name, 4) == 0; }
};

// Eight bytes: the four-byte id, then the size in little-endian order; a short read fails the
// walk.
bool ReadChunkHeader(const STREAM_SOURCE& source, CHUNK_HEADER* header) {
    uint8_t bytes[8];
    if (!ReadStreamBytes(source, bytes, sizeof bytes)) return false;
    memcpy(header->id, bytes, 4);
    header->size = ReadLe32(bytes + 4);
    return true;
}

// The "fmt " body read by the walk, in a zero-filled block of at least 18
// bytes (the caller's).
struct FORMAT_BODY {
    // Owned by the caller once the walk succeeds; WalkChunksOrFree frees it when the walk fails.
    uint8_t* bytes = nullptr;
    // The size as the file states it; blockSize is the larger of this and sizeof(WAVEFORMATEX), so
    // a 16-byte body gets an 18-byte block whose last two bytes stay zero.
    uint32_t statedSize = 0;
    uint32_t blockSize = 0;
};

// RIFF, WAVE, an optional "bext", "fmt ", then any chunks up to "data". The
// stream is left at the first sample byte.
bool WalkChunks(PCM_DECODER* decoder, FORMAT_BODY* body) {
    const STREAM_SOURCE& source = decoder->source;
    CHUNK_HEADER header;
    char form[4];
    // The RIFF size is not used; the chunk sizes inside and the stream length bound every read.
    if (!ReadChunkHeader(source, &header) || !header.Is("RIFF")) return false;
    if (!ReadStreamBytes(source, form, 4) || memcmp(form, "WAVE", 4) != 0) return false;
    if (!ReadChunkHeader(source, &header)) return false;
    // A "bext" chunk is skipped by its stated size and the next header must then be "fmt ".
    if (header.Is("bext") && (!SeekStream(source, header.size, 1) || !ReadChunkHeader(source, &header)))
        return false;
    if (!header.Is("fmt ")) return false;

    int64_t bodyPosition = StreamPosition(source);
    // The body must fit in what the stream holds, so the block below is never larger than the
    // file.
    if (bodyPosition < 0 || header.size > BytesFrom(source, bodyPosition)) return false;
    // Positions are kept in 32 bits, as the decoder record stores them.
    decoder->formatChunkPosition = uint32_t(bodyPosition);
    decoder->formatChunkSize = header.size;
    body->statedSize = header.size;
    body->blockSize = std::max(header.size, kFormatBlockSize);
    body->bytes = static_cast<uint8_t*>(AllocateZeroedMemory(body->blockSize, kSourceName, __LINE__));
    if (!body->bytes) return false;
    // After this read the stream stands just past the format body, where the chunk search begins.
    if (!ReadStreamBytes(source, body->bytes, header.size)) return false;

    // Chunks other than "data" are skipped with their pad byte: a size of 7 seeks 8.
    for (;;) {
        // A stream that ends before a "data" chunk fails the walk.
        if (source.ops.IsStreamAtEnd(source.handle) || !ReadChunkHeader(source, &header)) return false;
        if (header.Is("data")) break;
        if (!SeekStream(source, int64_t(header.size) + (header.size & 1), 1)) return false;
    }
    int64_t dataPosition = StreamPosition(source);
    if (dataPosition < 0) return false;
    decoder->dataPosition = uint32_t(dataPosition);
    // A data chunk that claims more than the stream holds ends with the stream.
    decoder->dataSize = uint32_t(std::min<uint64_t>(header.size, BytesFrom(source, dataPosition)));
    return true;
}

// On success the body block stays with the caller; on failure it is freed and the pointer cleared.
bool WalkChunksOrFree(PCM_DECODER* decoder, FORMAT_BODY* body) {
    if (WalkChunks(decoder, body)) return true;
    FreeMemory(body->bytes);
    body->bytes = nullptr;
    return false;
}

// The copy is always a full WAVEFORMATEX because blockSize is never below that size.
WAVEFORMATEX FormatOf(const FORMAT_BODY& body) {
    WAVEFORMATEX format;
    memcpy(&format, body.bytes, sizeof format);
    return format;
}

// A 16-byte PCM body has no extra-size field; its bits are recomputed.
void CompleteShortPcmBody(FORMAT_BODY* body) {
    // Only PCM bodies stated shorter than the block are touched: the extra size is zeroed and the
    // bits are derived from the block align, so a block align of 4 with 2 channels gives 16 bits;
    // 0 channels leaves the bits alone.
    WAVEFORMATEX format = FormatOf(*body);
    if (format.formatTag != Platform::kWaveFormatPcm || body->statedSize >= kFormatBlockSize) return;
    format.extraSize = 0;
    if (format.channels != 0) format.bitsPerSample = uint16_t(format.blockAlign / format.channels * 8);
    memcpy(body->bytes, &format, sizeof format);
}

// ---- WAVE reader (PCM and float) ------------------------------------------------------

// A PCM format, its sizes computed in 64 bits; false when the byte rate does
// not fit below kMaxBytesPerSecond (or is 0), so no one-second buffer is
// huge and no byte rate that callers divide by wraps to 0.
bool MakePcmFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample, WAVEFORMATEX* format) {
    // Computed in 64 bits: 8 channels of 32 bits give a block align of 32, and at 768000 Hz that
    // is 24,576,000 bytes per second, within the cap. 1 channel of 4 bits gives a block align of 0
    // and is refused.
    uint64_t blockAlign = uint64_t(channels) * bitsPerSample / 8;
    uint64_t perSecond = blockAlign * samplesPerSecond;
    if (blockAlign == 0 || blockAlign > UINT16_MAX || perSecond == 0 || perSecond > kMaxBytesPerSecond)
        return false;
    *format = {Platform::kWaveFormatPcm, channels,      samplesPerSecond, uint32_t(perSecond),
               uint16_t(blockAlign),     bitsPerSample, 0};
    return true;
}

// The PCM this reader hands out as it stands: 8 or 16 bits. Other depths
// are left to the conversion reader, which turns them into 16 bits.
bool IsDirectPcm(const WAVEFORMATEX& format) {
    // The block align must match exactly: 2 channels of 16 bits need 4.
    return format.channels != 0 && (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           format.blockAlign == format.channels * format.bitsPerSample / 8 && format.samplesPerSecond != 0 &&
           format.averageBytesPerSecond != 0;
}

// Plain float needs 4 bytes per channel in each frame and a non-zero rate; the stated byte rate is
// not used.
bool IsPlainFloat(const WAVEFORMATEX& format) {
    return format.channels != 0 && format.bitsPerSample == 32 && format.blockAlign == format.channels * 4 &&
           format.samplesPerSecond != 0;
}

// Accepts only PCM of 8 or 16 bits and 32-bit float; any other WAVE falls through to the
// conversion reader tried next.
bool OpenWaveReader(PCM_DECODER* decoder) {
    FORMAT_BODY body;
    if (!WalkChunksOrFree(decoder, &body)) return false;
    CompleteShortPcmBody(&body);
    WAVEFORMATEX source = FormatOf(body);
    FreeMemory(body.bytes);
    // The body block is already freed here; the checks use the copy in source.
    if (body.statedSize < 16) return false;

    // Direct PCM keeps the source format but takes the byte rate from MakePcmFormat; the output
    // buffer holds one second, 176,400 bytes for 44100 Hz stereo 16 bits.
    if (source.formatTag == Platform::kWaveFormatPcm && IsDirectPcm(source)) {
        // The byte rate is the format's own, whatever the file states beside it.
        WAVEFORMATEX output;
        if (!MakePcmFormat(source.channels, source.samplesPerSecond, source.bitsPerSample, &output)) return false;
        decoder->outputFormat = source;
        decoder->outputFormat.averageBytesPerSecond = output.averageBytesPerSecond;
        decoder->outputBufferSize = output.averageBytesPerSecond;
    } else if (source.formatTag == Platform::kWaveFormatIeeeFloat && IsPlainFloat(source)) {
        // Float is read into a one-second staging block and narrowed to 16 bits: 48000 Hz stereo
        // gives 192,000 output bytes and 384,000 staging bytes.
        WAVEFORMATEX staging;
        if (!MakePcmFormat(source.channels, source.samplesPerSecond, 16, &decoder->outputFormat) ||
            !MakePcmFormat(source.channels, source.samplesPerSecond, 32, &staging))
            return false;
        decoder->outputBufferSize = decoder->outputFormat.averageBytesPerSecond;
        decoder->wave.stagingSize = staging.averageBytesPerSecond;
        decoder->wave.staging = AllocateBlock(decoder->wave.stagingSize, __LINE__);
        if (!decoder->wave.staging) return false;
    } else {
        return false;
    }
    // Data cut inside a frame ends with the last whole frame.
    decoder->dataSize -= decoder->dataSize % source.blockAlign;
    decoder->wave.sourceFormat = source;
    decoder->method = kPcmMethodWave;
    return true;
}

// 0.5 gives 16384; 1.0 scales to 32768 and is held at 32767; -1.0 gives -32768; NaN gives 0.
int16_t FloatToPcm16(float sample) {
    float scaled = sample * 32768.0f;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return int16_t(scaled);  // truncated toward zero
}

// How far into the data the stream stands is measured from its position, so reading stops at
// dataSize and chunks after the data are never taken as sound.
bool WaveDecodeStep(PCM_DECODER* decoder) {
    const STREAM_SOURCE& source = decoder->source;
    int64_t position = StreamPosition(source);
    uint64_t consumed = position > int64_t(decoder->dataPosition) ? uint64_t(position - decoder->dataPosition) : 0;
    if (position < 0 || consumed >= decoder->dataSize) return false;
    uint64_t remaining = decoder->dataSize - consumed;

    // Direct PCM is read straight into the output buffer, at most one buffer per step.
    if (!decoder->wave.staging) {
        size_t wanted = size_t(std::min<uint64_t>(remaining, decoder->outputBufferSize));
        int64_t read = source.ops.ReadStream(decoder->outputBuffer, 1, wanted, source.handle);
        if (read <= 0) return false;
        decoder->validBytes = uint32_t(read);
        return true;
    }
    // Bytes of a partial frame are dropped by the division below: 10 bytes of stereo float (block
    // align 8) give 1 frame, 2 samples and 4 output bytes.
    size_t wanted = size_t(std::min<uint64_t>(remaining, decoder->wave.stagingSize));
    int64_t read = source.ops.ReadStream(decoder->wave.staging, 1, wanted, source.handle);
    if (read <= 0) return false;
    uint32_t channels = decoder->wave.sourceFormat.channels;
    uint32_t frames = uint32_t(read) / decoder->wave.sourceFormat.blockAlign;
    auto* output = reinterpret_cast<int16_t*>(decoder->outputBuffer);
    for (uint32_t i = 0; i < frames * channels; ++i) {
        float sample;
        // memcpy reads each float without depending on the staging block's alignment.
        memcpy(&sample, decoder->wave.staging + 4 * i, 4);
        output[i] = FloatToPcm16(sample);
    }
    decoder->validBytes = frames * decoder->outputFormat.blockAlign;
    return true;
}

// ---- Conversion readers (compression manager) ---------------------------------------------

bool OpenCodecStreamOf(PCM_DECODER* decoder, Platform::CodecStream** stream) {
    *stream = nullptr;
    // Opens a non-realtime stream from the source format block to acm.streamFormat; the stream
    // pointer is cleared first, so a failed open leaves it null.
    const PCM_ACM_READER& acm = decoder->acm;
    return decoding.streamOpen(stream, nullptr, reinterpret_cast<const Platform::WaveFormat*>(acm.sourceFormat),
                               acm.sourceFormatSize, &acm.streamFormat, nullptr, 0, 0,
                               Platform::kOpenNonRealtime) == Platform::kCodecOk;
}

// Closes whichever streams are open, frees the source data and format block, and zeroes the
// record, so a second call finds nothing to release.
void CloseAcmReader(PCM_DECODER* decoder) {
    PCM_ACM_READER& acm = decoder->acm;
    if (acm.mainStream) decoding.streamClose(acm.mainStream, 0);
    if (acm.spareStream) decoding.streamClose(acm.spareStream, 0);
    FreeMemory(acm.sourceData);
    FreeMemory(acm.sourceFormat);
    acm = {};
}

// With the source format block in place and the stream at the first data
// byte: suggests the PCM format, takes the whole data into memory and opens
// the main and the spare stream. On failure everything is released.
bool OpenAcmStreams(PCM_DECODER* decoder, uint32_t outputNumerator, uint32_t outputDenominator) {
    // The reader keeps all the source data in memory, which lets a rewind restart the codec
    // without touching the stream again.
    PCM_ACM_READER& acm = decoder->acm;
    decoder->method = kPcmMethodAcm;
    // The output starts zeroed with the PCM tag fixed, so the suggestion is asked for PCM only; a
    // result with no byte rate, no block align or a rate above the cap is refused.
    decoder->outputFormat = {};
    decoder->outputFormat.formatTag = Platform::kWaveFormatPcm;
    bool ready =
        decoding.formatSuggest(nullptr, reinterpret_cast<const Platform::WaveFormat*>(acm.sourceFormat),
                               acm.sourceFormatSize, &decoder->outputFormat, kFormatBlockSize,
                               Platform::kSuggestFormatTag) == Platform::kCodecOk &&
        decoder->outputFormat.averageBytesPerSecond != 0 && decoder->outputFormat.blockAlign != 0 &&
        decoder->outputFormat.averageBytesPerSecond <= kMaxBytesPerSecond;
    // Both streams convert to this copy of the suggested format.
    acm.streamFormat = decoder->outputFormat;
    if (ready) {
        // The whole data chunk is read into memory, then the stream is put back at the first data
        // byte.
        acm.sourceSize = decoder->dataSize;
        acm.sourceData = AllocateBlock(acm.sourceSize, __LINE__);
        ready = acm.sourceData && ReadStreamBytes(decoder->source, acm.sourceData, acm.sourceSize) &&
                SeekStream(decoder->source, decoder->dataPosition, 0);
    }
    // The spare stream is opened now and left unused, so that AcmRewind has one that has seen no
    // data.
    ready = ready && OpenCodecStreamOf(decoder, &acm.mainStream) && OpenCodecStreamOf(decoder, &acm.spareStream);
    if (!ready) {
        CloseAcmReader(decoder);
        return false;
    }
    acm.sourceOffset = 0;
    // The numerator and denominator scale one second of output: WAVE passes 1/1, MPEG passes 4/3,
    // giving 235,200 bytes for 176,400 bytes per second.
    decoder->outputBufferSize =
        uint32_t(uint64_t(decoder->outputFormat.averageBytesPerSecond) * outputNumerator / outputDenominator);
    return true;
}

// Takes any WAVE the direct reader refused; the format body passes to acm.sourceFormat and is
// later freed by CloseAcmReader.
bool OpenAcmWaveReader(PCM_DECODER* decoder) {
    if (!decoding.started) return false;
    FORMAT_BODY body;
    if (!WalkChunksOrFree(decoder, &body)) return false;
    CompleteShortPcmBody(&body);
    decoder->acm.sourceFormat = body.bytes;
    decoder->acm.sourceFormatSize = body.blockSize;
    // -1 makes ReaderDecodedSize ask the codec for the decoded size instead of counting frames.
    decoder->acm.totalSamples = -1;
    return OpenAcmStreams(decoder, 1, 1);
}

// One conversion of as much remaining source as fits into the output buffer; the outcome is read
// from the used lengths, each held to what was offered so the offsets stay within the buffers.
bool AcmDecodeStep(PCM_DECODER* decoder) {
    PCM_ACM_READER& acm = decoder->acm;
    if (acm.sourceOffset >= acm.sourceSize) return false;
    Platform::CodecStreamHeader header{};
    header.structSize = sizeof header;
    header.source = acm.sourceData + acm.sourceOffset;
    header.sourceLength = acm.sourceSize - acm.sourceOffset;
    header.destination = decoder->outputBuffer;
    header.destinationLength = decoder->outputBufferSize;
    if (decoding.prepareHeader(acm.mainStream, &header, 0) != Platform::kCodecOk) return false;
    decoding.convert(acm.mainStream, &header, Platform::kConvertBlockAlign);
    decoding.unprepareHeader(acm.mainStream, &header, 0);
    decoder->validBytes = std::min(header.destinationLengthUsed, decoder->outputBufferSize);
    acm.sourceOffset += std::min(header.sourceLengthUsed, header.sourceLength);
    // No output ends the source: the offset is moved to the end so every later step returns false
    // at once.
    if (decoder->validBytes == 0) {
        acm.sourceOffset = acm.sourceSize;
        return false;
    }
    return true;
}

// ---- MPEG layer III reader --------------------------------------------------------------

struct MPEG_FRAME {
    // Fields of one frame as DecodeMpegHeader derives them from the four header bytes.
    bool mpeg1;
    uint32_t bitRate;  // kbit/s
    uint32_t samplesPerSecond;
    uint32_t padding;
    bool singleChannel;
    // Bytes of the whole frame, header included, and the step the frame scan takes to the next
    // one.
    uint32_t size;
    uint32_t samples;
};

enum class HeaderCheck { Frame, Refused };

// Decodes the four header bytes of a layer III frame.
HeaderCheck DecodeMpegHeader(const uint8_t* bytes, MPEG_FRAME* frame) {
    // The rate tables are indexed by the header's four-bit rate field, the sample table by the
    // MPEG-1 flag and the two-bit field; index 15 and rate field 3 are refused before any lookup.
    static const uint16_t kMpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const uint16_t kMpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const uint32_t kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    frame->mpeg1 = (bytes[1] & 0x08) != 0;
    uint32_t layer = (bytes[1] >> 1) & 3;  // 1 layer III, 2 layer II, 3 layer I
    uint32_t bitRateIndex = bytes[2] >> 4, rateIndex = (bytes[2] >> 2) & 3;
    // Layers I and II are refused: the layer III codec cannot decode them.
    if (layer != 1 || bitRateIndex == 15 || rateIndex == 3) return HeaderCheck::Refused;
    frame->bitRate = frame->mpeg1 ? kMpeg1Rates[bitRateIndex] : kMpeg2Rates[bitRateIndex];
    frame->samplesPerSecond = kSampleRates[frame->mpeg1][rateIndex];
    frame->padding = (bytes[2] >> 1) & 1;
    frame->singleChannel = (bytes[3] >> 6) == 3;
    // MPEG-1 at 128 kbit/s and 44100 Hz gives 144000 * 128 / 44100 = 417 bytes, 418 with padding.
    // A rate index of 0 gives a size of just the padding, and a size of 0 is refused.
    frame->size = (frame->mpeg1 ? 144000 : 72000) * frame->bitRate / frame->samplesPerSecond + frame->padding;
    frame->samples = frame->mpeg1 ? 1152 : 576;
    return frame->size == 0 ? HeaderCheck::Refused : HeaderCheck::Frame;
}

// Where the audio lies between an ID3v2 tag and an ID3v1 tag.
bool FindMpegAudio(const STREAM_SOURCE& source, uint64_t* start, uint64_t* end) {
    // The stream must be longer than 128 bytes. An ID3v2 size uses seven bits of each of four
    // bytes: 00 00 02 01 gives 257 and a start of 267, ten more when a version-4 tag has its
    // footer flag set. A trailing 128-byte block beginning "TAG" is cut off the end.
    if (!SeekStream(source, 0, 2)) return false;
    int64_t length = StreamPosition(source);
    if (length <= 128 || !SeekStream(source, 0, 0)) return false;
    uint8_t tag[10];
    *start = 0;
    if (ReadStreamBytes(source, tag, 10) && memcmp(tag, "ID3", 3) == 0) {
        uint32_t size = uint32_t(tag[6] & 0x7F) << 21 | uint32_t(tag[7] & 0x7F) << 14 |
                        uint32_t(tag[8] & 0x7F) << 7 | uint32_t(tag[9] & 0x7F);
        *start = 10 + uint64_t(size) + (tag[3] == 4 && (tag[5] & 0x10) ? 10 : 0);
    }
    uint8_t last[3];
    *end = uint64_t(length);
    if (SeekStream(source, length - 128, 0) && ReadStreamBytes(source, last, 3) && memcmp(last, "TAG", 3) == 0)
        *end -= 128;
    // False when the tags leave no bytes between them.
    return *start < *end;
}

struct MPEG_SCAN {
    // Offsets within the block read between the tags, not within the stream.
    uint32_t dataOffset = 0, dataEnd = 0;  // within the audio block
    MPEG_FRAME first{};
    int64_t totalSamples = 0;
};

// A sync is a byte 0xFF followed by one with its top four bits set.
bool IsFrameSync(const uint8_t* bytes) { return bytes[0] == 0xFF && bytes[1] >= 0xF0; }

// Finds the frames of the audio block: the first one's offset and header,
// where the data ends, and the samples of every frame.
bool ScanMpegFrames(const uint8_t* audio, uint32_t size, MPEG_SCAN* scan) {
    bool found = false;
    uint32_t at = 0;
    for (;;) {
        while (at + 4 <= size && !IsFrameSync(audio + at)) ++at;
        // No sync in the whole block returns false, as nothing was found.
        if (at + 4 > size) return found;  // ran out: the data ends with the last frame
        MPEG_FRAME frame;
        if (DecodeMpegHeader(audio + at, &frame) == HeaderCheck::Refused) return false;
        if (!found) {
            scan->first = frame;
            scan->dataOffset = at;
            found = true;
        }
        // A last frame cut short by the end of the block still counts its full samples.
        scan->totalSamples += frame.samples;
        uint64_t frameEnd = uint64_t(at) + frame.size;
        scan->dataEnd = uint32_t(std::min<uint64_t>(frameEnd, size));
        if (frameEnd >= size) return true;
        at = uint32_t(frameEnd);
    }
}

// The layer III format block, in a block as large as the codec's largest.
bool BuildLayer3Format(PCM_DECODER* decoder, const MPEG_FRAME& first) {
    uint32_t size = 0;
    // Asks the codec for its largest format size and falls back to a fixed size when it cannot
    // tell; the block is never smaller than the layer III structure, and the rest stays zero.
    if (decoding.metrics(nullptr, Platform::kMetricMaxFormatSize, &size) != Platform::kCodecOk) size = 30;
    size = std::max<uint32_t>(size, sizeof(Platform::MpegLayer3Format));
    auto* block = static_cast<uint8_t*>(AllocateZeroedMemory(size, kSourceName, __LINE__));
    if (!block) return false;
    Platform::MpegLayer3Format format{};
    // Every field comes from the first frame alone: 128 kbit/s gives 16,000 bytes per second.
    format.format = {Platform::kWaveFormatMpegLayer3,
                     uint16_t(first.singleChannel ? 1 : 2),
                     first.samplesPerSecond,
                     first.bitRate * 1000 / 8,
                     1,
                     0,
                     12};
    format.id = 1;
    format.flags = first.padding;
    format.blockSize = uint16_t(first.size);
    format.framesPerBlock = 1;
    format.codecDelay = 700;
    memcpy(block, &format, sizeof format);
    // The format block now belongs to the conversion reader and is freed by CloseAcmReader.
    decoder->acm.sourceFormat = block;
    decoder->acm.sourceFormatSize = size;
    return true;
}

// The audio between the tags is read into memory once for the scan and freed; OpenAcmStreams then
// reads the data part again.
bool OpenMpegReader(PCM_DECODER* decoder) {
    if (!decoding.started) return false;
    const STREAM_SOURCE& source = decoder->source;
    uint64_t start = 0, end = 0;
    // The audio must fit in 32 bits, as every size in the decoder record does.
    if (!FindMpegAudio(source, &start, &end) || end - start > UINT32_MAX) return false;
    uint32_t size = uint32_t(end - start);
    uint8_t* audio = AllocateBlock(size, __LINE__);
    MPEG_SCAN scan;
    bool found = audio && SeekStream(source, int64_t(start), 0) && ReadStreamBytes(source, audio, size) &&
                 ScanMpegFrames(audio, size, &scan);
    FreeMemory(audio);
    if (!found) return false;

    // The data runs from the first frame found to the end of the last one, measured in the stream.
    decoder->dataPosition = uint32_t(start + scan.dataOffset);
    decoder->dataSize = scan.dataEnd - scan.dataOffset;
    if (!BuildLayer3Format(decoder, scan.first) || !SeekStream(source, decoder->dataPosition, 0)) {
        CloseAcmReader(decoder);
        return false;
    }
    // The frame count sets the decoded size in place of the codec's estimate.
    decoder->acm.totalSamples = scan.totalSamples;
    return OpenAcmStreams(decoder, 4, 3);
}

// ---- Ogg Vorbis reader ----------------------------------------------------------------------

}  // namespace

// The decoder and the stream it reads, allocated together so that the
// stream's address stays valid whatever happens to the decoder record.
struct PCM_OGG_STATE {
    OggVorbis_File file;
    // Copied in at open; vorbisfile gets this copy's address as the context of every callback.
    STREAM_SOURCE source;
};

namespace {

// Asks for size times count bytes in one read and reports whole elements; an error or end gives 0,
// which vorbisfile takes as the end of data.
size_t OggRead(void* buffer, size_t size, size_t count, void* context) {
    const auto* source = static_cast<const STREAM_SOURCE*>(context);
    if (size == 0) return 0;
    int64_t read = source->ops.ReadStream(buffer, 1, size * count, source->handle);
    return read > 0 ? size_t(read) / size : 0;
}

// 0 on success and -1 on failure, as vorbisfile expects of its seek callback.
int OggSeek(void* context, ogg_int64_t offset, int whence) {
    const auto* source = static_cast<const STREAM_SOURCE*>(context);
    return SeekStream(*source, offset, whence) ? 0 : -1;
}

long OggTell(void* context) { return long(StreamPosition(*static_cast<const STREAM_SOURCE*>(context))); }

// Closing does nothing, so ov_clear never closes the caller's stream.
int OggClose(void*) { return 0; }

// ov_clear only runs once the file was opened; the state block is then freed and the Ogg record
// zeroed.
void CloseOggReader(PCM_DECODER* decoder) {
    if (decoder->ogg.open) ov_clear(&decoder->ogg.state->file);
    FreeMemory(decoder->ogg.state);
    decoder->ogg = {};
}

bool OpenOggReader(PCM_DECODER* decoder) {
    auto* state = static_cast<PCM_OGG_STATE*>(AllocateZeroedMemory(sizeof(PCM_OGG_STATE), kSourceName, __LINE__));
    if (!state) return false;
    state->source = decoder->source;
    decoder->ogg.state = state;
    const ov_callbacks callbacks{OggRead, OggSeek, OggClose, OggTell};
    // A failed open leaves the open flag at 0, so CloseOggReader frees the state without calling
    // ov_clear.
    if (ov_open_callbacks(&state->source, &state->file, nullptr, 0, callbacks) != 0) {
        CloseOggReader(decoder);
        return false;
    }
    decoder->ogg.open = 1;
    decoder->oggBytesPerSample = 2;
    vorbis_info* info = ov_info(&state->file, -1);
    ogg_int64_t samples = ov_pcm_total(&state->file, -1);
    // Channels must fit the 16-bit field and the total sample count must be known; vorbisfile
    // gives a negative total when it cannot tell.
    if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || samples < 0) {
        CloseOggReader(decoder);
        return false;
    }
    // 441,000 samples of stereo 16 bits give 1,764,000 bytes, which must fit in 32 bits.
    uint64_t bytes = uint64_t(samples) * uint64_t(info->channels) * 2;
    if (bytes > UINT32_MAX ||
        !MakePcmFormat(uint16_t(info->channels), uint32_t(info->rate), 16, &decoder->outputFormat)) {
        CloseOggReader(decoder);
        return false;
    }
    decoder->method = kPcmMethodOgg;
    decoder->outputBufferSize = kOggOutputBufferSize;
    decoder->dataSize = uint32_t(bytes);
    return true;
}

// Reads little-endian, signed unless one byte per sample; a hole in the data is read past, and the
// end of data or an error ends the source.
bool OggDecodeStep(PCM_DECODER* decoder) {
    int bitstream = 0;
    long read;
    do {
        read = ov_read(&decoder->ogg.state->file, reinterpret_cast<char*>(decoder->outputBuffer),
                       int(decoder->outputBufferSize), 0, decoder->oggBytesPerSample,
                       decoder->oggBytesPerSample == 1 ? 0 : 1, &bitstream);
    } while (read == OV_HOLE);
    if (read <= 0) return false;
    decoder->validBytes = uint32_t(read);
    return true;
}

// ---- Platform media decoder reader ---------------------------------------------------------

const STREAM_SOURCE& MediaStream(void* context) { return *static_cast<const STREAM_SOURCE*>(context); }

// Adapters for the media decoder, with the decoder's own stream record as their context.
int64_t MediaRead(void* context, void* buffer, int64_t size) {
    const STREAM_SOURCE& source = MediaStream(context);
    return size <= 0 ? 0 : source.ops.ReadStream(buffer, 1, size_t(size), source.handle);
}
int MediaSeek(void* context, int64_t offset, int origin) { return SeekStream(MediaStream(context), offset, origin) ? 0 : -1; }
int64_t MediaTell(void* context) { return StreamPosition(MediaStream(context)); }
// The length is the current place plus what lies after it; -1 when the position is unknown.
int64_t MediaLength(void* context) {
    int64_t here = MediaTell(context);
    return here < 0 ? -1 : here + int64_t(BytesFrom(MediaStream(context), here));
}
// Decoded PCM is taken from this file's allocator, so CloseReader can release it with FreeMemory.
void* MediaAllocate(void*, size_t size) { return AllocateBlock(size, __LINE__); }

// The whole file is decoded into memory in one call and the module is released right after,
// whether or not the decode succeeded.
bool OpenMediaReader(PCM_DECODER* decoder) {
    Platform::Module* module = Platform::LoadModule("quartz.dll");
    auto decode = reinterpret_cast<Platform::DecodeMediaEntry>(Platform::FindEntryPoint(module, "DecodeMediaToPcm"));
    Platform::MediaSource source{&decoder->source, MediaRead, MediaSeek, MediaTell, MediaLength};
    Platform::DecodedMedia decoded{};
    bool ok = decode && decode(&source, MediaAllocate, nullptr, &decoded);
    if (module) Platform::FreeModule(module);
    if (!ok) return false;
    // A result that breaks the size or rate limits is released and refused.
    if (decoded.size > UINT32_MAX || decoded.format.averageBytesPerSecond == 0 ||
        decoded.format.averageBytesPerSecond > kMaxBytesPerSecond || decoded.format.blockAlign == 0) {
        FreeMemory(decoded.pcm);
        return false;
    }
    decoder->method = kPcmMethodMemory;
    // The memory reader starts at offset 0 and hands out up to one second per step.
    decoder->memory = {static_cast<uint8_t*>(decoded.pcm), uint32_t(decoded.size), 0};
    decoder->outputFormat = decoded.format;
    decoder->outputBufferSize = decoded.format.averageBytesPerSecond;
    return true;
}

bool MemoryDecodeStep(PCM_DECODER* decoder) {
    PCM_MEMORY_READER& memory = decoder->memory;
    // The offset is held to the size before subtracting, so the count cannot wrap: size 1000,
    // offset 900 and a 176,400-byte buffer give 100.
    uint32_t bytes = std::min(decoder->outputBufferSize, memory.size - std::min(memory.offset, memory.size));
    if (bytes == 0) return false;
    memcpy(decoder->outputBuffer, memory.pcm + memory.offset, bytes);
    memory.offset += bytes;
    decoder->validBytes = bytes;
    return true;
}

// ---- Decoding ------------------------------------------------------------------------------

bool RunReaderStep(PCM_DECODER* decoder) {
    switch (decoder->method) {
        case kPcmMethodWave: return WaveDecodeStep(decoder);
        case kPcmMethodAcm: return AcmDecodeStep(decoder);
        case kPcmMethodOgg: return OggDecodeStep(decoder);
        case kPcmMethodMemory: return MemoryDecodeStep(decoder);
        default: return false;
    }
}

// One step of the reader, down-mixed when the source has more than two channels.
bool RunDecodeStep(PCM_DECODER* decoder) {
    // Cleared first, so a failed step leaves no stale bytes to deliver.
    decoder->validBytes = 0;
    if (!RunReaderStep(decoder)) return false;
    // The down-mix works in place and returns the smaller byte count of the stereo frames.
    if (decoder->downmix.channels) decoder->validBytes = DownmixFrames(decoder->downmix, decoder->outputBuffer,
                                                                       decoder->validBytes);
    return true;
}

// The block align of the reader's own frames, before any down-mix.
uint32_t ReaderBlockAlign(const PCM_DECODER* decoder) {
    const PCM_DOWNMIX& downmix = decoder->downmix;
    // With a down-mix the output format is already stereo, so the reader's frame size comes from
    // the down-mix: 6 channels of 16 bits give 12 bytes against the output's 4.
    return downmix.channels ? uint32_t(downmix.channels) * downmix.bytesPerSample
                            : decoder->outputFormat.blockAlign;
}

// A speaker mask of an extensible WAVE source, else 0.
uint32_t SpeakerMaskOf(const PCM_DECODER* decoder) {
    const PCM_ACM_READER& acm = decoder->acm;
    // Only a WAVE read by the conversion reader can carry a mask; an extensible format needs at
    // least 22 extra bytes for its channel mask at byte 20.
    if (decoder->method != kPcmMethodAcm || !acm.sourceFormat || acm.sourceFormatSize < 24) return 0;
    WAVEFORMATEX head;
    memcpy(&head, acm.sourceFormat, sizeof head);
    return head.formatTag == Platform::kWaveFormatExtensible && head.extraSize >= 22 ? ReadLe32(acm.sourceFormat + 20)
                                                                                    : 0;
}

// Sources of more than two channels come out as stereo of the same depth.
bool SetUpDownmix(PCM_DECODER* decoder) {
    WAVEFORMATEX& format = decoder->outputFormat;
    // One or two channels pass unchanged; more need 8 or 16 bits, or the open fails.
    if (format.channels <= 2) return true;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
    // Vorbis orders its channels differently from WAVE, so the down-mix is told which order it
    // gets.
    ChannelOrder order = decoder->method == kPcmMethodOgg ? ChannelOrder::Vorbis : ChannelOrder::Wave;
    decoder->downmix = MakeDownmix(order, format.channels, format.bitsPerSample, SpeakerMaskOf(decoder));
    WAVEFORMATEX stereo;
    if (!MakePcmFormat(2, format.samplesPerSecond, format.bitsPerSample, &stereo)) return false;
    // Only the format turns stereo; outputBufferSize stays the reader's, so the in-place down-mix
    // always fits.
    format = stereo;
    return true;
}

// Releases what the chosen reader holds; a decoder with no method holds nothing.
void CloseReader(PCM_DECODER* decoder) {
    switch (decoder->method) {
        case kPcmMethodWave: FreeMemory(decoder->wave.staging); break;
        case kPcmMethodAcm: CloseAcmReader(decoder); break;
        case kPcmMethodOgg: CloseOggReader(decoder); break;
        case kPcmMethodMemory: FreeMemory(decoder->memory.pcm); break;
        default: break;
    }
}

// Decodes forward from the current step to the target byte, discarding what
// lies before it. False when the source ends first.
bool AcmDecodeForward(PCM_DECODER* decoder, uint32_t target) {
    // position is the byte of output at readOffset and validBytes what remains of the current
    // step. From position 1000 with 500 valid, a target of 1200 skips 200, leaving readOffset plus
    // 200 and 300 valid.
    if (target <= uint64_t(decoder->position) + decoder->validBytes) {
        uint32_t skip = target - decoder->position;
        decoder->readOffset += skip;
        decoder->validBytes -= skip;
        decoder->position = target;
        return true;
    }
    // Otherwise the current step is passed over whole and steps are decoded until one reaches the
    // target.
    decoder->position += decoder->validBytes;
    for (;;) {
        decoder->readOffset = 0;
        if (!RunDecodeStep(decoder)) {
            // The source ended before the target; the caller marks the decoder as at its end.
            decoder->validBytes = 0;
            return false;
        }
        if (uint64_t(decoder->position) + decoder->validBytes >= target) {
            uint32_t skip = target - decoder->position;
            decoder->readOffset = skip;
            decoder->validBytes -= skip;
            decoder->position = target;
            return true;
        }
        decoder->position += decoder->validBytes;
    }
}

// Backwards: the spare stream, fresh at the start of the source, becomes the
// main one; the old main stream is reopened as the new spare.
void AcmRewind(PCM_DECODER* decoder) {
    // The codec keeps state between conversions, so going back needs a stream that has seen no
    // data; the old main stream is closed and a new spare opened, and decoding restarts at the
    // first source byte.
    PCM_ACM_READER& acm = decoder->acm;
    Platform::CodecStream* old = acm.mainStream;
    acm.mainStream = acm.spareStream;
    decoding.streamClose(old, 0);
    if (!acm.mainStream) OpenCodecStreamOf(decoder, &acm.mainStream);
    OpenCodecStreamOf(decoder, &acm.spareStream);
    acm.sourceOffset = 0;
    decoder->position = 0;
    decoder->validBytes = 0;
    decoder->readOffset = 0;
}

// Only a backward target rewinds; a forward one decodes on from the current place.
bool AcmSeek(PCM_DECODER* decoder, uint32_t target) {
    if (target < decoder->position) AcmRewind(decoder);
    if (!decoder->acm.mainStream) return false;
    return AcmDecodeForward(decoder, target);
}

}  // namespace

// ---- Operations --------------------------------------------------------------------------------

int StartPcmDecoding() {
    // Fails when already started or when the module is missing; all eight entry points are
    // required, or the module is released and the state zeroed.
    if (decoding.started) return -1;
    Platform::Module* module = Platform::LoadModule("msacm32.dll");
    if (!module) return -1;
    auto find = [module](const char* name) { return Platform::FindEntryPoint(module, name); };
    decoding.acmModule = module;
    decoding.formatSuggest = reinterpret_cast<Platform::CodecFormatSuggestEntry>(find("acmFormatSuggest"));
    decoding.streamOpen = reinterpret_cast<Platform::CodecStreamOpenEntry>(find("acmStreamOpen"));
    decoding.streamClose = reinterpret_cast<Platform::CodecStreamCloseEntry>(find("acmStreamClose"));
    decoding.metrics = reinterpret_cast<Platform::CodecMetricsEntry>(find("acmMetrics"));
    decoding.prepareHeader = reinterpret_cast<Platform::CodecPrepareHeaderEntry>(find("acmStreamPrepareHeader"));
    decoding.convert = reinterpret_cast<Platform::CodecConvertEntry>(find("acmStreamConvert"));
    decoding.unprepareHeader =
        reinterpret_cast<Platform::CodecUnprepareHeaderEntry>(find("acmStreamUnprepareHeader"));
    decoding.streamSize = reinterpret_cast<Platform::CodecStreamSizeEntry>(find("acmStreamSize"));
    if (!decoding.formatSuggest || !decoding.streamOpen || !decoding.streamClose || !decoding.metrics ||
        !decoding.prepareHeader || !decoding.convert || !decoding.unprepareHeader || !decoding.streamSize) {
        Platform::FreeModule(module);
        decoding = {};
        return -1;
    }
    decoding.started = true;
    return 0;
}

// Releases the module and zeroes the state; fails when decoding was never started.
int EndPcmDecoding() {
    if (!decoding.started) return -1;
    Platform::FreeModule(decoding.acmModule);
    decoding = {};
    return 0;
}

// The readers are tried in order: direct WAVE, WAVE through the codec, Ogg, MPEG, then the media
// decoder. The first to open wins, so the conversion reader only sees WAVE the direct one refused.
int OpenPcmDecoder(PCM_DECODER* decoder, const STREAM_SOURCE& source) {
    *decoder = {};
    decoder->source = source;
    if (!SeekStream(source, 0, 0)) return -1;
    // A failed attempt of the first three readers seeks back to the start;
    // the media decoder reader seeks for itself.
    bool opened = OpenWaveReader(decoder) || (SeekStream(source, 0, 0) && OpenAcmWaveReader(decoder)) ||
                  (SeekStream(source, 0, 0) && OpenOggReader(decoder)) ||
                  (SeekStream(source, 0, 0) && OpenMpegReader(decoder)) || OpenMediaReader(decoder);
    if (!opened) {
        *decoder = {};
        return -1;
    }
    // The output buffer is allocated after the down-mix is set up, at the reader's size; a
    // down-mix that cannot be set up fails the open.
    decoder->outputBuffer = SetUpDownmix(decoder) ? AllocateBlock(decoder->outputBufferSize, __LINE__) : nullptr;
    if (!decoder->outputBuffer) {
        CloseReader(decoder);
        *decoder = {};
        return -1;
    }
    // Every other call checks this flag first.
    decoder->open = 1;
    return 0;
}

// Delivers from the current step and decodes another whenever it runs dry; with 4096-byte steps, a
// count of 10,000 takes 4096, 4096 and 1808, leaving 2288 bytes for the next call. A short return
// marks the end, and later calls return 0 until a seek clears it.
int64_t DecodePcm(PCM_DECODER* decoder, void* destination, uint32_t count) {
    if (!decoder->open) return -1;
    if (decoder->atEnd || count == 0) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    while (delivered < count) {
        if (decoder->validBytes == 0) {
            decoder->readOffset = 0;
            if (!RunDecodeStep(decoder)) {
                decoder->atEnd = 1;
                return delivered;
            }
        }
        uint32_t bytes = std::min(decoder->validBytes, count - delivered);
        memcpy(out + delivered, decoder->outputBuffer + decoder->readOffset, bytes);
        decoder->validBytes -= bytes;
        decoder->readOffset += bytes;
        // Counts output bytes handed out, the measure seeks compare against.
        decoder->position += bytes;
        delivered += bytes;
    }
    return delivered;
}

int SeekPcmDecoder(PCM_DECODER* decoder, uint32_t sample) {
    if (!decoder->open) return -1;
    // sample is a frame index and target its output byte: frame 1000 of stereo 16 bits is byte
    // 4000, held below UINT32_MAX.
    uint64_t wide = uint64_t(sample) * decoder->outputFormat.blockAlign;
    uint32_t target = uint32_t(std::min<uint64_t>(wide, UINT32_MAX));
    uint32_t distance = target > decoder->position ? target - decoder->position : decoder->position - target;
    if (distance <= kSeekTolerance) return 0;

    bool ended = false;
    switch (decoder->method) {
        case kPcmMethodWave: {
            // In source frames: float sources are twice as long as the PCM
            // they give, and down-mixed ones have more channels.
            uint64_t offset = uint64_t(sample) * decoder->wave.sourceFormat.blockAlign;
            // Measured in source frames and held to the data size: frame 1000 of stereo float lies
            // 8000 bytes into the data, and a seek past the end lands at its end.
            SeekStream(decoder->source, decoder->dataPosition + std::min<uint64_t>(offset, decoder->dataSize), 0);
            break;
        }
        case kPcmMethodAcm: ended = !AcmSeek(decoder, target); break;
        // vorbisfile seeks by sample directly; its result is not checked.
        case kPcmMethodOgg: ov_pcm_seek(&decoder->ogg.state->file, sample); break;
        case kPcmMethodMemory:
            // In the reader's frames, held to the decoded size.
            decoder->memory.offset =
                uint32_t(std::min<uint64_t>(uint64_t(sample) * ReaderBlockAlign(decoder), decoder->memory.size));
            break;
        default: return -1;
    }
    // For these readers any buffered bytes are dropped and the next DecodePcm starts a new step;
    // AcmSeek has already set the ACM buffer state.
    if (decoder->method != kPcmMethodAcm) {
        decoder->position = target;
        decoder->validBytes = 0;
        decoder->readOffset = 0;
    }
    // A seek clears the end mark, except when the ACM decode ran out before the target.
    decoder->atEnd = ended ? 1 : 0;
    return 0;
}

namespace {

// The bytes the reader itself gives, before any down-mix.
int64_t ReaderDecodedSize(PCM_DECODER* decoder) {
    // Float gives half its bytes as 16-bit PCM: 384,000 bytes become 192,000. The conversion
    // reader counts MPEG frames times the frame size, else asks the codec for the size of the
    // whole source.
    switch (decoder->method) {
        case kPcmMethodWave:
            return decoder->wave.staging ? decoder->dataSize / (decoder->wave.sourceFormat.bitsPerSample / 16)
                                         : decoder->dataSize;
        case kPcmMethodAcm: {
            if (decoder->acm.totalSamples >= 0) return decoder->acm.totalSamples * ReaderBlockAlign(decoder);
            uint32_t size = 0;
            if (decoding.streamSize(decoder->acm.mainStream, decoder->acm.sourceSize, &size,
                                    Platform::kSizeOfSource) != Platform::kCodecOk)
                return -1;
            return size;
        }
        case kPcmMethodOgg: return decoder->dataSize;
        case kPcmMethodMemory: return decoder->memory.size;
        default: return -1;
    }
}

}  // namespace

int64_t QueryDecodedSize(PCM_DECODER* decoder) {
    if (!decoder->open) return -1;
    int64_t size = ReaderDecodedSize(decoder);
    if (size < 0 || !decoder->downmix.channels) return size;
    // With a down-mix the reader's frames are counted and given the stereo size: 1,200,000 bytes
    // of 6-channel 16-bit are 100,000 frames, or 400,000 bytes.
    return size / ReaderBlockAlign(decoder) * decoder->outputFormat.blockAlign;
}

// Copies the output format, stereo after any down-mix, without checking that the decoder is open.
int QueryDecodedFormat(const PCM_DECODER* decoder, WAVEFORMATEX* format) {
    *format = decoder->outputFormat;
    return 0;
}

// The block is sized from QueryDecodedSize before decoding; if fewer bytes arrive, the size given
// back is cut to them.
int DecodeWholeToPcm(PCM_DECODER* decoder, WAVEFORMATEX* format, void** pcm, uint32_t* size) {
    int64_t total = QueryDecodedSize(decoder);
    if (total < 0 || total > int64_t(UINT32_MAX)) return -1;
    uint8_t* block = AllocateBlock(size_t(total), __LINE__);
    if (!block) return -1;
    SeekPcmDecoder(decoder, 0);
    int64_t delivered;
    // Direct PCM with no down-mix is read from the stream in one call, bypassing the output
    // buffer.
    if (decoder->method == kPcmMethodWave && !decoder->wave.staging && !decoder->downmix.channels) {
        // Straight from the stream, from the first sample whatever was read before.
        const STREAM_SOURCE& source = decoder->source;
        delivered = SeekStream(source, decoder->dataPosition, 0)
                        ? source.ops.ReadStream(block, 1, size_t(total), source.handle)
                        : 0;
    } else {
        delivered = DecodePcm(decoder, block, uint32_t(total));
    }
    *format = decoder->outputFormat;
    *pcm = block;
    // Whole frames only: a source cut inside a frame ends before it.
    uint32_t bytes = uint32_t(std::max<int64_t>(delivered, 0));
    *size = bytes - bytes % std::max<uint32_t>(decoder->outputFormat.blockAlign, 1);
    return 0;
}

// Fails when not open; otherwise the reader's resources and the output buffer are freed and the
// record zeroed, which clears the open flag.
int ClosePcmDecoder(PCM_DECODER* decoder) {
    if (!decoder->open) return -1;
    CloseReader(decoder);
    FreeMemory(decoder->outputBuffer);
    *decoder = {};
    return 0;
}

// RIFF header, "WAVEfmt ", the format body, "data" and the PCM: 28 bytes around the two blocks. A
// format of 18 bytes and 1000 PCM bytes give 1046 bytes, a RIFF size of 1038, the "data" id at
// byte 38 and the PCM at byte 46.
int BuildWaveImage(const void* format, uint32_t formatSize, const void* pcm, uint32_t pcmSize, void** image,
                   uint32_t* imageSize) {
    // Added in 64 bits, so a total above 32 bits is refused and not wrapped.
    uint64_t total = uint64_t(formatSize) + pcmSize + 28;
    uint8_t* bytes = total <= UINT32_MAX ? AllocateBlock(size_t(total), __LINE__) : nullptr;
    if (!bytes) {
        // The failure is written to the log before returning -1.
        AddLogText("仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    memcpy(bytes, "RIFF", 4);
    WriteLe32(bytes + 4, uint32_t(total - 8));
    memcpy(bytes + 8, "WAVEfmt ", 8);
    WriteLe32(bytes + 16, formatSize);
    memcpy(bytes + 20, format, formatSize);
    memcpy(bytes + 20 + formatSize, "data", 4);
    WriteLe32(bytes + 24 + formatSize, pcmSize);
    // With no PCM bytes nothing is copied, so pcm is not read then.
    if (pcmSize) memcpy(bytes + 28 + formatSize, pcm, pcmSize);
    *image = bytes;
    *imageSize = uint32_t(total);
    return 0;
}

}  // namespace Velkor
