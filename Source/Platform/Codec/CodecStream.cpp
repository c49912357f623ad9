// Conversion streams: the calls the library makes, checked and handed to the
// driver of the source format. A stream keeps the output a block left over
// and hands it out first on the next conversion.
#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <set>

#include "Platform/Codec/Codec.h"
#include "Platform/Codec/CodecDrivers.h"
#include "Platform/Testing.h"

namespace Platform {

using namespace CodecDrivers;

// Per-stream state shared by the calls below. The driver keeps its own decoding state. spill holds
// output that did not fit, and spillRead is the next byte of it to hand out. preparedHeaders
// counts headers prepared and not yet unprepared, and close refuses while it is above zero.
struct CodecStream {
    std::unique_ptr<Driver> driver;
    std::vector<uint8_t> spill;  // output not yet handed out
    size_t spillRead = 0;
    size_t heldBack = 0;  // source bytes taken but not yet reported as used
    int preparedHeaders = 0;
};

namespace {

// Searched in this order: the first family whose suggest accepts the source decides both the
// natural format and the driver.
const Family* const kFamilies[] = {&kLinearFamily, &kImaAdpcmFamily, &kMsAdpcmFamily, &kMpegFamily};

// MS ADPCM with 256 coefficient pairs is the largest block a driver takes.
constexpr uint32_t kLargestFormatSize = sizeof(WaveFormat) + 4 + 4 * 256;

constexpr uint32_t kSuggestFlags = kSuggestFormatTag | kSuggestChannels | kSuggestSamplesPerSecond |
                                   kSuggestBitsPerSample;
constexpr uint32_t kOpenFlags = kOpenQuery | kOpenAsync | kOpenNonRealtime;
constexpr uint32_t kConvertFlags = kConvertBlockAlign | kConvertStart | kConvertEnd;

// Every open stream pointer, guarded by the mutex. Each entry point checks membership first, so a
// closed or unknown pointer gets kCodecInvalidHandle instead of being used.
struct OpenStreams {
    std::mutex mutex;
    std::set<const CodecStream*> streams;
};
OpenStreams openStreams;

bool IsOpen(const CodecStream* stream) {
    std::lock_guard lock(openStreams.mutex);
    return openStreams.streams.count(stream) != 0;
}

// The caller's block as a head and the extra bytes both its extraSize and
// its memory cover. A 16-byte block has no extraSize field.
bool ReadSourceFormat(const WaveFormat* block, uint32_t size, std::vector<uint8_t>* copy) {
    // The copy is always at least a full head, padded with zeros, so a 16-byte block reads
    // extraSize as 0. Bytes 16 and 17 are the declared extraSize. Only as many extra bytes as are
    // both declared and present are kept: if 32 are declared but 10 follow the head, 10 are kept.
    if (!block || size < 16) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    copy->assign(sizeof(WaveFormat), 0);
    memcpy(copy->data(), bytes, std::min<size_t>(size, sizeof(WaveFormat)));
    if (size > sizeof(WaveFormat)) {
        size_t extra = std::min<size_t>(size - sizeof(WaveFormat), (*copy)[16] | (*copy)[17] << 8);
        copy->insert(copy->end(), bytes + sizeof(WaveFormat), bytes + sizeof(WaveFormat) + extra);
    }
    return true;
}

SourceFormat ViewSourceFormat(const std::vector<uint8_t>& copy) {
    WaveFormat head;
    memcpy(&head, copy.data(), sizeof head);
    auto extra = std::span(copy).subspan(sizeof(WaveFormat));
    // extraSize is rewritten to the number of extra bytes actually kept, so drivers see a head
    // that agrees with extra().
    head.extraSize = uint16_t(extra.size());
    return SourceFormat(head, extra);
}

const Family* FindFamily(const SourceFormat& source, WaveFormat* natural) {
    for (const Family* family : kFamilies)
        if (family->suggest(source, natural)) return family;
    return nullptr;
}

// 16-bit output is always offered; 8-bit only when the family's flag allows it.
bool OffersDepth(const Family& family, uint16_t bits) {
    return bits == 16 || (bits == 8 && family.eightBitOutput);
}

// The destination must be PCM at the natural channel count and rate, at an offered depth. Its
// blockAlign must be exact: stereo 16-bit needs 4.
bool MatchesSource(const Family& family, const WaveFormat& natural, const WaveFormat& destination) {
    return destination.formatTag == kWaveFormatPcm && destination.channels == natural.channels &&
           destination.samplesPerSecond == natural.samplesPerSecond &&
           OffersDepth(family, destination.bitsPerSample) &&
           destination.blockAlign == destination.channels * destination.bitsPerSample / 8;
}

// Copies as much spill as fits into the caller's room. Once the spill is fully read, it is emptied
// and the read position returns to 0, so it does not grow from one call to the next.
size_t HandOutSpill(CodecStream& stream, uint8_t* destination, size_t room) {
    size_t count = std::min(room, stream.spill.size() - stream.spillRead);
    if (count) memcpy(destination, stream.spill.data() + stream.spillRead, count);
    stream.spillRead += count;
    if (stream.spillRead == stream.spill.size()) {
        stream.spill.clear();
        stream.spillRead = 0;
    }
    return count;
}

// Starting over drops the driver's state, any kept output and any held-back source byte.
void ResetStream(CodecStream& stream) {
    stream.driver->Reset();
    stream.spill.clear();
    stream.spillRead = 0;
    stream.heldBack = 0;
}

// The header as prepared for this stream, with its buffers unchanged.
uint32_t CheckPreparedHeader(const CodecStream* stream, const CodecStreamHeader* header) {
    // The header's pointers must match those saved when it was prepared, and its lengths may
    // shrink but never grow. Prepare and Unprepare use the same check.
    if (!header || header->structSize < sizeof(CodecStreamHeader)) return kCodecInvalidParameter;
    if (!(header->status & kHeaderPrepared) || header->preparedFor != stream) return kCodecUnprepared;
    if (header->source != header->preparedSource || header->destination != header->preparedDestination ||
        header->sourceLength > header->preparedSourceLength ||
        header->destinationLength > header->preparedDestinationLength)
        return kCodecUnprepared;
    return kCodecOk;
}

}  // namespace

namespace CodecDrivers {

bool MakePcmFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample, WaveFormat* format) {
    // blockAlign is computed in 32 bits before the range checks. Stereo 16-bit at 44100 gives
    // blockAlign 4 and averageBytesPerSecond 176400. Mono at 4 bits gives blockAlign 0 and is
    // refused.
    uint32_t blockAlign = uint32_t(channels) * bitsPerSample / 8;
    if (channels == 0 || samplesPerSecond == 0 || blockAlign == 0 || blockAlign > 0xFFFF ||
        uint64_t(blockAlign) * samplesPerSecond > std::numeric_limits<uint32_t>::max())
        return false;
    *format = WaveFormat{kWaveFormatPcm, channels, samplesPerSecond, blockAlign * samplesPerSecond,
                         uint16_t(blockAlign), bitsPerSample, 0};
    return true;
}

uint64_t BlocksToDestination(uint64_t sourceBytes, uint32_t blockBytes, uint64_t outputBytesPerBlock) {
    // Counts whole blocks only. 10 source bytes with 4-byte blocks and 2 output bytes per block
    // give 2 blocks, so 4 bytes.
    return sourceBytes / blockBytes * outputBytesPerBlock;
}

uint64_t DestinationToBlocks(uint64_t destinationBytes, uint32_t blockBytes, uint64_t outputBytesPerBlock) {
    // Rounds down to the whole blocks whose output fits. 7 destination bytes at 2 per block give 3
    // blocks, so 12 source bytes with 4-byte blocks.
    return destinationBytes / outputBytesPerBlock * blockBytes;
}

}  // namespace CodecDrivers

