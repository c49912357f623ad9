// TGA files: types 1 and 9 (colour-mapped) and 2 and 10 (true colour), the
// odd ones run-length coded; rows rearranged to top-down, left-to-right.
#include "Library/Main/VkImageTga.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

// Passed with the line number to the allocator to tag the blocks this reader takes.
constexpr const char* kSource = "Source\\Library\\Main\\VkBaseImage";
// Fixed header length; the optional footer sits in the file's last kFooterSize bytes.
constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kMaxSide = 8192;

// Fields in the header's byte order, filled by ParseHeader; only pixelBytes is derived.
struct TGA_HEADER {
    int idLength, mapType, imageType;
    int mapFirst, mapLength, mapEntrySize;
    int xOrigin, yOrigin, width, height, pixelDepth, descriptor;
    int pixelBytes;  // of the result: the map entry size for colour-mapped images
};

bool IsColourMapped(const TGA_HEADER& header) { return header.imageType == 1 || header.imageType == 9; }
bool IsRunLength(const TGA_HEADER& header) { return header.imageType == 9 || header.imageType == 10; }

// The 16-bit fields are little-endian, and pixelBytes is set only once every check has passed.
bool ParseHeader(const uint8_t* bytes, TGA_HEADER* header) {
    *header = {bytes[0],
               bytes[1],
               bytes[2],
               int(ReadLe16(bytes + 3)),
               int(ReadLe16(bytes + 5)),
               bytes[7],
               int(ReadLe16(bytes + 8)),
               int(ReadLe16(bytes + 10)),
               int(ReadLe16(bytes + 12)),
               int(ReadLe16(bytes + 14)),
               bytes[16],
               bytes[17],
               0};
    int type = header->imageType;
    if (type != 1 && type != 2 && type != 9 && type != 10) return false;
    // A colour-mapped image takes its result size from the map entries: type 1 with 24-bit entries
    // gives pixelBytes 3.
    int pixelSize = IsColourMapped(*header) ? header->mapEntrySize : header->pixelDepth;
    if (header->xOrigin != 0 || header->yOrigin != 0 || header->width > kMaxSide || header->height > kMaxSide ||
        (pixelSize != 16 && pixelSize != 24 && pixelSize != 32))
        return false;
    // Without a signature, an empty picture or indices that are not bytes
    // mean this is no TGA file.
    if (header->width == 0 || header->height == 0) return false;
    if (!FitsPixelCap(header->width, header->height)) return false;
    // Colour-mapped data must have one-byte indices and a map present, which is what lets
    // TGA_DECODER read each index as one byte.
    if (IsColourMapped(*header) && (header->pixelDepth != 8 || header->mapType != 1)) return false;
    // 16, 24 or 32 bits become 2, 3 or 4 bytes.
    header->pixelBytes = pixelSize / 8;
    return true;
}

// Where the image data ends: before the footer when the file has one.
int64_t DataEnd(const STREAM_SOURCE& source, int64_t fileSize) {
    uint8_t footer[kFooterSize];
    if (fileSize >= kFooterSize && SeekStream(source, fileSize - kFooterSize, 0) &&
        ReadStreamBytes(source, footer, sizeof footer) && memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0 &&
        ReadLe32(footer) == 0)
        return fileSize - kFooterSize;
    return fileSize;
}

// The colour map, bounded to 256 entries; the file's entries past them are
// skipped.
bool ReadColourMap(const STREAM_SOURCE& source, const TGA_HEADER& header, uint8_t* map) {
    // With no map there is nothing to read or skip.
    if (header.mapType != 1) return true;
    // Entry sizes round up to whole bytes; 15 bits would take 2.
    int entryBytes = (header.mapEntrySize + 7) / 8;
    int64_t mapBytes = int64_t(header.mapLength) * entryBytes;
    // A true-colour file may still carry a map, which is skipped whole.
    if (!IsColourMapped(header)) return SeekStream(source, mapBytes, 1);
    // Only entries below index 256 are kept: mapFirst 200 with mapLength 100 stores 56 and skips
    // 44. A mapFirst of 256 or more stores none.
    int stored = std::clamp(256 - header.mapFirst, 0, header.mapLength);
    if (stored > 0 && !ReadStreamBytes(source, map + header.mapFirst * entryBytes, size_t(stored) * entryBytes))
        return false;
    // Skips what was not stored, leaving the stream at the pixel data.
    return SeekStream(source, mapBytes - int64_t(stored) * entryBytes, 1);
}

// Source pixels (indices or colours) into result pixels.
struct TGA_DECODER {
    const TGA_HEADER& header;
    const uint8_t* map;
    uint8_t* out;
    int64_t written, total;

    // A colour-mapped image reads one index byte per pixel; a true-colour one reads the whole
    // pixel.
    int SourceBytes() const { return IsColourMapped(header) ? 1 : header.pixelBytes; }
    void Put(const uint8_t* pixel) {
        // Index 5 with 3-byte entries reads map + 15. Entries the file did not store read as zero
        // bytes.
        const uint8_t* colour = IsColourMapped(header) ? map + pixel[0] * header.pixelBytes : pixel;
        memcpy(out + written * header.pixelBytes, colour, size_t(header.pixelBytes));
        ++written;
    }
};

