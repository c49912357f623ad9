// The bytes of a fuzzed program read as the arguments of its calls: every
// read past the end gives 0, so any input is a whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace FuzzHarness {

class ProgramInput {
public:
    ProgramInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return next_ >= size_; }
    size_t Offset() const { return next_; }
    uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
    int Word() { return Byte() | Byte() << 8; }
    bool Flag() { return Byte() & 1; }
    // low ... high from one byte (high - low below 256).
    int Range(int low, int high) { return low + Byte() % (high - low + 1); }
    // A coordinate mostly on a 640 x 480 screen, now and then well outside it.
    int Coordinate() {
        uint8_t b = Byte();
        return b < 250 ? b * 3 - 32 : (b - 252) * 5000;
    }
    // A size of a few pixels to a screen, now and then 0 or negative.
    int Extent() {
        uint8_t b = Byte();
        return b < 248 ? b * 2 + 1 : (b - 250) * 3;
    }
    // 0-255 and, now and then, a value out of that range.
    int Level() {
        uint8_t b = Byte();
        return b == 254 ? -20 : b == 253 ? 300 : b;
    }
    // A short text of the program's own bytes, without its terminator.
    std::string Text() {
        std::string text;
        for (int length = Byte() % 24; length > 0 && !AtEnd(); --length) {
            char c = char(Byte());
            if (c) text += c;
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

}  // namespace FuzzHarness
