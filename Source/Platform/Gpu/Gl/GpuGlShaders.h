// The stage combiner on GL: each combination of stage states that matters
// becomes one generated program (compiled once per context, then found by
// its key). The programs reproduce the CPU device's arithmetic: vertices
// snapped to 1/256 pixel, texels fetched and filtered by its integer rules,
// channels as integers 0..255, products x * y / 255 rounded, results clamped
// after every stage; the alpha test compares integers. A program holds only
// the sampling its address modes and filters need; constants, the border
// colour and the texture's level count are uniforms.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Platform/Gpu/Core/GpuCoreStates.h"
#include "Platform/Gpu/Gl/GpuGlFunctions.h"

namespace Platform::GpuGl {

// What of the stage states shapes a program. Arguments keep their modifier
// bits; those an operation does not read are 0.
struct StageKey {
    uint8_t colourOperation = 0, alphaOperation = 0;
    uint8_t colourArguments[2] = {}, alphaArguments[2] = {};
    uint8_t toTemp = 0;
    uint8_t texCoordSet = 0xFF;  // 0xFF: the stage samples no texture
    // Of a stage that samples: its address modes and filters (bit 0
    // magnification linear, bit 1 minification linear, bits 2-3 the mip
    // filter: none, point, linear).
    uint8_t addressU = 0, addressV = 0, filters = 0;
};
struct CombinerKey {
    uint8_t stageCount = 0;
    uint8_t flatShading = 0;
    uint8_t specular = 0;
    uint8_t targetMax[4] = {};  // the target's largest channel values
    StageKey stages[kGpuStageCount];

    bool operator==(const CombinerKey& other) const;
};
struct CombinerKeyHash {
    size_t operator()(const CombinerKey& key) const;
};

CombinerKey KeyOf(const GpuCore::StateRecord& states, const uint8_t targetMax[4]);

// The GLSL of a key's vertex and fragment stages.
std::string VertexSource(const CombinerKey& key);
std::string FragmentSource(const CombinerKey& key);

struct GlProgram {
    GLuint name = 0;
    GLint toClip = -1, depthBias = -1, textureFactor = -1, stageConstants = -1;
    GLint alphaReference = -1, alphaPasses = -1;
    GLint levelCounts = -1, borderColours = -1;
};

class GlPrograms {
public:
    // The key's program, compiled on first use; null when GL refuses it.
    const GlProgram* Find(const GlFunctions& gl, const CombinerKey& key);
    void Release(const GlFunctions& gl);
    size_t Count() const { return programs_.size(); }

private:
    std::unordered_map<CombinerKey, GlProgram, CombinerKeyHash> programs_;
};

}  // namespace Platform::GpuGl
