// BMP files. Palette images (plain or run-length coded), 24-bit and 32-bit
// rows are kept as stored; 1- and 2-bit, 16-bit and bit-field images are
// converted to 24-bit here.
#include "Library/Main/VkImageBmp.h"

#include <cstring>

#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

// Used as the source name passed to the allocation calls of this file.
constexpr const char* kSource = "Source\\Library\\Main\\VkBaseImage";
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
// 2^28 is the largest side accepted for width and for height in either sign.
constexpr int32_t kMaxSide = 1 << 28;

struct BMP_HEADER {
    uint32_t pixelOffset;
    uint32_t headerSize;
    int32_t width, height;  // a negative height stores rows top to bottom
    int bitCount;
    uint32_t compression;
    uint32_t coloursUsed;
    uint32_t masks[3];
    uint8_t colourTable[256 * 4];  // blue, green, red, reserved
};

struct BMP_DATA {
    const uint8_t* bytes;
    int64_t size;
};

// A negative height means the rows are stored top to bottom, so the row count is its absolute
// value.
int Rows(const BMP_HEADER& header) { return header.height < 0 ? -header.height : header.height; }

int64_t FileStride(const BMP_HEADER& header) {
    // Each file row is padded to 4 bytes. For example, width 5 at 4 bits gives (20+7)/8 = 3,
    // rounded up to 4; width 3 at 24 bits gives 9, rounded up to 12.
    return ((int64_t(header.width) * header.bitCount + 7) / 8 + 3) & ~int64_t(3);
}

// The colour table after the information header: as many entries as the
// header says are used (all 2^bits when it says 0), the rest black.
bool ReadColourTable(const STREAM_SOURCE& source, BMP_HEADER* header) {
    // For example, 1-bit images have 2 entries. A used count of 0, or one that is not smaller than
    // 2^bits, keeps all of them.
    int entries = 1 << header->bitCount;
    if (header->coloursUsed > 0 && header->coloursUsed < uint32_t(entries)) entries = int(header->coloursUsed);
    // The table starts right after the information header, whatever that header's size, so the
    // reader seeks there instead of assuming 40 bytes.
    if (!SeekStream(source, kFileHeaderSize + int64_t(header->headerSize), 0)) return false;
    return ReadStreamBytes(source, header->colourTable, size_t(entries) * 4);
}

