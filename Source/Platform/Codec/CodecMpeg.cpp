// The MPEG audio layer III driver over libmpg123 in feed mode. Every frame
// decodes to its full count of samples: no gapless trimming, and an info
// frame at the start decodes as the silent frame it is, so the output length
// is the frame count times the samples per frame, as a caller that counts
// frames expects.
#include <mpg123.h>

#include <algorithm>
#include <mutex>

#include "Platform/Codec/CodecDrivers.h"

namespace Platform::CodecDrivers {
namespace {

const uint32_t kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Input is fed in pieces this large, so that little output overshoots the
// destination.
constexpr size_t kFeedPiece = 4096;

uint32_t SamplesPerFrame(uint32_t samplesPerSecond) { return samplesPerSecond >= 32000 ? 1152 : 576; }

void InitializeLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class MpegDriver : public Driver {
public:
    MpegDriver(mpg123_handle* handle, const WaveFormat& source, uint16_t frameBytes, uint16_t outputBlockAlign)
        : handle_(handle),
          samplesPerSecond_(source.samplesPerSecond),
          averageBytesPerSecond_(source.averageBytesPerSecond),
          frameBytes_(frameBytes),
          outputBytesPerFrame_(uint64_t(SamplesPerFrame(source.samplesPerSecond)) * outputBlockAlign) {}
    ~MpegDriver() override { mpg123_delete(handle_); }

    bool Open() { return mpg123_open_feed(handle_) == MPG123_OK; }

    ConvertResult Convert(std::span<const uint8_t> source, OutputSink& sink) override {
        ConvertResult result;
        if (failed_) {
            result.damaged = true;
            return result;
        }
        while (result.consumed < source.size() && !sink.Full()) {
            size_t piece = std::min(source.size() - result.consumed, kFeedPiece);
            if (mpg123_feed(handle_, source.data() + result.consumed, piece) != MPG123_OK) {
                failed_ = true;
                break;
            }
            result.consumed += piece;
            if (!Drain(sink)) break;
        }
        result.damaged = failed_;
        return result;
    }

    void Reset() override {
        mpg123_close(handle_);
        failed_ = !Open();
    }

    // Frames come from the average byte rate, or from the frame size when
    // the format gives no rate. Variable bit rates make this an estimate.
    uint64_t DestinationSizeFor(uint64_t sourceBytes) const override {
        uint64_t perFrame = SourceBytesPerFrameTimesRate();
        if (perFrame == 0) return 0;
        uint64_t frames = (sourceBytes * samplesPerSecond_ + perFrame - 1) / perFrame;
        return frames * outputBytesPerFrame_;
    }
    uint64_t SourceSizeFor(uint64_t destinationBytes) const override {
        return destinationBytes / outputBytesPerFrame_ * SourceBytesPerFrameTimesRate() / samplesPerSecond_;
    }

private:
    uint64_t SourceBytesPerFrameTimesRate() const {
        uint64_t samples = SamplesPerFrame(samplesPerSecond_);
        if (averageBytesPerSecond_) return averageBytesPerSecond_ * samples;
        return uint64_t(frameBytes_) * samplesPerSecond_;
    }

    // Decodes every frame the input fed so far completes; false when the
    // decoder gives up on the data.
    bool Drain(OutputSink& sink) {
        for (;;) {
            off_t frame;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            int status = mpg123_decode_frame(handle_, &frame, &audio, &bytes);
            if (bytes) sink.Write(audio, bytes);
            if (status == MPG123_NEED_MORE) return true;
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
                failed_ = true;
                return false;
            }
        }
    }

    mpg123_handle* handle_;
    uint32_t samplesPerSecond_;
    uint32_t averageBytesPerSecond_;
    uint16_t frameBytes_;
    uint64_t outputBytesPerFrame_;
    bool failed_ = false;
};

bool SuggestMpeg(const SourceFormat& source, WaveFormat* destination) {
    const WaveFormat& head = source.head();
    return head.formatTag == kWaveFormatMpegLayer3 && (head.channels == 1 || head.channels == 2) &&
           std::find(std::begin(kMpegRates), std::end(kMpegRates), head.samplesPerSecond) != std::end(kMpegRates) &&
           MakePcmFormat(head.channels, head.samplesPerSecond, 16, destination);
}

// Only 16-bit output at the source's rate and channel count is allowed, so
// the decoder converts a stream that changes them midway.
mpg123_handle* NewHandle(const WaveFormat& head) {
    InitializeLibrary();
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle) return nullptr;
    long flags = 0;
    double unused;
    bool ready = mpg123_getparam(handle, MPG123_FLAGS, &flags, &unused) == MPG123_OK;
    flags = (flags & ~long(MPG123_GAPLESS)) | MPG123_QUIET | MPG123_IGNORE_INFOFRAME;
    ready = ready && mpg123_param(handle, MPG123_FLAGS, flags, 0) == MPG123_OK &&
            mpg123_format_none(handle) == MPG123_OK &&
            mpg123_format(handle, long(head.samplesPerSecond), head.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ready) {
        mpg123_delete(handle);
        return nullptr;
    }
    return handle;
}

std::unique_ptr<Driver> CreateMpeg(const SourceFormat& source, const WaveFormat& destination) {
    mpg123_handle* handle = NewHandle(source.head());
    if (!handle) return nullptr;
    // The frame size of the layer III format block, when it has one.
    uint16_t frameBytes = source.extra().size() >= 8 ? source.ReadExtra16(6) : 0;
    auto driver = std::make_unique<MpegDriver>(handle, source.head(), frameBytes, destination.blockAlign);
    if (!driver->Open()) return nullptr;
    return driver;
}

}  // namespace

const Family kMpegFamily{SuggestMpeg, false, CreateMpeg};

}  // namespace Platform::CodecDrivers
