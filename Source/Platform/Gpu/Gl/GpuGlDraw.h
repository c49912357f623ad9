// What the GL device does with its states when it draws, clears and copies:
// every draw sets the GL state that the translated device states ask for
// (the library's state cache alone decides which device states are
// written), chooses the combiner's program, and sends the vertices as they
// are (lines as the points of the diamond-exit rule, GpuGlLines.h).
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gpu/Core/GpuCoreStates.h"
#include "Platform/Gpu/Gl/GpuGl.h"
#include "Platform/Gpu/Gl/GpuGlShaders.h"

namespace Platform::GpuGl {

struct DrawInputs {
    const GpuCore::StateRecord& states;
    GlTexture* const* textures;  // per stage
    GlSurface* target;
    GlSurface* depth;  // null: no depth test
    GpuRect clip;      // pixels drawing may reach
};

class GlDrawer {
public:
    explicit GlDrawer(SharedGl shared);
    ~GlDrawer();
    GlDrawer(const GlDrawer&) = delete;
    GlDrawer& operator=(const GlDrawer&) = delete;

    void Draw(const DrawInputs& inputs, const GpuCore::VertexLayout& layout, GpuPrimitive type,
              uint32_t primitiveCount, const void* vertices);
    // The area of the target (colour 0xAARRGGBB) and of the depth surface (z).
    void ClearColour(GlSurface& target, const GpuRect& area, uint32_t colour);
    void ClearDepth(GlSurface& depth, const GpuRect& area, float z);
    size_t ProgramCount() const { return programs_.Count(); }

private:
    void UseProgram(const DrawInputs& inputs, const GlFunctions& gl);
    void BindTextures(const DrawInputs& inputs, const CombinerKey& key, const GlProgram& program,
                      const GlFunctions& gl);
    void SetRasterStates(const DrawInputs& inputs, const GlFunctions& gl) const;
    void SetVertices(const GpuCore::VertexLayout& layout, size_t bytes, const void* vertices,
                     const GlFunctions& gl) const;

    SharedGl shared_;
    GlPrograms programs_;
    GLuint vertexArray_ = 0, vertexBuffer_ = 0, white_ = 0;
    std::vector<uint8_t> linePoints_;  // the points of the last lines drawn
};

}  // namespace Platform::GpuGl
