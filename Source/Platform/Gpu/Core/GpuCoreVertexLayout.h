// Where each field lies in the vertices a draw hands over, as both devices
// read them.
#pragma once

#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuCore {

// Where each field lies in a vertex, in bytes from its start; -1 for none
// (a missing diffuse colour is white, a missing specular black).
struct VertexLayout {
    int stride = 0;
    int position = 0;  // x, y, z, rhw as floats
    int diffuse = -1;  // 0xAARRGGBB
    int specular = -1;
    int texCoordCount = 0;
    int texCoord[kGpuStageCount] = {};  // u, v as floats
};

}  // namespace Platform::GpuCore
