// How each device format is kept in GL: the texture's internal format, the
// pixel layout that moves it in and out (the device's own bytes), and the
// swizzle that makes the missing channels read as the CPU device reads them.
#pragma once

#include <GL/glcorearb.h>

#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuGl {

struct GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0, type = 0;  // of uploads and read-backs; 0 for block formats
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool compressed = false;      // 4 x 4 blocks moved as they are
    bool decoded = false;         // blocks decoded to 8-bit ARGB on upload
    bool depth = false;
    bool colourAttachable = false;  // a framebuffer can read it (and may draw into it)
    // The largest stored value of red, green, blue and alpha: what a colour
    // drawn into it is quantized to.
    uint8_t channelMax[4] = {255, 255, 255, 255};
};

// false for a format GL cannot keep. Block formats are uploaded as blocks
// when the block extension is there, else decoded.
bool DescribeGlFormat(GpuFormat format, bool blocksInGl, GlFormat* described);

}  // namespace Platform::GpuGl
