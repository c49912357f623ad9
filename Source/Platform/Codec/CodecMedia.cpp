// The media decoder: libsndfile reads the whole file through the caller's
// byte source and gives 16-bit samples.
#include <sndfile.h>

#include <cstring>
#include <limits>
#include <vector>

#include "Platform/Codec/Codec.h"
#include "Platform/Codec/CodecDrivers.h"

namespace Platform {
namespace {

// The caller's sizes are 32-bit signed.
constexpr size_t kLargestBlock = std::numeric_limits<int32_t>::max();
// Frames requested per sf_readf_short call. Each pass grows the sample vector by this many frames
// times the channel count, then trims it back to what was really read.
constexpr sf_count_t kFramesPerRead = 4096;

const MediaSource& Source(void* context) { return *static_cast<const MediaSource*>(context); }

sf_count_t Length(void* context) { return Source(context).length(Source(context).context); }

// Maps the stdio whence values to the source's origins 0, 1 and 2. Answers with the position tell
// reports afterwards, or -1 when the source's seek returns non-zero.
sf_count_t Seek(sf_count_t offset, int whence, void* context) {
    int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    if (Source(context).seek(Source(context).context, offset, origin) != 0) return -1;
    return Source(context).tell(Source(context).context);
}

// A negative count from the source is passed on as 0, which libsndfile takes as no more data.
sf_count_t Read(void* buffer, sf_count_t count, void* context) {
    int64_t read = Source(context).read(Source(context).context, buffer, count);
    return read < 0 ? 0 : read;
}

sf_count_t Tell(void* context) { return Source(context).tell(Source(context).context); }

// Reads until libsndfile returns no frames, trimming after each pass. For example, stereo grows by
// 8192 shorts; if 100 frames come back, it is trimmed to the previous size plus 200. Returns false
// as soon as the byte size passes kLargestBlock.
bool ReadAllSamples(SNDFILE* file, int channels, std::vector<int16_t>* samples) {
    for (;;) {
        size_t filled = samples->size();
        samples->resize(filled + size_t(kFramesPerRead) * channels);
        sf_count_t frames = sf_readf_short(file, samples->data() + filled, kFramesPerRead);
        samples->resize(filled + size_t(frames > 0 ? frames : 0) * channels);
        if (samples->size() * 2 > kLargestBlock) return false;
        if (frames <= 0) return true;
    }
}

// An Ogg stream whose first page names Vorbis. The library reads Vorbis
// itself; what it refused is damaged, and the media library keeps memory of
// a damaged Vorbis header for good.
bool IsOggVorbis(const MediaSource* source) {
    uint8_t head[64] = {};
    int64_t read = source->read(source->context, head, sizeof head);
    // The source is rewound whatever was read, so libsndfile later opens it from position 0.
    source->seek(source->context, 0, 0);
    if (read < 4 || memcmp(head, "OggS", 4) != 0) return false;
    for (int64_t at = 4; at + 7 <= read; ++at)
        if (memcmp(head + at, "\x01vorbis", 7) == 0) return true;
    return false;
}

}  // namespace

bool DecodeMediaToPcm(const MediaSource* source, MediaAllocate allocate, void* allocateContext,
                      DecodedMedia* decoded) {
    if (!source || !source->read || !source->seek || !source->tell || !source->length || !allocate || !decoded)
        return false;
    // Ogg Vorbis is refused here, before libsndfile is ever opened on it.
    if (source->seek(source->context, 0, 0) != 0 || IsOggVorbis(source)) return false;
    SF_VIRTUAL_IO io{Length, Seek, Read, nullptr, Tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, const_cast<MediaSource*>(source));
    if (!file) return false;
    WaveFormat format;
    std::vector<int16_t> samples;
    bool ok = info.channels > 0 && info.channels <= 0xFFFF && info.samplerate > 0 &&
              CodecDrivers::MakePcmFormat(uint16_t(info.channels), uint32_t(info.samplerate), 16, &format) &&
              ReadAllSamples(file, info.channels, &samples);
    // The file is closed on every path, before the result is checked.
    sf_close(file);
    if (!ok) return false;

    size_t size = samples.size() * 2;
    void* block = allocate(allocateContext, size);
    // A zero-length result is accepted even when allocate returns null. DecodedMedia then holds a
    // null block and size 0.
    if (!block && size) return false;
    if (size) memcpy(block, samples.data(), size);
    *decoded = DecodedMedia{format, block, size};
    return true;
}

}  // namespace Platform
