/*
 * Maps each device pixel format to the GL texture description the GL back end creates textures
 * with and moves pixels through. DescribeGlFormat switches on the device format and fills the
 * caller's GlFormat by way of small builders for byte colour, packed 16-bit colour, grey, 4 x 4
 * blocks and depth. Each builder starts from GlFormat's defaults, so a field it leaves alone keeps
 * the identity swizzle, 255 channel maxima and false flags. Opacity is expressed through the alpha
 * swizzle, not through stored bits. Formats with no case return false and leave the output
 * untouched.
 */
#include "Platform/Gpu/Gl/GpuGlFormats.h"

namespace Platform::GpuGl {
namespace {

// The block formats of the texture compression extension.
constexpr GLenum kCompressedDxt1 = 0x83F1;  // with one-bit alpha
constexpr GLenum kCompressedDxt3 = 0x83F2;
constexpr GLenum kCompressedDxt5 = 0x83F3;

// Every colour built here is marked attachable; an opaque format reads alpha as 1 whatever the
// texture stores, which is how X8R8G8B8 and X1R5G5B5 hide their unused byte or bit.
GlFormat Colour(GLenum internalFormat, GLenum format, GLenum type, bool opaque) {
    GlFormat described;
    described.internalFormat = internalFormat;
    described.format = format;
    described.type = type;
    described.colourAttachable = true;
    if (opaque) described.swizzle[3] = GL_ONE;
    return described;
}

GlFormat Packed(GLenum internalFormat, GLenum format, GLenum type, bool opaque, uint8_t colourMax, uint8_t greenMax,
                uint8_t alphaMax) {
    GlFormat described = Colour(internalFormat, format, type, opaque);
    // Red and blue share one maximum because every packed format here gives them equal bits;
    // R5G6B5 passes 31, 63 and 255, its alpha staying 255 since none is stored.
    described.channelMax[0] = described.channelMax[2] = colourMax;
    described.channelMax[1] = greenMax;
    described.channelMax[3] = alphaMax;
    return described;
}

GlFormat Luminance(GLenum internalFormat, GLenum format, bool alpha) {
    GlFormat described;
    described.internalFormat = internalFormat;
    described.format = format;
    described.type = GL_UNSIGNED_BYTE;
    // Grey is kept in the red channel and fanned out to red, green and blue; with alpha the second
    // stored channel, green, supplies it, otherwise alpha reads 1.
    described.swizzle[0] = described.swizzle[1] = described.swizzle[2] = GL_RED;
    described.swizzle[3] = alpha ? GL_GREEN : GL_ONE;
    return described;
}

GlFormat Blocks(GLenum internalFormat, bool blocksInGl) {
    // Without the block extension the texture is plain 8-bit RGBA fed with decoded pixels, and it
    // is marked not attachable so BindRead and Blit refuse it.
    if (!blocksInGl) {
        GlFormat decoded = Colour(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false);
        decoded.decoded = true;
        decoded.colourAttachable = false;
        return decoded;
    }
    // Format and type stay 0 because blocks move through the compressed upload calls, which take
    // only the internal format.
    GlFormat described;
    described.internalFormat = internalFormat;
    described.compressed = true;
    return described;
}

GlFormat Depth(GLenum internalFormat, GLenum type) {
    GlFormat described;
    described.internalFormat = internalFormat;
    described.format = GL_DEPTH_COMPONENT;
    described.type = type;
    described.depth = true;
    return described;
}

}  // namespace

bool DescribeGlFormat(GpuFormat format, bool blocksInGl, GlFormat* described) {
    switch (format) {
        case GpuFormat::A8R8G8B8: *described = Colour(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false); return true;
        // No stored alpha: blending reads destination alpha as 1, as the CPU device does.
        case GpuFormat::X8R8G8B8: *described = Colour(GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, true); return true;
        case GpuFormat::R5G6B5:
            *described = Packed(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, 31, 63, 255);
            return true;
        // X1R5G5B5 still keeps its top bit in GL's one-bit alpha but swizzles it to 1, so only
        // A1R5G5B5 sees the stored bit; both quantize alpha to a maximum of 1.
        case GpuFormat::X1R5G5B5:
            *described = Packed(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, 31, 31, 1);
            return true;
        case GpuFormat::A1R5G5B5:
            *described = Packed(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, 31, 31, 1);
            return true;
        case GpuFormat::A4R4G4B4:
            *described = Packed(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, 15, 15, 15);
            return true;
        case GpuFormat::L8: *described = Luminance(GL_R8, GL_RED, false); return true;
        case GpuFormat::A8L8: *described = Luminance(GL_RG8, GL_RG, true); return true;
        case GpuFormat::Dxt1: *described = Blocks(kCompressedDxt1, blocksInGl); return true;
        // DXT2 and DXT4 have the block layouts of DXT3 and DXT5, so they share those GL formats.
        case GpuFormat::Dxt2:
        case GpuFormat::Dxt3: *described = Blocks(kCompressedDxt3, blocksInGl); return true;
        case GpuFormat::Dxt4:
        case GpuFormat::Dxt5: *described = Blocks(kCompressedDxt5, blocksInGl); return true;
        case GpuFormat::D16: *described = Depth(GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT); return true;
        case GpuFormat::D24X8: *described = Depth(GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT); return true;
        case GpuFormat::D32: *described = Depth(GL_DEPTH_COMPONENT32, GL_UNSIGNED_INT); return true;
        // Any format without a case leaves *described as it was for the caller to reject.
        default: return false;
    }
}

}  // namespace Platform::GpuGl
