// JPEG through libjpeg and PNG through libpng, both reading through a
// STREAM_SOURCE, and PNG written into memory. Library errors jump back into
// the reader (or writer), which then frees what it took.
#include "Library/Main/VkUseCLib.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

constexpr const char* kSource = "Source\\Library\\Main\\VkUseCLib";

// ---- JPEG -------------------------------------------------------------------------

constexpr size_t kJpegBlock = 4096;

struct JPEG_SOURCE {
    // Must stay the first member: libjpeg passes back only the jpeg_source_mgr pointer, and the
    // callbacks cast it straight to JPEG_SOURCE.
    jpeg_source_mgr manager;  // first: libjpeg sees only this
    STREAM_SOURCE stream;
    // Bytes the stream is allowed to give this decoder; consumed counts those read so far, so
    // reads never run past it.
    int64_t length;
    int64_t consumed;
    JOCTET* buffer;
    // Set once any block has been handed over; it tells an empty input apart from one that ends
    // too soon.
    bool filled;
};

struct JPEG_READ {
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    jmp_buf jump;
    // Volatile so that its value after the longjmp back into ReadJpeg is the one last stored, and
    // the block can be freed there.
    uint8_t* volatile pixels;
};

// The error exit never returns to libjpeg: it prints the message and then jumps to ReadJpeg's
// setjmp. The cast holds because the decompressor is JPEG_READ's first member.
void ExitToReader(j_common_ptr common) {
    (*common->err->output_message)(common);
    longjmp(reinterpret_cast<JPEG_READ*>(common)->jump, 1);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Hands libjpeg at most one block of kJpegBlock bytes. For example, with length 10000 and 8192
// consumed, 1808 bytes are asked for. When nothing comes, an input that never gave a byte is an
// error; otherwise a warning is raised and a made-up EOI marker ends the picture. So this always
// returns TRUE and never suspends.
boolean FillInputBuffer(j_decompress_ptr decompressor) {
    auto* source = reinterpret_cast<JPEG_SOURCE*>(decompressor->src);
    int64_t left = source->length - source->consumed;
    size_t wanted = left <= 0 ? 0 : left < int64_t(kJpegBlock) ? size_t(left) : kJpegBlock;
    int64_t got = wanted ? source->stream.ops.ReadStream(source->buffer, 1, wanted, source->stream.handle) : 0;
    if (got <= 0) {
        if (!source->filled) ERREXIT(decompressor, JERR_INPUT_EMPTY);
        WARNMS(decompressor, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    } else {
        source->consumed += got;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(got);
    source->filled = true;
    return TRUE;
}

// Skips across block refills. Because the fill always returns TRUE and gives at least two bytes,
// every pass makes progress, even after the stream has ended.
void SkipInputData(j_decompress_ptr decompressor, long count) {
    jpeg_source_mgr* manager = decompressor->src;
    if (count <= 0) return;
    while (count > long(manager->bytes_in_buffer)) {
        count -= long(manager->bytes_in_buffer);
        (*manager->fill_input_buffer)(decompressor);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= size_t(count);
}

// Both allocations come from libjpeg's permanent pool, so jpeg_destroy_decompress releases them
// and no caller frees them.
void UseStreamSource(j_decompress_ptr decompressor, const STREAM_SOURCE& stream, int64_t length) {
    auto* source = static_cast<JPEG_SOURCE*>(
        (*decompressor->mem->alloc_small)(j_common_ptr(decompressor), JPOOL_PERMANENT, sizeof(JPEG_SOURCE)));
    source->buffer = static_cast<JOCTET*>(
        (*decompressor->mem->alloc_small)(j_common_ptr(decompressor), JPOOL_PERMANENT, kJpegBlock));
    source->stream = stream;
    source->length = length;
    source->consumed = 0;
    source->filled = false;
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInputBuffer;
    source->manager.skip_input_data = SkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    decompressor->src = &source->manager;
}

// Whether the header claims a picture the data can be: within the pixel
// cap, and, for Huffman-coded data, enough bytes for at least one
// bit per MCU (every MCU of a scan codes one block at least, and each block
// one Huffman code at least). Arithmetic coding, like run lengths, can code
// a large plain picture in a few bytes.
bool IsPlausibleJpeg(const jpeg_decompress_struct* decompressor, int64_t fileBytes) {
    // Example: a 4000x4000 picture with 2x2 sampling has 16x16 MCUs, so 250*250 = 62500 MCUs. It
    // needs at least 7813 bytes of file, since 7813*8 >= 62500.
    int64_t width = decompressor->image_width, height = decompressor->image_height;
    if (!FitsPixelCap(width, height)) return false;
    if (decompressor->arith_code) return true;
    int64_t mcuWidth = int64_t(DCTSIZE) * decompressor->max_h_samp_factor;
    int64_t mcuHeight = int64_t(DCTSIZE) * decompressor->max_v_samp_factor;
    int64_t mcus = ((width + mcuWidth - 1) / mcuWidth) * ((height + mcuHeight - 1) / mcuHeight);
    return fileBytes * 8 >= mcus;
}

// Decodes into read->pixels; false when the picture is not one this
// library keeps (components other than 1 or 3, such as CMYK).
bool DecodeJpeg(JPEG_READ* read, int64_t fileBytes, PIXEL_IMAGE* image) {
    jpeg_decompress_struct* decompressor = &read->decompressor;
    // Any fatal error inside these libjpeg calls jumps back to ReadJpeg rather than returning
    // here.
    if (jpeg_read_header(decompressor, TRUE) != JPEG_HEADER_OK) return false;
    // Checked before the decoder takes its own blocks (a progressive picture
    // keeps every coefficient) or the pixel block is taken.
    if (!IsPlausibleJpeg(decompressor, fileBytes)) return false;
#ifdef JCS_EXTENSIONS
    // The same pixels, written blue first by the decoder instead of swapped here.
    if (decompressor->out_color_space == JCS_RGB) decompressor->out_color_space = JCS_EXT_BGR;
#endif
    // The component count is only final after the output colour space is settled, so the check
    // comes after the start.
    jpeg_start_decompress(decompressor);
    int components = decompressor->output_components;
    if (components != 1 && components != 3) return false;
    int64_t stride = int64_t(components) * decompressor->output_width;
    // One block holds all rows, with no padding: stride bytes per row.
    read->pixels = AllocatePixelBlock(stride * decompressor->output_height, false, kSource, __LINE__);
    if (!read->pixels) return false;
    while (decompressor->output_scanline < decompressor->output_height) {
        JSAMPROW row = read->pixels + stride * decompressor->output_scanline;
        jpeg_read_scanlines(decompressor, &row, 1);
        // Runs only when the decoder could not be asked for blue-first output, that is, when the
        // colour space is still plain RGB.
        if (components == 3 && decompressor->out_color_space == JCS_RGB)  // to blue, green, red
            for (int64_t x = 0; x < stride; x += 3) {
                JSAMPLE red = row[x];
                row[x] = row[x + 2];
                row[x + 2] = red;
            }
    }
    jpeg_finish_decompress(decompressor);
    // On success the pixel block passes to the image. ReadJpeg frees it only when this returns
    // false.
    if (components == 1) MakeGrayFormat(&image->format);
    else MakeRgb24Format(&image->format);
    image->width = int(decompressor->output_width);
    image->height = int(decompressor->output_height);
    image->pitch = int(stride);
    image->pixels = read->pixels;
    return true;
}

// ---- PNG ----------------------------------------------------------------------------

struct PNG_SOURCE {
    STREAM_SOURCE stream;
    int64_t length;
    int64_t consumed;
};

// Asking for more bytes than the picture's length still allows, or a short stream read, is turned
// into a libpng error. That error longjmps back to ReadPng.
void ReadPngData(png_structp png, png_bytep data, size_t size) {
    auto* source = static_cast<PNG_SOURCE*>(png_get_io_ptr(png));
    if (source->length - source->consumed < int64_t(size) || !ReadStreamBytes(source->stream, data, size))
        png_error(png, "Read Error");
    source->consumed += int64_t(size);
}

// Picks the stored format from the pixels after the transforms. A palette without tRNS is never
// expanded, so it stays one index byte per pixel with a B,G,R palette in 4-byte steps.
void SetPngFormat(png_structp png, png_infop info, int colourType, int width, size_t rowBytes, PIXEL_FORMAT* format) {
    int channels = png_get_channels(png, info);
    bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE && !transparency) {
        MakePalettedFormat(format);
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        for (int i = 0; i < count && i < 256; ++i) {
            format->palette[4 * i] = palette[i].blue;
            format->palette[4 * i + 1] = palette[i].green;
            format->palette[4 * i + 2] = palette[i].red;
        }
    } else if (channels == 4) {
        MakeArgb8Format(format);
    } else if (channels == 3) {
        MakeRgb24Format(format);
    } else if (rowBytes / 2 < size_t(width)) {
        MakeGrayFormat(format);
    } else {
        // Grey then alpha: the grey byte serves all three colours.
        MakePixelFormat(format, 16, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0);
    }
}

struct PNG_READ {
    png_structp png;
    png_infop info;
    // Both pointers are volatile so ReadPng's setjmp branch sees the blocks taken before a
    // png_error.
    uint8_t* volatile pixels;
    png_bytep* volatile rows;
};

void DecodePng(PNG_READ* read, PNG_SOURCE* source, PIXEL_IMAGE* image) {
    png_structp png = read->png;
    png_set_read_fn(png, source, ReadPngData);
    png_set_sig_bytes(png, 0);
    png_read_info(png, read->info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, read->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // The row pointers of a tall, narrow picture outgrow its pixels.
    int64_t rowPointerBytes = int64_t(sizeof(png_bytep)) * height;
    // The size checks come before either block is allocated, so a huge header fails without
    // allocating anything.
    if (!FitsPixelCap(width, height) || rowPointerBytes > kMaxPixelBytes) png_error(png, "Too large");
    // With these transforms every pixel comes out with one byte per channel. Low-depth grey and
    // tRNS are expanded, with tRNS becoming an alpha channel, and colour is stored blue first.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    if ((colourType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || png_get_valid(png, read->info, PNG_INFO_tRNS))
        png_set_expand(png);
    png_set_bgr(png);
    // This makes png_read_image run every interlace pass itself, so interlaced files fill the same
    // row table.
    png_set_interlace_handling(png);
    // The row size must be read after this update, or it would still describe the packed,
    // unexpanded rows.
    png_read_update_info(png, read->info);
    size_t rowBytes = png_get_rowbytes(png, read->info);
    read->pixels = AllocatePixelBlock(int64_t(rowBytes) * height, false, kSource, __LINE__);
    read->rows = reinterpret_cast<png_bytep*>(AllocatePixelBlock(rowPointerBytes, false, kSource, __LINE__));
    if (!read->pixels || !read->rows) png_error(png, "Out of memory");
    for (png_uint_32 y = 0; y < height; ++y) read->rows[y] = read->pixels + rowBytes * y;
    png_read_image(png, read->rows);
    png_read_end(png, nullptr);
    SetPngFormat(png, read->info, colourType, int(width), rowBytes, &image->format);
    image->width = int(width);
    image->height = int(height);
    image->pitch = int(rowBytes);
    image->pixels = read->pixels;
}

// The io pointer is the byte vector given to png_set_write_fn; each chunk of output is appended to
// it.
void WritePngData(png_structp png, png_bytep data, size_t size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

void FlushPngData(png_structp) {}

// Rows of blue, green, red, alpha bytes; without alpha its byte is left out.
void EncodePngRows(png_structp png, png_infop info, const PIXEL_IMAGE& picture, bool withAlpha) {
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    // The input always has four bytes per pixel. The filler tells libpng to drop the fourth byte
    // when alpha is not written.
    if (!withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.pixels + int64_t(y) * picture.pitch);
    png_write_end(png, info);
}

}  // namespace

int ReadJpeg(STREAM_SOURCE source, PIXEL_IMAGE* image) {
    uint8_t first = 0;
    // JPEG data starts with 0xFF, so anything else is refused before libjpeg is set up. The seek
    // back lets the decoder read from the start.
    if (!ReadStreamBytes(source, &first, 1) || !SeekStream(source, 0, 0) || first != 0xFF) return -1;
    int64_t length = RemainingStreamBytes(source);
    if (length < 0) return -1;
    JPEG_READ read;
    read.pixels = nullptr;
    read.decompressor.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = ExitToReader;
    // Every libjpeg error from here on lands in this branch. It destroys the decompressor and
    // frees any pixel block already taken.
    if (setjmp(read.jump)) {
        jpeg_destroy_decompress(&read.decompressor);
        if (read.pixels) FreeMemory(read.pixels);
        return -1;
    }
    jpeg_create_decompress(&read.decompressor);
    // The decoder's own blocks stay within the pixel cap too.
    read.decompressor.mem->max_memory_to_use = long(kMaxPixelBytes);
    UseStreamSource(&read.decompressor, source, length);
    bool decoded = DecodeJpeg(&read, length, image);
    // The decompressor is destroyed in both outcomes. The pixel block is freed only on failure,
    // because on success the image holds it.
    jpeg_destroy_decompress(&read.decompressor);
    if (decoded) return 0;
    if (read.pixels) FreeMemory(read.pixels);
    memset(image, 0, sizeof *image);
    return -1;
}

int ReadPng(STREAM_SOURCE source, PIXEL_IMAGE* image) {
    uint8_t signature[8];
    if (!ReadStreamBytes(source, signature, sizeof signature) || !SeekStream(source, 0, 0) ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return -1;
    // The whole stream length is recorded after rewinding, and ReadPngData keeps every read within
    // it.
    PNG_SOURCE stream{source, RemainingStreamBytes(source), 0};
    if (stream.length < 0) return -1;
    PNG_READ read{png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr), nullptr, nullptr,
                  nullptr};
    if (!read.png) return -1;
    read.info = png_create_info_struct(read.png);
    if (!read.info) {
        png_destroy_read_struct(&read.png, nullptr, nullptr);
        return -1;
    }
    // libpng's default error handler longjmps here. Both blocks, libpng's structures and the image
    // are cleared.
    if (setjmp(png_jmpbuf(read.png))) {
        if (read.rows) FreeMemory(read.rows);
        if (read.pixels) FreeMemory(read.pixels);
        png_destroy_read_struct(&read.png, &read.info, nullptr);
        memset(image, 0, sizeof *image);
        return -1;
    }
    DecodePng(&read, &stream, image);
    // Only the row table is freed; the pixel block now belongs to the image.
    FreeMemory(read.rows);
    png_destroy_read_struct(&read.png, &read.info, nullptr);
    return 0;
}

int EncodePng(const PIXEL_IMAGE& picture, bool withAlpha, std::vector<uint8_t>* bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    // Bytes already appended to the vector before an error stay there.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_set_write_fn(png, bytes, WritePngData, FlushPngData);
    EncodePngRows(png, info, picture, withAlpha);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace Velkor