// The tag is written little-endian into the first two bytes; the other 14 come from kBase
// unchanged.
void MakeExtensibleSubFormat(uint16_t formatTag, uint8_t subFormat[16]) {
    static const uint8_t kBase[16] = {0,    0,    0,    0,    0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    memcpy(subFormat, kBase, 16);
    subFormat[0] = uint8_t(formatTag);
    subFormat[1] = uint8_t(formatTag >> 8);
}

uint32_t SuggestCodecFormat(CodecDriverHandle* driver, const WaveFormat* source, uint32_t sourceSize,
                            WaveFormat* destination, uint32_t destinationSize, uint32_t flags) {
    // Only a null driver handle is served.
    if (driver) return kCodecInvalidHandle;
    if (flags & ~kSuggestFlags) return kCodecInvalidFlag;
    std::vector<uint8_t> copy;
    if (!destination || destinationSize < sizeof(WaveFormat) || !ReadSourceFormat(source, sourceSize, &copy))
        return kCodecInvalidParameter;
    WaveFormat natural;
    const Family* family = FindFamily(ViewSourceFormat(copy), &natural);
    if (!family) return kCodecNotPossible;
    // The caller's wishes are copied before the destination is overwritten with the result.
    const WaveFormat wanted = *destination;
    if (((flags & kSuggestFormatTag) && wanted.formatTag != kWaveFormatPcm) ||
        ((flags & kSuggestChannels) && wanted.channels != natural.channels) ||
        ((flags & kSuggestSamplesPerSecond) && wanted.samplesPerSecond != natural.samplesPerSecond))
        return kCodecNotPossible;
    // Without the depth flag, the natural depth from the family's suggest is returned. With it,
    // the format is rebuilt at the requested depth.
    if (flags & kSuggestBitsPerSample) {
        if (!OffersDepth(*family, wanted.bitsPerSample) ||
            !MakePcmFormat(natural.channels, natural.samplesPerSecond, wanted.bitsPerSample, &natural))
            return kCodecNotPossible;
    }
    *destination = natural;
    return kCodecOk;
}

uint32_t OpenCodecStream(CodecStream** stream, CodecDriverHandle* driver, const WaveFormat* source,
                         uint32_t sourceSize, const WaveFormat* destination, const void* filter, uintptr_t,
                         uintptr_t, uint32_t flags) {
    if (driver) return kCodecInvalidHandle;
    if (flags & ~kOpenFlags) return kCodecInvalidFlag;
    // Asynchronous streams and filters are refused.
    if ((flags & kOpenAsync) || filter) return kCodecNotSupported;
    std::vector<uint8_t> copy;
    // A null stream pointer is allowed only for a query.
    if (!destination || (!stream && !(flags & kOpenQuery)) || !ReadSourceFormat(source, sourceSize, &copy))
        return kCodecInvalidParameter;
    SourceFormat format = ViewSourceFormat(copy);
    WaveFormat natural;
    const Family* family = FindFamily(format, &natural);
    if (!family || !MatchesSource(*family, natural, *destination)) return kCodecNotPossible;
    // Even a query builds the driver, to prove it can be made, then discards it.
    auto* created = new (std::nothrow) CodecStream;
    if (!created) return kCodecNoMemory;
    created->driver = family->create(format, *destination);
    if (!created->driver) {
        delete created;
        return kCodecNotPossible;
    }
    if (flags & kOpenQuery) {
        delete created;
        return kCodecOk;
    }
    {
        std::lock_guard lock(openStreams.mutex);
        // A stream is registered only once its driver exists, so a registered stream always has a
        // driver.
        openStreams.streams.insert(created);
    }
    *stream = created;
    return kCodecOk;
}

uint32_t CloseCodecStream(CodecStream* stream, uint32_t flags) {
    if (flags) return kCodecInvalidFlag;
    {
        std::lock_guard lock(openStreams.mutex);
        // The lookup, the busy check and the erase all happen under one lock, so two closes cannot
        // both delete the stream.
        if (!openStreams.streams.count(stream)) return kCodecInvalidHandle;
        if (stream->preparedHeaders > 0) return kCodecBusy;
        openStreams.streams.erase(stream);
    }
    delete stream;
    return kCodecOk;
}

uint32_t CodecStreamSize(CodecStream* stream, uint32_t input, uint32_t* output, uint32_t flags) {
    if (!IsOpen(stream)) return kCodecInvalidHandle;
    if (flags != kSizeOfSource && flags != kSizeOfDestination) return kCodecInvalidFlag;
    if (!output) return kCodecInvalidParameter;
    // kSizeOfSource means the input is a source size and the answer is a destination size; the
    // other flag asks the reverse.
    uint64_t size = flags == kSizeOfSource ? stream->driver->DestinationSizeFor(input)
                                           : stream->driver->SourceSizeFor(input);
    // Driver estimates beyond 32 bits are refused rather than cut short.
    if (size > std::numeric_limits<uint32_t>::max()) return kCodecNotPossible;
    *output = uint32_t(size);
    return kCodecOk;
}

uint32_t PrepareCodecHeader(CodecStream* stream, CodecStreamHeader* header, uint32_t flags) {
    if (!IsOpen(stream)) return kCodecInvalidHandle;
    if (flags) return kCodecInvalidFlag;
    if (!header || header->structSize < sizeof(CodecStreamHeader) || (!header->source && header->sourceLength) ||
        !header->destination || header->destinationLength == 0)
        return kCodecInvalidParameter;
    // A header that is already prepared is busy. Otherwise the whole status is replaced, and the
    // current buffers are saved for CheckPreparedHeader.
    if (header->status & kHeaderPrepared) return kCodecBusy;
    header->status = kHeaderPrepared;
    header->preparedFor = stream;
    header->preparedSource = header->source;
    header->preparedSourceLength = header->sourceLength;
    header->preparedDestination = header->destination;
    header->preparedDestinationLength = header->destinationLength;
    ++stream->preparedHeaders;
    return kCodecOk;
}

uint32_t UnprepareCodecHeader(CodecStream* stream, CodecStreamHeader* header, uint32_t flags) {
    if (!IsOpen(stream)) return kCodecInvalidHandle;
    if (flags) return kCodecInvalidFlag;
    // Any non-zero code from the check is returned as it is.
    if (uint32_t result = CheckPreparedHeader(stream, header)) return result;
    header->status &= ~kHeaderPrepared;
    header->preparedFor = nullptr;
    --stream->preparedHeaders;
    return kCodecOk;
}

uint32_t ConvertCodecStream(CodecStream* stream, CodecStreamHeader* header, uint32_t flags) {
    if (!IsOpen(stream)) return kCodecInvalidHandle;
    if (flags & ~kConvertFlags) return kCodecInvalidFlag;
    if (uint32_t result = CheckPreparedHeader(stream, header)) return result;
    if (flags & kConvertStart) ResetStream(*stream);
    header->status &= ~kHeaderDone;

    const bool end = flags & kConvertEnd;
    std::span<const uint8_t> source(header->source, header->sourceLength);
    // Held-back bytes were already fed to the driver on an earlier call. The caller sends them
    // again at the start of this source, so they are skipped, never converted twice.
    size_t skip = std::min(stream->heldBack, source.size());
    // Output kept from earlier calls is handed out before any new conversion.
    size_t produced = HandOutSpill(*stream, header->destination, header->destinationLength);
    bool spillEmpty = stream->spill.empty();
    size_t used = 0;
    // Held-back bytes count as used only once the spill is drained, or when the caller marks the
    // end.
    if (spillEmpty || end) {
        used = skip;
        stream->heldBack -= skip;
    }
    bool damaged = false;
    // The driver runs only when no earlier output is waiting, so spill is never added behind
    // unsent output.
    if (spillEmpty) {
        OutputSink sink(header->destination + produced, header->destinationLength - produced, &stream->spill);
        ConvertResult result = stream->driver->Convert(source.subspan(skip), sink);
        produced += sink.Written();
        used += result.consumed;
        damaged = result.damaged;
    }
    // Keep the caller coming back while output is still kept here.
    if (!end && !stream->spill.empty() && stream->heldBack == 0 && used > 0) {
        --used;
        stream->heldBack = 1;
    }
    // used never exceeds sourceLength, so it fits in 32 bits.
    header->sourceLengthUsed = uint32_t(used);
    header->destinationLengthUsed = uint32_t(produced);
    header->status |= kHeaderDone;
    return damaged ? kCodecDamaged : kCodecOk;
}

uint32_t CodecMetrics(void* object, uint32_t metric, void* value) {
    // kMetricMaxFormatSize is the only metric, asked with a null object. Its value is copied into
    // the caller's memory as a uint32_t.
    if (metric != kMetricMaxFormatSize) return kCodecNotSupported;
    if (object) return kCodecInvalidHandle;
    if (!value) return kCodecInvalidParameter;
    memcpy(value, &kLargestFormatSize, sizeof kLargestFormatSize);
    return kCodecOk;
}

namespace Testing {

// Counts registered streams under the same lock the entry points use.
int OpenCodecStreamCount() {
    std::lock_guard lock(openStreams.mutex);
    return int(openStreams.streams.size());
}

}  // namespace Testing
}  // namespace Platform