bool ReadHeader(const STREAM_SOURCE& source, BMP_HEADER* header) {
    uint8_t fileHeader[kFileHeaderSize];
    if (!ReadStreamBytes(source, fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return false;
    header->pixelOffset = ReadLe32(fileHeader + 10);
    // Four bytes past the 40-byte header are read, so that the first bit-field mask is already at
    // hand for compression 3.
    uint8_t info[kInfoHeaderSize + 4];
    if (!ReadStreamBytes(source, info, sizeof info)) return false;
    header->headerSize = ReadLe32(info);
    header->width = int32_t(ReadLe32(info + 4));
    header->height = int32_t(ReadLe32(info + 8));
    header->bitCount = int(ReadLe16(info + 14));
    header->compression = ReadLe32(info + 16);
    header->coloursUsed = ReadLe32(info + 32);
    int bits = header->bitCount;
    // Widths and heights out of range, a zero height, too many pixels and unknown bit depths are
    // all refused here, before anything is allocated.
    if (header->headerSize < kInfoHeaderSize || header->width <= 0 || header->width > kMaxSide ||
        header->height == 0 || header->height < -kMaxSide || header->height > kMaxSide ||
        !FitsPixelCap(header->width, Rows(*header)) ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    // Images of 8 bits or fewer need only their colour table. Their compression mode is checked
    // later, in DecodePixels.
    if (header->bitCount <= 8) return ReadColourTable(source, header);
    if (header->compression == 3) {
        header->masks[0] = ReadLe32(info + kInfoHeaderSize);
        uint8_t more[8];
        if (!ReadStreamBytes(source, more, sizeof more)) return false;
        // The green and blue masks follow the red one in the file.
        header->masks[1] = ReadLe32(more);
        header->masks[2] = ReadLe32(more + 4);
    }
    return true;
}

void SetPalette(PIXEL_IMAGE* image, const BMP_HEADER& header, int entries) {
    // The file's blue, green, red order is copied unchanged, and each entry's fourth byte is then
    // cleared to 0.
    MakePalettedFormat(&image->format);
    memcpy(image->format.palette, header.colourTable, size_t(entries) * 4);
    for (int i = 0; i < entries; ++i) image->format.palette[4 * i + 3] = 0;
}

// ---- Run-length coded rows ---------------------------------------------------------

struct RLE_WRITER {
    // With null pixels, Put only advances x, which lets the same decoder measure a stream without
    // writing it.
    uint8_t* pixels;
    int pitch, width, rows;
    int x, y, step;

    void Put(uint8_t index) {
        // Writes outside the picture are dropped, but x still advances.
        if (pixels && x < width && y >= 0 && y < rows) pixels[int64_t(y) * pitch + x] = index;
        ++x;
    }
    // The last row in writing order is full, or writing has left the picture.
    bool PastTheEnd() const {
        // Bottom-up files, with step -1, finish on row 0; top-down files finish on the last row.
        int lastRow = step < 0 ? 0 : rows - 1;
        return y < 0 || y >= rows || (y == lastRow && x >= width);
    }
};

// Decodes the codes into the writer (only walks them when it has no
// pixels); true when the stream reaches the end of the picture, by its
// end-of-bitmap code or by coding it to its last row.
bool DecodeRle(const BMP_DATA& data, bool fourBit, RLE_WRITER* out) {
    int64_t at = 0;
    // Every code takes at least two bytes, so one stray trailing byte is ignored.
    while (at + 1 < data.size) {
        int count = data.bytes[at], value = data.bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count && out->x < out->width; ++i)
                out->Put(fourBit ? uint8_t(i % 2 ? value & 0xF : value >> 4) : uint8_t(value));
            continue;
        }
        if (value == 0) {  // end of line
            out->x = 0;
            out->y += out->step;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            // A delta whose two offset bytes are missing counts as a stream that stops short.
            if (at + 1 >= data.size) return false;
            out->x += data.bytes[at];
            out->y += data.bytes[at + 1] * out->step;
            at += 2;
        } else {  // literal pixels, padded to an even number of bytes
            // Literal data is padded to an even byte count. For example, 3 pixels take 4 bytes at
            // 8 bits, while at 4 bits they take 2 bytes, already even.
            int64_t bytes = fourBit ? (value + 1) / 2 : value;
            for (int i = 0; i < value && at + (fourBit ? i / 2 : i) < data.size; ++i) {
                uint8_t byte = data.bytes[at + (fourBit ? i / 2 : i)];
                out->Put(fourBit ? uint8_t(i % 2 ? byte & 0xF : byte >> 4) : byte);
            }
            at += (bytes + 1) & ~int64_t(1);
        }
        // A run past the row is cut; a move past the first or last row ends
        // the picture, as nothing more can be written.
        if (out->x > out->width) out->x = out->width;
        if (out->y < 0 || out->y >= out->rows) return true;
    }
    return out->PastTheEnd();
}

int ReadRunLength(const BMP_HEADER& header, const BMP_DATA& data, bool fourBit, PIXEL_IMAGE* image) {
    // Each row holds one index per pixel, rounded up to 4 bytes: width 5 gives a pitch of 8.
    int pitch = (header.width + 3) & ~3;
    int rows = Rows(header);
    RLE_WRITER writer{nullptr, pitch, header.width, rows, 0, header.height > 0 ? rows - 1 : 0,
                      header.height > 0 ? -1 : 1};
    // A stream that stops short of the picture's end is refused before its
    // block is taken: a few bytes must not claim a gigabyte.
    RLE_WRITER walk = writer;
    // This first pass writes nothing; it only checks that the codes reach the end of the picture.
    if (!DecodeRle(data, fourBit, &walk)) return -1;
    writer.pixels = AllocatePixelBlock(int64_t(pitch) * rows, true, kSource, __LINE__);
    if (!writer.pixels) return -1;
    uint8_t* pixels = writer.pixels;
    // The second pass repeats the same walk, now writing into the block; its result is the same as
    // that of the first pass.
    DecodeRle(data, fourBit, &writer);
    SetPalette(image, header, fourBit ? 16 : 256);
    image->pitch = pitch;
    image->pixels = pixels;
    return 0;
}

// ---- Rows as stored ----------------------------------------------------------------------

bool HasStoredRows(const BMP_HEADER& header) {
    // Only uncompressed 8-, 24- and 32-bit rows are kept as stored.
    return header.compression == 0 && (header.bitCount == 8 || header.bitCount == 24 || header.bitCount == 32);
}

// Rows kept as the file stores them are read straight into the picture.
int ReadStoredRows(const STREAM_SOURCE& source, const BMP_HEADER& header, int64_t dataSize, PIXEL_IMAGE* image) {
    int64_t stride = FileStride(header);
    int rows = Rows(header);
    // The rest of the file must hold every padded row before the block is taken.
    if (dataSize < stride * rows) return -1;
    uint8_t* pixels = AllocatePixelBlock(stride * rows, false, kSource, __LINE__);
    if (!pixels) return -1;
    if (!ReadStreamBytes(source, pixels, size_t(stride * rows))) {
        FreeMemory(pixels);
        return -1;
    }
    // Bottom-up files are flipped so that the picture's rows run from the top. The pitch stays the
    // file's stride.
    if (header.height > 0) ReverseRows(pixels, int(stride), rows);
    if (header.bitCount == 8) SetPalette(image, header, 256);
    else if (header.bitCount == 24) MakeRgb24Format(&image->format);
    else MakeArgb8Format(&image->format);
    image->pitch = int(stride);
    image->pixels = pixels;
    return 0;
}

int ReadFourBitRows(const BMP_HEADER& header, const BMP_DATA& data, PIXEL_IMAGE* image) {
    int64_t stride = FileStride(header);
    int rows = Rows(header);
    if (data.size < stride * rows) return -1;
    int pitch = (header.width + 3) & ~3;
    uint8_t* pixels = AllocatePixelBlock(int64_t(pitch) * rows, true, kSource, __LINE__);
    if (!pixels) return -1;
    for (int row = 0; row < rows; ++row) {
        // For a bottom-up file, picture row 0 comes from the last stored row.
        const uint8_t* in = data.bytes + stride * (header.height > 0 ? rows - 1 - row : row);
        uint8_t* out = pixels + int64_t(row) * pitch;
        // Each pixel is spread to one byte, high nibble first.
        for (int x = 0; x < header.width; ++x) out[x] = x % 2 ? in[x / 2] & 0xF : in[x / 2] >> 4;
    }
    SetPalette(image, header, 16);
    image->pitch = pitch;
    image->pixels = pixels;
    return 0;
}

// ---- Variants converted to 24-bit ---------------------------------------------------------

struct MASK_CHANNEL {
    uint32_t mask;
    int shift, width;
};

MASK_CHANNEL ChannelOf(uint32_t mask) {
    // For example, the mask 0x3E0 gives a shift of 5 and a width of 5. A zero mask gives a width
    // of 0, which yields 0.
    MASK_CHANNEL channel{mask, 0, 0};
    if (!mask) return channel;
    while (!((mask >> channel.shift) & 1)) ++channel.shift;
    while (channel.shift + channel.width < 32 && ((mask >> (channel.shift + channel.width)) & 1)) ++channel.width;
    return channel;
}

uint8_t ChannelValue(uint32_t code, const MASK_CHANNEL& channel) {
    if (!channel.width) return 0;
    uint32_t value = (code & channel.mask) >> channel.shift;
    // Channels 8 bits or wider keep their top 8 bits.
    if (channel.width >= 8) return uint8_t(value >> (channel.width - 8));
    // Narrower channels are scaled to 0-255. For example, a 5-bit 16 gives 16*255/31 = 131, and 31
    // gives 255.
    return uint8_t(value * 255 / ((1u << channel.width) - 1));
}

bool CanConvert(const BMP_HEADER& header) {
    if (header.compression == 0) return header.bitCount <= 8 || header.bitCount == 16;
    return header.compression == 3 && (header.bitCount == 16 || header.bitCount == 32);
}

void ConvertRow(const BMP_HEADER& header, const uint8_t* in, uint8_t* out) {
    int bits = header.bitCount;
    // Uncompressed 16-bit pixels use 5 bits each for red, green and blue; compression 3 takes the
    // masks from the header.
    uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
    if (header.compression == 3) memcpy(masks, header.masks, sizeof masks);
    MASK_CHANNEL channels[3] = {ChannelOf(masks[0]), ChannelOf(masks[1]), ChannelOf(masks[2])};
    for (int x = 0; x < header.width; ++x, out += 3) {
        if (bits <= 8) {
            int64_t bit = int64_t(x) * bits;
            // Indices are packed from the top bit down. For example, at 2 bits, x=1 shifts by
            // 8-2-2 = 4 and keeps 2 bits.
            int index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            memcpy(out, header.colourTable + 4 * index, 3);
            continue;
        }
        uint32_t code = bits == 16 ? ReadLe16(in + 2 * x) : ReadLe32(in + 4 * x);
        // The output is written blue first, the same order as the colour table entries copied
        // above.
        out[0] = ChannelValue(code, channels[2]);
        out[1] = ChannelValue(code, channels[1]);
        out[2] = ChannelValue(code, channels[0]);
    }
}

int ReadConverted(const BMP_HEADER& header, const BMP_DATA& data, PIXEL_IMAGE* image) {
    // The 4- and 8-bit depths that reach this point are refused here, with a log line.
    if (!CanConvert(header) || header.bitCount == 4 || header.bitCount == 8) {
        AddLogText("ＤＩＢの作成に失敗しました3\n");
        return -1;
    }
    int64_t stride = FileStride(header);
    int rows = Rows(header);
    if (data.size < stride * rows) return -1;
    // Three bytes per pixel, rounded up to 4: width 5 gives 16.
    int64_t pitch = (int64_t(header.width) * 3 + 3) & ~int64_t(3);
    uint8_t* pixels = AllocatePixelBlock(pitch * rows, true, kSource, __LINE__);
    if (!pixels) {
        AddLogText("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    for (int row = 0; row < rows; ++row)
        ConvertRow(header, data.bytes + stride * (header.height > 0 ? rows - 1 - row : row), pixels + pitch * row);
    MakeRgb24Format(&image->format);
    image->pitch = int(pitch);
    image->pixels = pixels;
    return 0;
}

int DecodePixels(const BMP_HEADER& header, const BMP_DATA& data, PIXEL_IMAGE* image) {
    // Compression 1 marks 8-bit run-length data and compression 2 marks 4-bit data. Every other
    // case is converted to 24-bit or refused.
    if (header.compression == 1 && header.bitCount == 8) return ReadRunLength(header, data, false, image);
    if (header.compression == 2 && header.bitCount == 4) return ReadRunLength(header, data, true, image);
    if (header.compression == 0 && header.bitCount == 4) return ReadFourBitRows(header, data, image);
    return ReadConverted(header, data, image);
}

}  // namespace

int ReadBmp(STREAM_SOURCE source, PIXEL_IMAGE* image) {
    // The size is measured before the header is read, so it is the length of the whole stream from
    // its start.
    int64_t fileSize = RemainingStreamBytes(source);
    BMP_HEADER header{};
    if (fileSize < 0 || !ReadHeader(source, &header)) return -1;
    // An offset past the end of the file is refused.
    if (header.pixelOffset > fileSize || !SeekStream(source, header.pixelOffset, 0)) return -1;
    if (HasStoredRows(header)) {
        if (ReadStoredRows(source, header, fileSize - header.pixelOffset, image) != 0) return -1;
    } else {
        BMP_DATA data{};
        // Coded and converted images read everything from the pixel offset to the end of the file
        // into memory, which is freed whether decoding succeeds or not.
        uint8_t* bytes = ReadRestOfStream(source, -1, &data.size, kSource, __LINE__);
        if (!bytes) return -1;
        data.bytes = bytes;
        int result = DecodePixels(header, data, image);
        FreeMemory(bytes);
        if (result != 0) return -1;
    }
    // The size is set only on success. The height is always stored as a positive number.
    image->width = header.width;
    image->height = Rows(header);
    return 0;
}

}  // namespace Velkor