bool DecodeStored(const uint8_t* data, int64_t size, TGA_DECODER* decoder) {
    int bytes = decoder->SourceBytes();
    // For example a 4x4 image at 3 bytes needs at least 48 bytes, or nothing is written.
    if (size < decoder->total * bytes) return false;
    for (int64_t i = 0; i < decoder->total; ++i) decoder->Put(data + i * bytes);
    return true;
}

// Whether the run-length data codes every pixel (a stream cut short is
// refused before the picture's block is taken).
bool CoversEveryPixel(const uint8_t* data, int64_t size, int sourceBytes, int64_t total) {
    int64_t covered = 0, at = 0;
    while (covered < total && at < size) {
        int count = data[at++];
        int64_t pixels = (count & 0x7F) + 1;
        int64_t bytes = count >= 0x80 ? sourceBytes : pixels * sourceBytes;
        // A repeat packet whose pixel runs past the data counts for nothing. A raw packet counts
        // only the whole pixels present.
        if (at + bytes > size) pixels = count >= 0x80 ? 0 : (size - at) / sourceBytes;
        covered += pixels;
        at += bytes;
    }
    return covered >= total;
}

// Stops after every pixel or at the end of the data.
void DecodeRunLength(const uint8_t* data, int64_t size, TGA_DECODER* decoder) {
    int bytes = decoder->SourceBytes();
    int64_t at = 0;
    while (decoder->written < decoder->total && at < size) {
        int count = data[at++];
        int pixels = (count & 0x7F) + 1;
        bool repeat = count >= 0x80;
        for (int i = 0; i < pixels && decoder->written < decoder->total; ++i) {
            // A pixel that would run past the data ends decoding with written below total.
            if (at + bytes > size) return;
            decoder->Put(data + at);
            if (!repeat) at += bytes;
        }
        // A repeat packet consumes its single pixel once, after writing it count times.
        if (repeat) at += bytes;
    }
}

// Descriptor bit 0x20 clear means rows are stored bottom-up and are reversed. Bit 0x10 set means
// right-to-left, and each row's pixels are swapped end to end, pixelBytes at a time.
void Reorient(const TGA_HEADER& header, PIXEL_IMAGE* image) {
    if (!(header.descriptor & 0x20)) ReverseRows(image->pixels, image->pitch, image->height);
    if (header.descriptor & 0x10) {
        int bytes = header.pixelBytes;
        for (int y = 0; y < image->height; ++y) {
            uint8_t* row = image->pixels + int64_t(y) * image->pitch;
            for (int left = 0, right = image->width - 1; left < right; ++left, --right)
                std::swap_ranges(row + left * bytes, row + (left + 1) * bytes, row + right * bytes);
        }
    }
}

// 2 bytes give 16-bit 5-5-5 masks without alpha, 3 bytes 24-bit RGB, 4 bytes 32-bit ARGB.
void SetFormat(int pixelBytes, PIXEL_FORMAT* format) {
    if (pixelBytes == 2) MakePixelFormat(format, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    else if (pixelBytes == 3) MakeRgb24Format(format);
    else MakeArgb8Format(format);
}

}  // namespace

int ReadTga(STREAM_SOURCE source, PIXEL_IMAGE* image) {
    // The stream starts at 0, so its remaining length is the file size.
    int64_t fileSize = RemainingStreamBytes(source);
    if (fileSize < kHeaderSize) return -1;
    int64_t dataEnd = DataEnd(source, fileSize);
    uint8_t bytes[kHeaderSize];
    TGA_HEADER header;
    // Seeking back to 0 is needed because DataEnd left the stream near the footer.
    if (!SeekStream(source, 0, 0) || !ReadStreamBytes(source, bytes, sizeof bytes) || !ParseHeader(bytes, &header))
        return -1;
    // Zeroed so indices to entries the file did not store produce zero bytes.
    uint8_t map[256 * 4] = {};
    // The ID field is skipped relative to the header's end.
    if (!SeekStream(source, header.idLength, 1) || !ReadColourMap(source, header, map)) return -1;
    int64_t dataSize = 0;
    uint8_t* data = ReadRestOfStream(source, dataEnd, &dataSize, kSource, __LINE__);
    if (!data) return -1;
    int64_t total = int64_t(header.width) * header.height;
    int sourceBytes = IsColourMapped(header) ? 1 : header.pixelBytes;
    bool filled = IsRunLength(header) ? CoversEveryPixel(data, dataSize, sourceBytes, total)
                                      : dataSize >= total * sourceBytes;
    // The result block is taken only once the data is known to cover every pixel.
    uint8_t* pixels = filled ? AllocatePixelBlock(total * header.pixelBytes, true, kSource, __LINE__) : nullptr;
    if (!pixels) {
        FreeMemory(data);
        return -1;
    }
    TGA_DECODER decoder{header, map, pixels, 0, total};
    bool decoded = true;
    // Run-length decoding reports no failure; coverage was checked before the block was taken.
    if (IsRunLength(header)) DecodeRunLength(data, dataSize, &decoder);
    else decoded = DecodeStored(data, dataSize, &decoder);
    FreeMemory(data);
    if (!decoded) {
        FreeMemory(pixels);
        return -1;
    }
    SetFormat(header.pixelBytes, &image->format);
    image->width = header.width;
    image->height = header.height;
    // Tight rows: width 100 at 3 bytes gives a pitch of 300.
    image->pitch = header.width * header.pixelBytes;
    image->pixels = pixels;
    // Reorient runs last because it reads the image's pixels, pitch, width and height set just
    // above.
    Reorient(header, image);
    return 0;
}

}  // namespace Velkor
