// What the conversion streams (CodecStream.cpp) need of a driver: the PCM
// format it decodes a source to, and a converter that keeps its state
// between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Codec/Codec.h"

namespace Platform::CodecDrivers {

// A format block and the bytes it really occupies. extra() is the part after
// the common head that both the block's extraSize and its memory cover.
class SourceFormat {
public:
    SourceFormat(const WaveFormat& head, std::span<const uint8_t> extra) : head_(head), extra_(extra) {}
    const WaveFormat& head() const { return head_; }
    std::span<const uint8_t> extra() const { return extra_; }
    uint16_t ReadExtra16(size_t offset) const {
        return uint16_t(extra_[offset] | extra_[offset + 1] << 8);
    }

private:
    WaveFormat head_;
    std::span<const uint8_t> extra_;
};

// Where a conversion writes: the caller's destination, and past its end a
// spill buffer that the stream hands out on the next call.
class OutputSink {
public:
    OutputSink(uint8_t* destination, size_t room, std::vector<uint8_t>* spill)
        : destination_(destination), room_(room), spill_(spill) {}

    bool Full() const { return written_ >= room_; }
    size_t Room() const { return written_ < room_ ? room_ - written_ : 0; }
    size_t Written() const { return written_ < room_ ? written_ : room_; }

    // Room for up to size bytes of output; Commit with the bytes really
    // written must follow before the next Reserve.
    uint8_t* Reserve(size_t size) {
        reservedScratch_ = written_ + size > room_;
        if (!reservedScratch_) return destination_ + written_;
        scratch_.resize(size);
        return scratch_.data();
    }
    void Commit(size_t size) {
        if (reservedScratch_) {
            size_t fits = written_ < room_ ? room_ - written_ : 0;
            if (fits > size) fits = size;
            if (fits) memcpy(destination_ + written_, scratch_.data(), fits);
            spill_->insert(spill_->end(), scratch_.begin() + fits, scratch_.begin() + size);
        }
        written_ += size;
    }
    void Write(const void* data, size_t size) {
        memcpy(Reserve(size), data, size);
        Commit(size);
    }

private:
    uint8_t* destination_;
    size_t room_;
    size_t written_ = 0;
    std::vector<uint8_t>* spill_;
    std::vector<uint8_t> scratch_;
    bool reservedScratch_ = false;
};

struct ConvertResult {
    size_t consumed = 0;   // source bytes taken
    bool damaged = false;  // stopped before a block that cannot be decoded
};

class Driver {
public:
    virtual ~Driver() = default;
    // Takes source blocks while the sink is not full. Whole blocks only.
    virtual ConvertResult Convert(std::span<const uint8_t> source, OutputSink& sink) = 0;
    // Forgets all input: the next source is the start of a stream.
    virtual void Reset() {}
    // Destination bytes for source bytes, and the source bytes whose output
    // fits in a destination; 0 when not even one block fits.
    virtual uint64_t DestinationSizeFor(uint64_t sourceBytes) const = 0;
    virtual uint64_t SourceSizeFor(uint64_t destinationBytes) const = 0;
};

// A family of formats one driver decodes.
struct Family {
    // The natural PCM format of the source, or false when the source is not
    // this family's or is malformed.
    bool (*suggest)(const SourceFormat& source, WaveFormat* destination);
    // Whether 8-bit output is offered besides 16-bit.
    bool eightBitOutput;
    // A driver for a source the family accepted and a destination that
    // matches its channels and rate; null when it cannot be made.
    std::unique_ptr<Driver> (*create)(const SourceFormat& source, const WaveFormat& destination);
};

extern const Family kLinearFamily;    // PCM, IEEE float, extensible, A-law, mu-law
extern const Family kImaAdpcmFamily;
extern const Family kMsAdpcmFamily;
extern const Family kMpegFamily;

// The PCM format of channels and rate at the given depth; false when its
// sizes do not fit the format's fields.
bool MakePcmFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample,
                   WaveFormat* format);

// Size helpers for drivers whose blocks each give a fixed number of frames.
uint64_t BlocksToDestination(uint64_t sourceBytes, uint32_t blockBytes, uint64_t outputBytesPerBlock);
uint64_t DestinationToBlocks(uint64_t destinationBytes, uint32_t blockBytes, uint64_t outputBytesPerBlock);

}  // namespace Platform::CodecDrivers
