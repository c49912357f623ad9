// Primitive assembly: vertices read from the caller's layout, grouped into
// points, lines and triangles, culled, and handed to the rasterizers (the
// quads of a triangle list, and then single triangles, to the sprite fast
// paths when they can take them).
//
// A triangle's first vertex gives its flat colours; in a fan that is the
// vertex after the centre. Clockwise on screen (y down) is a positive
// cross product; every other triangle of a strip is wound the other way.
#include <cmath>
#include <cstring>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterCache.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPipeline.h"

namespace Platform::GpuRaster {

using namespace Internal;

namespace {

// memcpy reads the float without needing the caller's bytes to be aligned for float, because
// strides and offsets are arbitrary.
float ReadFloat(const uint8_t* at) {
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A non-finite depth or texture coordinate becomes 0, so it cannot spread into interpolation. A
// bad position instead drops the vertex.
double Finite(float value) { return std::isfinite(value) ? value : 0.0; }

class VertexReader {
public:
    VertexReader(const VertexLayout& layout, const void* vertices)
        : layout_(layout), bytes_(static_cast<const uint8_t*>(vertices)) {}

    // Without a diffuse colour in the layout a vertex reads opaque white. Without a specular
    // colour it reads 0.
    uint32_t Diffuse(uint64_t index) const { return Colour(index, layout_.diffuse, 0xFFFFFFFF); }
    uint32_t Specular(uint64_t index) const { return Colour(index, layout_.specular, 0); }

    // False when its position is not a finite number.
    bool ReadPosition(uint64_t index, Vertex& vertex) const {
        // The index is multiplied by the stride in 64 bits, so a large index times the stride
        // cannot wrap.
        const uint8_t* at = bytes_ + index * uint64_t(layout_.stride);
        const float x = ReadFloat(at + layout_.position), y = ReadFloat(at + layout_.position + 4);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        vertex.x = x;
        vertex.y = y;
        return true;
    }

    bool Read(uint64_t index, Vertex& vertex) const {
        if (!ReadPosition(index, vertex)) return false;
        const uint8_t* at = bytes_ + index * uint64_t(layout_.stride);
        // Depth is the third float after the position's x and y.
        vertex.z = Finite(ReadFloat(at + layout_.position + 8));
        const uint32_t colours[2] = {Diffuse(index), Specular(index)};
        for (int i = 0; i < 2; ++i) {
            // A packed colour is ARGB with alpha in the top byte, and it is stored as R, G, B, A:
            // diffuse at 0..3, specular at 4..7. For example, 0x80FF0000 gives 255, 0, 0, 128.
            vertex.colour[4 * i + 0] = (colours[i] >> 16) & 0xFF;
            vertex.colour[4 * i + 1] = (colours[i] >> 8) & 0xFF;
            vertex.colour[4 * i + 2] = colours[i] & 0xFF;
            vertex.colour[4 * i + 3] = colours[i] >> 24;
        }
        // Only the layout's sets are read, never more than kGpuStageCount.
        for (int set = 0; set < layout_.texCoordCount && set < kGpuStageCount; ++set) {
            vertex.u[set] = Finite(ReadFloat(at + layout_.texCoord[set]));
            vertex.v[set] = Finite(ReadFloat(at + layout_.texCoord[set] + 4));
        }
        return true;
    }

private:
    uint32_t Colour(uint64_t index, int offset, uint32_t missing) const {
        // A negative offset means the layout has no such colour.
        if (offset < 0) return missing;
        uint32_t colour;
        std::memcpy(&colour, bytes_ + index * uint64_t(layout_.stride) + offset, sizeof colour);
        return colour;
    }

    const VertexLayout& layout_;
    const uint8_t* bytes_;
};

class Assembler {
public:
    Assembler(const DrawSetup& setup, const VertexReader& reader, Pipeline& pipeline, QuadPath* quads,
              Testing::GpuFastPaths limit)
        : setup_(setup), reader_(reader), pipeline_(pipeline), quads_(quads), limit_(limit) {}

    void Point(uint64_t index) {
        Vertex vertex;
        // A point outside the guard band is dropped whole, not clipped.
        if (reader_.Read(index, vertex) && InsideGuard(vertex)) {
            RasterizePoint(pipeline_, vertex, reader_.Diffuse(index), reader_.Specular(index));
        }
    }

    void Line(uint64_t first, uint64_t second) {
        Vertex a, b;
        // If either end has a non-finite position, the whole line is dropped.
        if (!reader_.Read(first, a) || !reader_.Read(second, b)) return;
        DrawLine(a, b, reader_.Diffuse(first), reader_.Specular(first));
    }

    // windingFlipped: the odd triangles of a strip.
    void TriangleOf(uint64_t first, uint64_t second, uint64_t third, bool windingFlipped) {
        Triangle triangle;
        if (!reader_.Read(first, triangle.vertex[0]) || !reader_.Read(second, triangle.vertex[1]) ||
            !reader_.Read(third, triangle.vertex[2])) {
            return;
        }
        triangle.flatDiffuse = reader_.Diffuse(first);
        triangle.flatSpecular = reader_.Specular(first);
        // Culling comes before the fill mode, so a culled triangle is not drawn as points or as
        // wireframe either.
        if (IsCulled(triangle.vertex, setup_.cull, windingFlipped)) return;
        switch (setup_.fill) {
        case kGpuFillPoint:
            for (const Vertex& vertex : triangle.vertex) {
                if (InsideGuard(vertex)) RasterizePoint(pipeline_, vertex, Flat(triangle, vertex, 0), Flat(triangle, vertex, 1));
            }
            break;
        case kGpuFillWireframe:
            for (int i = 0; i < 3; ++i) {
                // The wireframe edges run 0-1, 1-2 and 2-0, all in the triangle's flat colours.
                DrawLine(triangle.vertex[i], triangle.vertex[(i + 1) % 3], triangle.flatDiffuse, triangle.flatSpecular);
            }
            break;
        default: Fill(triangle);
        }
    }

    // Two triangles of a list from `first` on: the quad path's when it takes them.
    bool Quad(uint64_t first) {
        // quads_ is null when fast paths are off.
        if (!quads_) return false;
        // An untextured quad's rows read nothing of its corners but their
        // positions and packed colours.
        const bool positionsOnly = IsUntextured(*quads_);
        Vertex corners[6];
        // The six vertices from first on make two consecutive triangles of the list.
        for (int i = 0; i < 6; ++i) {
            const bool read =
                positionsOnly ? reader_.ReadPosition(first + i, corners[i]) : reader_.Read(first + i, corners[i]);
            // If any corner is unreadable, the pair goes back to the caller to be drawn triangle
            // by triangle, where only the triangle holding that corner is dropped.
            if (!read) return false;
        }
        uint32_t diffuse[6];
        for (int i = 0; i < 6; ++i) diffuse[i] = reader_.Diffuse(first + i);
        // If neither the quad path nor the affine path takes the pair, the caller draws the first
        // triangle alone and tries the next pair from the second one.
        return DrawQuad(*quads_, limit_, corners, diffuse) || DrawAffineQuad(*quads_, limit_, corners, diffuse);
    }

private:
    // The colours a point of a point-filled triangle takes: the triangle's
    // under flat shading, else its own.
    uint32_t Flat(const Triangle& triangle, const Vertex& vertex, int which) const {
        if (setup_.shade == kGpuShadeFlat) return which == 0 ? triangle.flatDiffuse : triangle.flatSpecular;
        auto channel = [&](int i) { return uint32_t(vertex.colour[4 * which + i]); };
        // The bytes R, G, B, A are repacked into ARGB, so 255, 0, 0, 128 gives 0x80FF0000.
        return channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
    }

    void DrawLine(const Vertex& a, const Vertex& b, uint32_t flatDiffuse, uint32_t flatSpecular) {
        RasterizeLine(pipeline_, a, b, flatDiffuse, flatSpecular);
    }

    void Fill(const Triangle& triangle) {
        // Only a triangle wholly inside the guard band may take the affine fast path. Pieces
        // clipped to the band always go to the general rasterizer.
        if (InsideGuard(triangle.vertex[0]) && InsideGuard(triangle.vertex[1]) && InsideGuard(triangle.vertex[2])) {
            if (!quads_ || !DrawAffineTriangle(*quads_, limit_, triangle)) RasterizeTriangle(pipeline_, triangle);
            return;
        }
        Triangle pieces[kMaxClippedTriangles];
        const int count = ClipToGuard(triangle, pieces);
        for (int i = 0; i < count; ++i) RasterizeTriangle(pipeline_, pieces[i]);
    }

    const DrawSetup& setup_;
    const VertexReader& reader_;
    Pipeline& pipeline_;
    QuadPath* quads_;
    Testing::GpuFastPaths limit_;
};

}  // namespace

void DrawPrimitives(const DrawSetup& setup, const VertexLayout& layout, GpuPrimitive type, uint32_t primitiveCount,
                    const void* vertices, const PixelBuffer& target, const PixelBuffer* depth) {
    if (!vertices || layout.stride <= 0 || GpuVertexCount(type, primitiveCount) == 0) return;
    // This overload compiles a setup for this call alone and keeps nothing afterwards.
    CompiledDraw draw(setup, target, depth);
    DrawPrimitives(draw, layout, type, primitiveCount, vertices);
}

void DrawPrimitives(CompiledDraw& draw, const VertexLayout& layout, GpuPrimitive type, uint32_t primitiveCount,
                    const void* vertices) {
    if (!vertices || layout.stride <= 0 || GpuVertexCount(type, primitiveCount) == 0) return;
    Pipeline* pipeline = draw.Pipeline();
    // With no pipeline, nothing is drawn.
    if (!pipeline) return;
    const GpuRect clip = PipelineClip(*pipeline);
    // An empty clip rectangle can touch no pixel, so the draw stops before any vertex is read.
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    const Testing::GpuFastPaths limit = GpuCore::FastPathLimit();
    QuadPath* quads = limit != Testing::GpuFastPaths::None ? draw.Quads() : nullptr;
    const VertexReader reader(layout, vertices);
    Assembler assembler(pipeline->setup, reader, *pipeline, quads, limit);
    // The primitive count is widened to 64 bits, so indices such as 3 * i + 2 cannot wrap for
    // large counts.
    const uint64_t count = primitiveCount;
    switch (type) {
    case GpuPrimitive::PointList:
        for (uint64_t i = 0; i < count; ++i) assembler.Point(i);
        break;
    case GpuPrimitive::LineList:
        for (uint64_t i = 0; i < count; ++i) assembler.Line(2 * i, 2 * i + 1);
        break;
    case GpuPrimitive::LineStrip:
        // Consecutive lines of a strip share a vertex: line i runs from i to i + 1.
        for (uint64_t i = 0; i < count; ++i) assembler.Line(i, i + 1);
        break;
    case GpuPrimitive::TriangleList:
        for (uint64_t i = 0; i < count;) {
            // A pair is tried only when at least two triangles remain. With count 5, the pairs at
            // 0 and 2 are tried and triangle 4 is drawn alone. If the pair at 0 is refused,
            // triangle 0 is drawn and the next pair starts at 1.
            if (i + 1 < count && assembler.Quad(3 * i)) {
                i += 2;
                continue;
            }
            assembler.TriangleOf(3 * i, 3 * i + 1, 3 * i + 2, false);
            ++i;
        }
        break;
    case GpuPrimitive::TriangleStrip:
        // Triangle 1 of a strip is 1, 2, 3, which is wound opposite to triangle 0's 0, 1, 2.
        for (uint64_t i = 0; i < count; ++i) assembler.TriangleOf(i, i + 1, i + 2, i % 2 == 1);
        break;
    case GpuPrimitive::TriangleFan:
        // The centre vertex 0 comes last, so triangle i's flat colours come from vertex i + 1. For
        // example, triangle 0 is 1, 2, 0.
        for (uint64_t i = 0; i < count; ++i) assembler.TriangleOf(i + 1, i + 2, 0, false);
        break;
    }
    // EndQuadDraw runs once, after every primitive of the draw.
    if (quads) EndQuadDraw(*quads);
}

}  // namespace Platform::GpuRaster
