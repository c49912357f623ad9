// Small pictures written by tests: 24-bit BMP and RGBA PNG files of a
// pattern given as a function of the pixel position.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace TestPictures {

struct Rgba {
    uint8_t r, g, b, a;
};
using Pattern = std::function<Rgba(int x, int y)>;

// Never black, so that the default transparent colour leaves it alone.
inline Pattern ColourPattern(int seed) {
    // With seed 0 the pixel at (0, 0) is {1, 1, 1, 255}; red and green stay in 1 to 200 and blue
    // in 1 to 250.
    return [seed](int x, int y) {
        return Rgba{uint8_t(1 + (x + seed) % 200), uint8_t(1 + (y * 3 + seed) % 200),
                    uint8_t(1 + (x * 7 + y * 5 + seed) % 250), 255};
    };
}

// Packs alpha into the top byte, then red, green and blue: {1, 2, 3, 4} gives 0x04010203.
inline uint32_t Argb(const Rgba& c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
inline uint32_t Opaque(const Rgba& c) { return Argb({c.r, c.g, c.b, 255}); }

// Writes value little-endian into count bytes that must already exist in the vector.
inline void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

inline std::vector<uint8_t> BmpBytes(int width, int height, const Pattern& pixel) {
    // Rows are padded to a multiple of 4 bytes: width 5 takes 15 bytes and gets a stride of 18.
    int stride = (width * 3 + 3) / 4 * 4;
    // 14 bytes of file header and 40 of info header come before the rows.
    std::vector<uint8_t> bytes(54 + size_t(stride) * size_t(height));
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put(bytes, 2, uint32_t(bytes.size()), 4);
    Put(bytes, 10, 54, 4);
    Put(bytes, 14, 40, 4);
    Put(bytes, 18, uint32_t(width), 4);
    Put(bytes, 22, uint32_t(height), 4);
    Put(bytes, 26, 1, 2);
    Put(bytes, 28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba c = pixel(x, y);
            // A positive height stores rows bottom up, so pattern row 0 goes last; each pixel is
            // written blue, green, red.
            size_t at = 54 + size_t(height - 1 - y) * size_t(stride) + size_t(x) * 3;
            bytes[at] = c.b;
            bytes[at + 1] = c.g;
            bytes[at + 2] = c.r;
        }
    return bytes;
}

inline uint32_t Crc32(const uint8_t* data, size_t size) {
    // The reflected CRC-32 that PNG chunks carry, computed one bit at a time.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones only when the low bit is set, so only then is the polynomial
        // XORed in.
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

inline void AppendBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

inline void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    // The length counts only the data, while the CRC covers the four type bytes and the data.
    AppendBigEndian(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    AppendBigEndian(png, Crc32(body.data(), body.size()));
}

// An RGBA PNG whose image data is stored, not compressed.
inline std::vector<uint8_t> PngBytes(int width, int height, const Pattern& pixel) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        // Each row starts with filter type 0, so the bytes follow unfiltered: a 2 by 1 image gives
        // 1 + 8 = 9 raw bytes.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            Rgba c = pixel(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    }
    // zlib header, then one final stored block: LEN and its ones' complement NLEN, low byte first,
    // so 9 bytes give 09 00 F6 FF.
    std::vector<uint8_t> zlib{0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8),
                              uint8_t(~raw.size()), uint8_t(~raw.size() >> 8)};
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    // Adler-32 of the uncompressed bytes, written big-endian after the block as zlib requires.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBigEndian(zlib, b << 16 | a);
    std::vector<uint8_t> header;
    AppendBigEndian(header, uint32_t(width));
    AppendBigEndian(header, uint32_t(height));
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", zlib);
    AppendChunk(png, "IEND", {});
    return png;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace TestPictures
