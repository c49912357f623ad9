// The drawing pipeline: drawing settings, the vertex batch, the choice of
// blend, alpha-test and combiner states, and the drawing of graphics
// unscaled, rotated and by rectangles.
#include "Library/Main/VkDraw.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "Library/Main/VkColour.h"
#include "Library/Main/VkDrawState.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

using namespace Platform;

// ---- Vertices ------------------------------------------------------------------------------

struct VERTEX_PLAIN {  // type 0: untextured shapes
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
struct VERTEX_TEXTURED {  // type 1: graphics and text
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v, u2, v2;
};
struct VERTEX_BLEND {  // type 2: drawing with a blend graphic
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v, u2, v2, u3, v3;
};
static_assert(sizeof(VERTEX_PLAIN) == 28 && sizeof(VERTEX_TEXTURED) == 36 && sizeof(VERTEX_BLEND) == 48);

// Vertices the batch holds of each type.
constexpr int kPlainCapacity = kMaxShapeVertices, kTexturedCapacity = 1820, kBlendCapacity = 1365;

struct VERTEX_TYPE {
    uint32_t fvf;
    int stride;
    int capacity;
};
constexpr VERTEX_TYPE kVertexTypes[3] = {
    {kGpuFvfXyzRhw | kGpuFvfDiffuse | (1u << kGpuFvfTexCountShift), 28, kPlainCapacity},
    {kGpuFvfXyzRhw | kGpuFvfDiffuse | (2u << kGpuFvfTexCountShift), 36, kTexturedCapacity},
    {kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfSpecular | (3u << kGpuFvfTexCountShift), 48, kBlendCapacity},
};
constexpr int kQuadVertices = 6;
// The texture stages and samplers 2D drawing sets; the device has more
// samplers, all given their address modes and filter once.
constexpr int kDrawStages = 4, kDeviceSamplers = 12;

struct VERTEX_BATCH {
    std::array<VERTEX_PLAIN, kPlainCapacity> plain;
    std::array<VERTEX_TEXTURED, kTexturedCapacity> textured;
    std::array<VERTEX_BLEND, kBlendCapacity> blend;
    int vertexType;
    GpuPrimitive primitive;
    int count;
};

// ---- Blend and combiner tables ------------------------------------------------------------

constexpr uint32_t kUnchanged = 0;

// How the texture stages mix texture and diffuse colour, by blend mode.
enum CombinerKind : int {
    kCombinePlain,                 // select, or modulate by the diffuse colour
    kCombineFadeToFactor,          // texels fade toward the texture factor as alpha falls
    kCombineComplement,            // the texture complemented
    kCombineBrighten,              // modulate 4x
    kCombinePremultiplied,         // colour taken as multiplied by alpha, scaled by it
    kCombinePremultipliedComplement,
    kCombineBrightenPremultiplied,  // modulate 4x, scaled by alpha when it is used
    kCombinerKinds
};

struct BLEND_ROW {
    uint32_t source, destination, operation;
    bool enable;
    CombinerKind combinerKind;
};
constexpr int kBlendModes = 23;
constexpr BLEND_ROW kBlendRows[kBlendModes] = {
    {kUnchanged, kUnchanged, kGpuBlendAdd, false, kCombinePlain},
    {kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendSourceAlpha, kGpuBlendOne, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendInverseDestinationColour, kGpuBlendZero, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendZero, kGpuBlendSourceColour, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendSourceAlpha, kGpuBlendOne, kGpuBlendAdd, true, kCombinePlain},
    {kUnchanged, kUnchanged, kGpuBlendAdd, false, kCombinePlain},
    {kUnchanged, kUnchanged, kGpuBlendAdd, false, kCombinePlain},
    {kGpuBlendZero, kGpuBlendOne, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendInverseDestinationColour, kGpuBlendZero, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombineComplement},
    {kGpuBlendZero, kGpuBlendSourceColour, kGpuBlendAdd, true, kCombineFadeToFactor},
    {kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombineBrighten},
    {kGpuBlendSourceAlpha, kGpuBlendOne, kGpuBlendAdd, true, kCombineBrighten},
    {kGpuBlendOne, kGpuBlendZero, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendOne, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombinePlain},
    {kGpuBlendSourceAlpha, kGpuBlendOne, kGpuBlendReverseSubtract, true, kCombinePlain},
    {kGpuBlendOne, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombinePremultiplied},
    {kGpuBlendOne, kGpuBlendOne, kGpuBlendAdd, true, kCombinePremultiplied},
    {kGpuBlendOne, kGpuBlendOne, kGpuBlendReverseSubtract, true, kCombinePremultiplied},
    {kGpuBlendOne, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombinePremultipliedComplement},
    {kGpuBlendOne, kGpuBlendInverseSourceAlpha, kGpuBlendAdd, true, kCombineBrightenPremultiplied},
    {kGpuBlendOne, kGpuBlendOne, kGpuBlendAdd, true, kCombineBrightenPremultiplied},
};
constexpr int kSubtractMode = 3, kNativeSubtractRow = 16;

struct STAGE_ENTRY {
    uint32_t texCoordIndex;
    uint32_t colourOperation, colourArgument1, colourArgument2;
    uint32_t alphaOperation, alphaArgument1, alphaArgument2;
};
constexpr int kMaxCombinerStages = 3;
struct COMBINER_ENTRY {
    int stageCount;
    bool blendGraphicStage;  // the last stage samples the blend graphic
    STAGE_ENTRY stages[kMaxCombinerStages];
};

// How stage 0 takes alpha: from the diffuse colour when neither alpha
// blending nor the alpha test was chosen, else from the texture, scaled by
// the diffuse alpha when alpha is used.
enum AlphaCase { kAlphaFromDiffuse, kAlphaFromTexture, kAlphaModulated, kAlphaCases };

constexpr int kBlendGraphicTypes = 3;  // none, type 0, type 1

constexpr uint32_t kTexture = kGpuArgTexture, kDiffuse = kGpuArgDiffuse, kCurrent = kGpuArgCurrent;

constexpr bool IsComplemented(CombinerKind kind) {
    return kind == kCombineComplement || kind == kCombinePremultipliedComplement;
}
constexpr bool IsPremultiplied(CombinerKind kind) {
    return kind == kCombinePremultiplied || kind == kCombinePremultipliedComplement;
}

constexpr STAGE_ENTRY FirstStage(CombinerKind kind, bool diffuse, bool alpha, AlphaCase alphaCase) {
    uint32_t texture = IsComplemented(kind) ? kTexture | kGpuArgComplement : kTexture;
    STAGE_ENTRY stage{0, kGpuOpSelectArgument1, texture, kCurrent, kGpuOpSelectArgument1, kTexture, kCurrent};
    if (kind == kCombineBrighten || kind == kCombineBrightenPremultiplied) {
        stage.colourOperation = kGpuOpModulate4x;
        stage.colourArgument2 = kDiffuse;
    } else if (IsPremultiplied(kind) && alpha && !diffuse) {
        stage.colourOperation = kGpuOpModulate;
        stage.colourArgument2 = kDiffuse | kGpuArgAlphaReplicate;
    } else if (diffuse) {
        stage.colourOperation = kGpuOpModulate;
        stage.colourArgument2 = kDiffuse;
    }
    if (alphaCase == kAlphaFromDiffuse) {
        stage.alphaOperation = kGpuOpSelectArgument2;
        stage.alphaArgument2 = kDiffuse;
    } else if (alphaCase == kAlphaModulated) {
        stage.alphaOperation = kGpuOpModulate;
        stage.alphaArgument2 = kDiffuse;
    }
    return stage;
}

// The stage some kinds add after the first; false when the kind adds none.
constexpr bool SecondStage(CombinerKind kind, bool diffuse, bool alpha, STAGE_ENTRY* stage) {
    if (kind == kCombineFadeToFactor) {
        *stage = {1, kGpuOpBlendCurrentAlpha, kCurrent, kGpuArgTextureFactor, kGpuOpSelectArgument1, kCurrent, kCurrent};
        return true;
    }
    bool scaled = IsPremultiplied(kind) ? alpha && diffuse : kind == kCombineBrightenPremultiplied && alpha;
    if (!scaled) return false;
    *stage = {1, kGpuOpModulate, kCurrent, kDiffuse | kGpuArgAlphaReplicate, kGpuOpSelectArgument1, kCurrent, kCurrent};
    return true;
}

// A blend graphic multiplies what the stages made: type 0 colour and alpha,
// type 1 alpha only.
constexpr STAGE_ENTRY BlendGraphicStage(int type) {
    if (type == 0) return {1, kGpuOpModulate, kCurrent, kTexture, kGpuOpModulate, kCurrent, kTexture};
    return {1, kGpuOpSelectArgument1, kCurrent, kTexture, kGpuOpModulate, kCurrent, kTexture};
}

constexpr int CombinerIndex(int kind, int blendGraphicType, bool diffuse, bool alpha, int alphaCase) {
    return (((kind * kBlendGraphicTypes + blendGraphicType) * 2 + diffuse) * 2 + alpha) * kAlphaCases + alphaCase;
}
constexpr int kCombinerEntries = kCombinerKinds * kBlendGraphicTypes * 2 * 2 * kAlphaCases;

constexpr std::array<COMBINER_ENTRY, kCombinerEntries> MakeCombinerTable() {
    std::array<COMBINER_ENTRY, kCombinerEntries> table{};
    for (int kind = 0; kind < kCombinerKinds; ++kind)
        for (int blendType = 0; blendType < kBlendGraphicTypes; ++blendType)
            for (int diffuse = 0; diffuse < 2; ++diffuse)
                for (int alpha = 0; alpha < 2; ++alpha)
                    for (int alphaCase = 0; alphaCase < kAlphaCases; ++alphaCase) {
                        COMBINER_ENTRY entry{};
                        entry.stages[0] = FirstStage(CombinerKind(kind), diffuse, alpha, AlphaCase(alphaCase));
                        entry.stageCount = 1;
                        if (SecondStage(CombinerKind(kind), diffuse, alpha, &entry.stages[1])) entry.stageCount = 2;
                        if (blendType > 0) {
                            entry.stages[entry.stageCount++] = BlendGraphicStage(blendType - 1);
                            entry.blendGraphicStage = true;
                        }
                        table[size_t(CombinerIndex(kind, blendType, diffuse, alpha, alphaCase))] = entry;
                    }
    return table;
}
constexpr std::array<COMBINER_ENTRY, kCombinerEntries> kCombinerTable = MakeCombinerTable();

// Untextured shapes take the diffuse colour as it is.
constexpr COMBINER_ENTRY kUntexturedCombiner{
    1, false, {{0, kGpuOpSelectArgument2, kTexture, kDiffuse, kGpuOpSelectArgument2, kTexture, kDiffuse}}};

// ---- State ----------------------------------------------------------------------------------

struct BLEND_GRAPHIC {
    int graphic;  // -1 none
    int type;
    int parameters[2];
};

struct DRAW_STATE {
    DRAW_SETTINGS settings;
    BLEND_GRAPHIC blendGraphic;
    VERTEX_BATCH* batch;
    // What the last preparation chose.
    bool stateDirty;
    bool blendStale;
    int preparedFlags;
    bool prepared;
    bool alphaBlendVariant, alphaTestVariant;
    bool diffuseUsed, alphaUsed;
    int cachedBlendMode;
    int cachedAlphaTestFunction, cachedAlphaTestReference;
    int cachedFilter;  // -1: matches no draw mode
    bool cacheKnown;
    int targetGraphic;  // the drawable graphic drawn into, or -1
};
DRAW_STATE drawState;

// A new scene forgets the texture and flags last prepared.
void BeginScene() {
    if (BeginSceneIfNeeded()) drawState.prepared = false;
}

// Where the next vertex of the current type goes.
void* WritePosition() {
    VERTEX_BATCH& batch = *drawState.batch;
    switch (batch.vertexType) {
        case 0: return &batch.plain[size_t(batch.count)];
        case 1: return &batch.textured[size_t(batch.count)];
        default: return &batch.blend[size_t(batch.count)];
    }
}

const void* BatchStart() {
    VERTEX_BATCH& batch = *drawState.batch;
    switch (batch.vertexType) {
        case 0: return batch.plain.data();
        case 1: return batch.textured.data();
        default: return batch.blend.data();
    }
}

uint32_t PrimitiveCount(GpuPrimitive primitive, int count) {
    switch (primitive) {
        case GpuPrimitive::PointList: return uint32_t(count);
        case GpuPrimitive::LineList: return uint32_t(count / 2);
        case GpuPrimitive::LineStrip: return uint32_t(std::max(count - 1, 0));
        case GpuPrimitive::TriangleList: return uint32_t(count / 3);
        default: return uint32_t(std::max(count - 2, 0));
    }
}

void PresetVertexBatch() {
    if (!drawState.batch) drawState.batch = new VERTEX_BATCH();
    VERTEX_BATCH& batch = *drawState.batch;
    for (auto& vertex : batch.plain) vertex.rhw = 1.0f;
    for (auto& vertex : batch.textured) vertex.rhw = 1.0f;
    for (auto& vertex : batch.blend) vertex.rhw = 1.0f;
    batch.vertexType = 1;
    batch.primitive = GpuPrimitive::TriangleList;
    batch.count = 0;
}

void SwitchVertexType(int type) {
    if (!drawState.batch || drawState.batch->vertexType == type) return;
    FlushVertexBatch();
    drawState.batch->vertexType = type;
}

// Room for a quad in a 2D triangle list.
void MakeRoomForQuad() {
    VERTEX_BATCH& batch = *drawState.batch;
    if (batch.primitive != GpuPrimitive::TriangleList ||
        batch.count + kQuadVertices > kVertexTypes[batch.vertexType].capacity) {
        FlushVertexBatch();
        batch.primitive = GpuPrimitive::TriangleList;
    }
}

uint32_t PackedDiffuse() {
    const DRAW_SETTINGS& settings = drawState.settings;
    uint32_t alpha = settings.blendMode != 0 ? uint32_t(settings.blendParameter) : 255;
    return alpha << 24 | uint32_t(settings.tint[0]) << 16 | uint32_t(settings.tint[1]) << 8 | settings.tint[2];
}

bool TintIsWhite() {
    const uint8_t* tint = drawState.settings.tint;
    return tint[0] == 255 && tint[1] == 255 && tint[2] == 255;
}

GpuTexture* PieceTexture(const DRAW_PIECE& piece) { return piece.block ? piece.block->texture : nullptr; }

GRAPHIC_RECORD* FindBlendGraphic() {
    return FindValidRecord<GRAPHIC_RECORD>(drawState.blendGraphic.graphic, kGraphicHandle);
}

// The blend graphic's texture as its handle has it now: a device made
// again gave it new textures.
GpuTexture* BlendGraphicTexture() {
    GRAPHIC_RECORD* blend = FindBlendGraphic();
    return blend && blend->pieceCount ? PieceTexture(blend->pieces[0]) : nullptr;
}

// Whether a blend graphic's texture is in the device: only a blend graphic
// puts one beyond stage 0.
bool DeviceHoldsBlendTexture() {
    for (int stage = 1; stage < kMaxCombinerStages; ++stage) {
        GpuTexture* held = nullptr;
        if (QueryCachedTexture(stage, &held) && held) return true;
    }
    return false;
}

// Whether stage 0 of the device holds another texture, as the state cache
// knows it (selecting a draw target empties it, a new device forgets it).
bool StageTextureDiffers(GpuTexture* texture) {
    GpuTexture* held = nullptr;
    return !QueryCachedTexture(0, &held) || held != texture || AreWritesForced();
}

// ---- Preparing the states ------------------------------------------------------------------

const COMBINER_ENTRY& ChooseCombiner(GpuTexture* texture, int combinerKind) {
    if (!texture) return kUntexturedCombiner;
    AlphaCase alphaCase = !drawState.alphaBlendVariant && !drawState.alphaTestVariant ? kAlphaFromDiffuse
                          : drawState.alphaUsed                                      ? kAlphaModulated
                                                                                     : kAlphaFromTexture;
    int blendType = drawState.blendGraphic.graphic == -1 ? 0 : 1 + (drawState.blendGraphic.type == 1);
    return kCombinerTable[size_t(
        CombinerIndex(combinerKind, blendType, drawState.diffuseUsed, drawState.alphaUsed, alphaCase))];
}

void WriteCombiner(const COMBINER_ENTRY& entry, GpuTexture* texture) {
    bool temporaryRegister = QueryDeviceLimits().stageTemporaryRegister;
    for (int stage = 0; stage < entry.stageCount; ++stage) {
        const STAGE_ENTRY& s = entry.stages[stage];
        GpuTexture* stageTexture = stage == 0 ? texture : nullptr;
        if (entry.blendGraphicStage && stage == entry.stageCount - 1) stageTexture = BlendGraphicTexture();
        WriteTexture(stage, stageTexture);
        WriteStageState(stage, GpuStageState::TexCoordIndex, s.texCoordIndex);
        WriteStageState(stage, GpuStageState::ColourOperation, s.colourOperation);
        WriteStageState(stage, GpuStageState::ColourArgument1, s.colourArgument1);
        WriteStageState(stage, GpuStageState::ColourArgument2, s.colourArgument2);
        WriteStageState(stage, GpuStageState::AlphaOperation, s.alphaOperation);
        WriteStageState(stage, GpuStageState::AlphaArgument1, s.alphaArgument1);
        WriteStageState(stage, GpuStageState::AlphaArgument2, s.alphaArgument2);
        if (temporaryRegister) WriteStageState(stage, GpuStageState::ResultArgument, kGpuArgCurrent);
    }
    WriteStageState(entry.stageCount, GpuStageState::ColourOperation, kGpuOpDisable);
    WriteStageState(entry.stageCount, GpuStageState::AlphaOperation, kGpuOpDisable);
    for (int stage = entry.stageCount; stage < kDrawStages; ++stage) WriteTexture(stage, nullptr);
}

void ApplyBlendState(GpuTexture* texture) {
    const DRAW_SETTINGS& settings = drawState.settings;
    int row = std::clamp(settings.blendMode, 0, kBlendModes - 1);
    if (row == 0 && texture && drawState.alphaBlendVariant) row = 1;
    if (row == kSubtractMode && QueryDeviceLimits().nativeBlendOperation) row = kNativeSubtractRow;
    const BLEND_ROW& blend = kBlendRows[row];

    bool alphaTest = false;
    uint32_t reference = 0, function = kGpuCompareGreater;
    if (drawState.alphaTestVariant) {
        alphaTest = true;
        reference = 16;
    } else if (blend.enable) {
        alphaTest = true;
    }
    if (settings.alphaTestFunction != -1) {
        alphaTest = true;
        reference = uint32_t(settings.alphaTestReference);
        function = uint32_t(settings.alphaTestFunction);
    }
    SwitchVertexType(!texture ? 0 : drawState.blendGraphic.graphic != -1 ? 2 : 1);
    WriteRenderState(GpuRenderState::AlphaFunction, function);
    WriteRenderState(GpuRenderState::AlphaReference, reference);
    WriteRenderState(GpuRenderState::AlphaTestEnable, alphaTest);
    WriteRenderState(GpuRenderState::AlphaBlendEnable, blend.enable);
    WriteRenderState(GpuRenderState::TextureFactor, 0xFFFFFFFF);
    if (blend.source != kUnchanged) WriteRenderState(GpuRenderState::SourceBlend, blend.source);
    if (blend.destination != kUnchanged) WriteRenderState(GpuRenderState::DestinationBlend, blend.destination);
    WriteRenderState(GpuRenderState::BlendOperation, blend.operation);
    WriteRenderState(GpuRenderState::SeparateAlphaBlendEnable, 0);
    WriteRenderState(GpuRenderState::SourceBlendAlpha, kGpuBlendOne);
    WriteRenderState(GpuRenderState::DestinationBlendAlpha, kGpuBlendZero);
    WriteRenderState(GpuRenderState::BlendOperationAlpha, kGpuBlendAdd);
    WriteCombiner(ChooseCombiner(texture, blend.combinerKind), texture);
    drawState.blendStale = false;
}

void WriteFilter(int filter, int samplers) {
    uint32_t magnification = kGpuFilterPoint, minification = kGpuFilterPoint, mip = kGpuFilterNone;
    if (filter == kFilterBilinear) {
        magnification = minification = kGpuFilterLinear;
    } else if (filter == kFilterAnisotropic) {
        magnification = kGpuFilterLinear;
        minification = kGpuFilterAnisotropic;
        mip = kGpuFilterLinear;
    }
    for (int sampler = 0; sampler < samplers; ++sampler) {
        WriteSamplerState(sampler, GpuSamplerState::MagnificationFilter, magnification);
        WriteSamplerState(sampler, GpuSamplerState::MinificationFilter, minification);
        WriteSamplerState(sampler, GpuSamplerState::MipFilter, mip);
        if (filter == kFilterAnisotropic) WriteSamplerState(sampler, GpuSamplerState::MaxAnisotropy, 1);
    }
}

void WriteFixed2DStates(int flags) {
    WriteRenderState(GpuRenderState::Lighting, 0);
    WriteRenderState(GpuRenderState::SpecularEnable, 0);
    WriteRenderState(GpuRenderState::ZEnable, kGpuDepthOff);
    WriteRenderState(GpuRenderState::ZWriteEnable, 0);
    WriteRenderState(GpuRenderState::FillMode, kGpuFillSolid);
    WriteRenderState(GpuRenderState::ShadeMode, (flags & kDrawGouraud) ? kGpuShadeGouraud : kGpuShadeFlat);
    WriteRenderState(GpuRenderState::CullMode, kGpuCullNone);
}

// Stores a chosen value; a change flushes and makes the blend state stale.
template <class Value>
void Choose(Value& cached, Value value) {
    if (drawState.cacheKnown && cached == value && !AreWritesForced()) return;
    FlushVertexBatch();
    cached = value;
    drawState.blendStale = true;
}

// ---- Geometry ------------------------------------------------------------------------------------

struct QUAD_CORNER {
    float x, y, u, v;
};

// One axis of ClipCorner: the position onto [low, high], the texture
// coordinate moved by what it lost (perPixel: texture units per pixel).
void ClipAxis(float& position, float& coordinate, float low, float high, float perPixel) {
    if (position < low) {
        coordinate += (low - position) * perPixel;
        position = low;
    } else if (position > high) {
        coordinate -= (position - high) * perPixel;
        position = high;
    }
}

// Moves a vertex outside the draw area onto its edge, moving its texture
// coordinate by the texels it lost (dudx, dvdy: texture units per pixel).
void ClipCorner(QUAD_CORNER& corner, float dudx, float dvdy) {
    const DRAW_AREA& area = drawState.settings.area;
    ClipAxis(corner.x, corner.u, area.leftF, area.rightF, dudx);
    ClipAxis(corner.y, corner.v, area.topF, area.bottomF, dvdy);
}

// The blend graphic's texture coordinates for a screen point of the quad:
// it lies over the drawn graphic with the same top-left corner.
void BlendCoordinates(const QUAD_CORNER& corner, float originX, float originY, float* u, float* v) {
    GRAPHIC_RECORD* blend = FindBlendGraphic();
    if (!blend || blend->pieceCount == 0) {
        *u = *v = 0;
        return;
    }
    const DRAW_PIECE& piece = blend->pieces[0];
    *u = (piece.texelX + corner.x - originX) / float(piece.block->textureWidth);
    *v = (piece.texelY + corner.y - originY) / float(piece.block->textureHeight);
}

// The six vertices of a quad: P0 top-left, P1 top-right, P2 bottom-left,
// P3 bottom-right, P4 bottom-left, P5 top-right; the diffuse colour in P0
// and P3 only (flat shading takes each triangle's first).
void EmitQuad(const QUAD_CORNER corners[4], float originX, float originY) {
    static constexpr int kOrder[kQuadVertices] = {0, 1, 2, 3, 2, 1};
    VERTEX_BATCH& batch = *drawState.batch;
    uint32_t diffuse = drawState.settings.packedDiffuse;
    float z = drawState.settings.drawZ;
    for (int i = 0; i < kQuadVertices; ++i) {
        const QUAD_CORNER& corner = corners[kOrder[i]];
        if (batch.vertexType == 2) {
            auto* vertex = static_cast<VERTEX_BLEND*>(WritePosition());
            vertex->x = corner.x;
            vertex->y = corner.y;
            vertex->z = z;
            vertex->u = corner.u;
            vertex->v = corner.v;
            BlendCoordinates(corner, originX, originY, &vertex->u2, &vertex->v2);
            if (i == 0 || i == 3) vertex->diffuse = diffuse;
        } else {
            auto* vertex = static_cast<VERTEX_TEXTURED*>(WritePosition());
            vertex->x = corner.x;
            vertex->y = corner.y;
            vertex->z = z;
            vertex->u = corner.u;
            vertex->v = corner.v;
            if (i == 0 || i == 3) vertex->diffuse = diffuse;
        }
        ++batch.count;
    }
}

// The piece's texture and states, prepared when anything changed; false
// for a piece whose texture could not be made again, which is left out.
bool PreparePiece(const DRAW_PIECE& piece, int flags) {
    GpuTexture* texture = PieceTexture(piece);
    if (!texture) return false;
    if (drawState.stateDirty || !drawState.prepared || flags != drawState.preparedFlags ||
        StageTextureDiffers(texture))
        PrepareDrawState(texture, flags);
    MakeRoomForQuad();
    return true;
}

// Each piece as an axis-aligned quad from (left, top), `direction` 1 or -1
// (mirrored left to right, the graphic's width `mirrorWidth`), clipped to
// the draw area when asked.
void EmitPieces(GRAPHIC_RECORD* graphic, float left, float top, int flags, bool clip, int direction) {
    for (int index = 0; index < graphic->pieceCount; ++index) {
        const DRAW_PIECE& piece = graphic->pieces[index];
        if (!PreparePiece(piece, flags)) continue;
        const PIECE_CORNER* c = piece.corners;
        float x0 = direction > 0 ? left + c[0].x : left + float(graphic->width) - c[0].x;
        float x1 = direction > 0 ? left + c[1].x : left + float(graphic->width) - c[1].x;
        QUAD_CORNER corners[4] = {{x0, top + c[0].y, c[0].u, c[0].v},
                                  {x1, top + c[0].y, c[1].u, c[0].v},
                                  {x0, top + c[2].y, c[0].u, c[2].v},
                                  {x1, top + c[2].y, c[1].u, c[2].v}};
        if (direction < 0) {
            std::swap(corners[0], corners[1]);
            std::swap(corners[2], corners[3]);
        }
        if (clip) {
            float dudx = float(direction) / float(piece.block->textureWidth);
            float dvdy = 1.0f / float(piece.block->textureHeight);
            for (QUAD_CORNER& corner : corners) ClipCorner(corner, dudx, dvdy);
        }
        EmitQuad(corners, left, top);
    }
}

// Whether the graphic's textures are those drawn into.
bool IsDrawnInto(const GRAPHIC_RECORD* graphic) {
    auto* target = FindValidRecord<GRAPHIC_RECORD>(drawState.targetGraphic, kGraphicHandle);
    return graphic && target && graphic->textureSet == target->textureSet;
}

// A refusal of BeginDrawing: in the log file when the operation explains
// them, else only beside it.
template <typename... Values>
GRAPHIC_RECORD* Refuse(bool explain, const char* operation, const char* format, Values... values) {
    if (explain)
        LogRefusal(operation, format, values...);
    else
        LogRefusalQuietly(operation, format, values...);
    return nullptr;
}

// The checks every drawing operation starts with: the graphic, or null
// (with the result in *result) when nothing is to be drawn. DrawGraphic,
// DrawGraphicRotated and DrawGraphicRect keep the log file as it always was
// (their refusals go only beside it); the later drawing operations
// `explain` in the log file too.
GRAPHIC_RECORD* BeginDrawing(int graphic, int* result, const char* operation = "Drawing", bool explain = false) {
    *result = 0;
    if (drawState.settings.area.empty) return nullptr;
    WaitWhileInactive();
    *result = -1;
    auto* record = FindValidRecord<GRAPHIC_RECORD>(graphic, kGraphicHandle);
    if (!record) return Refuse(explain, operation, "%d is not a graphic handle", graphic);
    if (IsDrawnInto(record) || IsDrawnInto(FindBlendGraphic())) {
        AddLogFormatted("%s: graphic %d would be drawn into itself", operation, graphic);
        return nullptr;
    }
    if (drawState.blendGraphic.graphic != -1) {
        GRAPHIC_RECORD* blend = FindBlendGraphic();
        if (!blend || blend->width < record->width || blend->height < record->height)
            return Refuse(explain, operation, "blend graphic %d is smaller than graphic %d",
                          drawState.blendGraphic.graphic, graphic);
    }
    if (!QueryGraphicsDevice()) return Refuse(explain, operation, "there is no graphics device for graphic %d", graphic);
    *result = 0;
    BeginScene();
    return record;
}

// BeginDrawing for the operations that log why they refuse, the library
// not started included.
GRAPHIC_RECORD* BeginExplainedDrawing(const char* operation, int graphic, int* result) {
    *result = -1;
    if (!IsLibraryStarted()) {
        LogRefusal(operation, "the library is not started");
        return nullptr;
    }
    return BeginDrawing(graphic, result, operation, true);
}

bool IsInsideArea(int x, int y, int width, int height) {
    const DRAW_AREA& area = drawState.settings.area;
    return x >= area.left && y >= area.top && int64_t(x) + width <= area.right && int64_t(y) + height <= area.bottom;
}

// A position worked out in 64 bits, held to the range of int: one past
// either end lies outside every draw area all the same.
int ClampToInt(int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

// The rectangle as a draw area, clamped into `outer` edge by edge.
DRAW_AREA AreaWithin(const DRAW_AREA& outer, int x, int y, int width, int height) {
    DRAW_AREA area{x, y, ClampToInt(int64_t(x) + width), ClampToInt(int64_t(y) + height), 0, 0, 0, 0, false};
    area.right = std::max(area.right, area.left);
    area.bottom = std::max(area.bottom, area.top);
    area.bottom = std::clamp(area.bottom, outer.top, outer.bottom);
    area.top = std::clamp(area.top, outer.top, outer.bottom);
    area.right = std::clamp(area.right, outer.left, outer.right);
    area.left = std::clamp(area.left, outer.left, outer.right);
    return area;
}

// ---- Rotated geometry ----------------------------------------------------------------------

// Graphic point (hw, hh) lands on (cx, cy); the graphic is scaled by sx
// and sy (negative: mirrored), then turned clockwise by the angle whose
// sine and cosine are s and c.
struct ROTATION {
    float cx, cy, hw, hh, sx, sy;
    bool rotated;
    float s, c;
};

// The angle in single precision, sine and cosine taken once per call; an
// angle of 0 turns nothing at all.
void SetAngle(ROTATION& r, double angle) {
    r.rotated = angle != 0.0;
    if (!r.rotated) return;
    float single = float(angle);
    r.s = std::sin(single);
    r.c = std::cos(single);
}

// Corner (px, py) of the graphic on the screen.
void PlaceCorner(const ROTATION& r, float px, float py, float* x, float* y) {
    float ox = (px - r.hw) * r.sx, oy = (py - r.hh) * r.sy;
    if (!r.rotated) {
        *x = r.cx + ox;
        *y = r.cy + oy;
        return;
    }
    *x = r.cx + ox * r.c - oy * r.s;
    *y = r.cy + ox * r.s + oy * r.c;
}

// Within 4 degrees of a right angle, as the windows of the snapping rule
// give it.
bool NearRightAngle(double angle) {
    static constexpr double kWindows[][2] = {{-0.06981317007977318, 0.06981317007977318},
                                             {1.5009831567151235, 1.6406094968746698},
                                             {3.07177948351002, 3.2114058236695664},
                                             {4.642575810304916, 4.782202150464463},
                                             {6.213372137099813, 6.3529984772593595}};
    if (angle < kWindows[0][0] || angle > kWindows[4][1]) return true;
    for (const auto& window : kWindows)
        if (angle > window[0] && angle < window[1]) return true;
    return false;
}

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }
bool NearInteger(float value) { return Near(value, std::round(value), 0.001f); }

void ShiftQuad(QUAD_CORNER corners[4], float dx, float dy) {
    for (int i = 0; i < 4; ++i) {
        corners[i].x += dx;
        corners[i].y += dy;
    }
}

// Corners 0-3 are P0, P1 (= P5), P2 (= P4), P3. An odd side whose vertical
// (horizontal) edge lies on a whole pixel moves half a pixel back onto the
// pixel grid. The single-piece computation snaps the same way: snapping
// edges that already lie between pixels would sample every texel at its
// edge, losing one row or column of the picture and doubling another.
void SnapToPixels(QUAD_CORNER corners[4], bool oddWidth, bool oddHeight) {
    const QUAD_CORNER &p0 = corners[0], &p1 = corners[1], &p2 = corners[2];
    bool vertical = Near(p0.x, p2.x, 0.01f) || Near(p0.x, p1.x, 0.01f);
    float dx = oddWidth && vertical && NearInteger(p0.x) ? -0.5f : 0.0f;
    bool horizontal = Near(p0.y, p2.y, 0.01f) || Near(p0.y, p1.y, 0.01f);
    float dy = oddHeight && horizontal && NearInteger(p0.y) ? -0.5f : 0.0f;
    ShiftQuad(corners, dx, dy);
}

ROTATION CentreAndHalfSize(int x, int y, double scale, int width, int height) {
    ROTATION r{};
    bool evenWidth = width % 2 == 0, evenHeight = height % 2 == 0;
    r.hw = float(width) * 0.5f;
    r.hh = float(height) * 0.5f;
    if (scale == 1.0 && !evenWidth != !evenHeight) {
        r.cx = float(x);
        r.cy = float(y);
        if (evenWidth) r.hw -= 0.5f;
        if (evenHeight) r.hh -= 0.5f;
    } else if (scale == 1.0 && !evenWidth && !evenHeight) {
        r.cx = float(x);
        r.cy = float(y);
    } else {
        r.cx = float(x) - 0.5f;
        r.cy = float(y) - 0.5f;
    }
    return r;
}

// ---- A graphic onto four points -------------------------------------------------------------

// Rotated drawing snaps each piece on its own, by which sides are odd.
struct PIECE_SNAPPING {
    bool active, oddWidth, oddHeight;
};

struct GRAPHIC_QUAD {
    QUAD_CORNER corners[4];  // where the graphic's top-left, top-right, bottom-left, bottom-right land
    float originX, originY;  // where a blend graphic's top-left corner lies
    PIECE_SNAPPING snapping;
};

float Mix(float a, float b, float share) { return (1.0f - share) * a + share * b; }

// The point at (across, down), shares of the width and height, within the
// quad. Exact at the corners, and the same for every piece sharing it.
void PointInQuad(const QUAD_CORNER quad[4], float across, float down, float* x, float* y) {
    *x = Mix(Mix(quad[0].x, quad[1].x, across), Mix(quad[2].x, quad[3].x, across), down);
    *y = Mix(Mix(quad[0].y, quad[1].y, across), Mix(quad[2].y, quad[3].y, across), down);
}

// Every piece of the graphic as the part of the quad its share of the
// graphic covers: pieces of a graphic split into several textures meet
// without a gap or an overlap, whatever the quad.
void EmitGraphicOnto(GRAPHIC_RECORD* record, const GRAPHIC_QUAD& quad, int flags) {
    float width = float(record->width), height = float(record->height);
    for (int index = 0; index < record->pieceCount; ++index) {
        const DRAW_PIECE& piece = record->pieces[index];
        if (!PreparePiece(piece, flags)) continue;
        QUAD_CORNER corners[4];
        for (int i = 0; i < 4; ++i) {
            const PIECE_CORNER& c = piece.corners[i];
            PointInQuad(quad.corners, c.x / width, c.y / height, &corners[i].x, &corners[i].y);
            corners[i].u = c.u;
            corners[i].v = c.v;
        }
        if (quad.snapping.active) SnapToPixels(corners, quad.snapping.oddWidth, quad.snapping.oddHeight);
        EmitQuad(corners, quad.originX, quad.originY);
    }
}

// The graphic's corners placed by a rotation.
GRAPHIC_QUAD QuadOf(const ROTATION& r, int width, int height) {
    GRAPHIC_QUAD quad{};
    float w = float(width), h = float(height);
    const float graphicCorners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (int i = 0; i < 4; ++i)
        PlaceCorner(r, graphicCorners[i][0], graphicCorners[i][1], &quad.corners[i].x, &quad.corners[i].y);
    return quad;
}

// The blend graphic lies over the drawn quad's top-left corner.
void SetOriginAtTopLeft(GRAPHIC_QUAD& quad) {
    quad.originX = quad.corners[0].x;
    quad.originY = quad.corners[0].y;
    for (const QUAD_CORNER& corner : quad.corners) {
        quad.originX = std::min(quad.originX, corner.x);
        quad.originY = std::min(quad.originY, corner.y);
    }
}

// The draw flags of the scaled draws.
int ScaledDrawFlags(const GRAPHIC_RECORD& record, int transparent) {
    return (transparent ? kDrawTransparent : 0) | GraphicTextureFlags(record);
}

// A drawing operation that explains its refusals: the graphic onto the
// quad `place` makes for it.
template <typename Place>
int DrawGraphicPlaced(const char* operation, int graphic, int transparent, const Place& place) {
    int result = 0;
    GRAPHIC_RECORD* record = BeginExplainedDrawing(operation, graphic, &result);
    if (!record) return result;
    GRAPHIC_QUAD quad = place(*record);
    SetOriginAtTopLeft(quad);
    EmitGraphicOnto(record, quad, ScaledDrawFlags(*record, transparent));
    return 0;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

void ResetDrawSettings() {
    DRAW_SETTINGS& settings = drawState.settings;
    settings = {};
    settings.tint[0] = settings.tint[1] = settings.tint[2] = 255;
    settings.alphaTestFunction = -1;
    settings.drawZ = 0.2f;
    settings.packedDiffuse = PackedDiffuse();
    drawState.blendGraphic = {-1, 0, {0, 0}};
    drawState.stateDirty = true;
    GraphicCreateSettings() = DefaultGraphicCreateSettings();
    const SCREEN_SETTINGS& screen = QueryScreenSettings();
    SetDrawAreaDirectly({0, 0, screen.width, screen.height, 0, 0, float(screen.width), float(screen.height),
                         screen.width == 0 || screen.height == 0});
}

const DRAW_SETTINGS& QueryDrawSettings() { return drawState.settings; }

void SetDrawAreaDirectly(const DRAW_AREA& area) {
    DRAW_AREA& stored = drawState.settings.area;
    stored = area;
    stored.leftF = float(area.left);
    stored.topF = float(area.top);
    stored.rightF = float(area.right);
    stored.bottomF = float(area.bottom);
    stored.empty = area.left == area.right || area.top == area.bottom;
}

int SetDrawTint(int red, int green, int blue) {
    uint8_t wanted[3] = {uint8_t(std::clamp(red, 0, 255)), uint8_t(std::clamp(green, 0, 255)),
                         uint8_t(std::clamp(blue, 0, 255))};
    uint8_t* tint = drawState.settings.tint;
    if (std::memcmp(tint, wanted, 3) == 0) return 0;
    bool wasWhite = TintIsWhite();
    std::memcpy(tint, wanted, 3);
    if (wasWhite != TintIsWhite()) drawState.stateDirty = true;
    drawState.settings.packedDiffuse = PackedDiffuse();
    return 0;
}

void SetDrawTintPacked(uint32_t value) {
    uint8_t wanted[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    uint8_t* tint = drawState.settings.tint;
    if (std::memcmp(tint, wanted, 3) == 0) return;
    std::memcpy(tint, wanted, 3);
    drawState.stateDirty = true;
    if (IsHardwareDrawing()) drawState.settings.packedDiffuse = PackedDiffuse();
}

int SetBlendMode(int mode, int parameter) {
    parameter = std::clamp(parameter, 0, 255);
    DRAW_SETTINGS& settings = drawState.settings;
    if (mode == settings.blendMode && parameter == settings.blendParameter) return 0;
    WaitWhileInactive();
    if (mode != settings.blendMode) drawState.stateDirty = true;
    settings.blendMode = mode;
    settings.blendParameter = parameter;
    settings.packedDiffuse = PackedDiffuse();
    return 0;
}

int SetAlphaTest(int function, int reference) {
    reference = std::clamp(reference, 0, 255);
    DRAW_SETTINGS& settings = drawState.settings;
    if (function == settings.alphaTestFunction && reference == settings.alphaTestReference) return 0;
    settings.alphaTestFunction = function;
    settings.alphaTestReference = reference;
    drawState.stateDirty = true;
    settings.packedDiffuse = PackedDiffuse();
    return 0;
}

int SetDrawFilterMode(int mode) {
    if (mode == drawState.settings.drawFilter) return 0;
    drawState.settings.drawFilter = mode;
    drawState.stateDirty = true;
    return 0;
}

int SetBlendGraphic(int graphic, int type, int parameter1, int parameter2) {
    if (graphic > 0 && !FindGraphicForCall("SetBlendGraphic", graphic)) return -1;
    WaitWhileInactive();
    if (graphic > 0) {
        drawState.blendGraphic = {graphic, type == 1 ? 1 : 0,
                                  {std::clamp(parameter1, 0, 255), type == 1 ? std::clamp(parameter2, 0, 255) : 0}};
        if (!IsHardwareDrawing() || !QueryGraphicsDevice()) return -1;
        drawState.stateDirty = true;
        drawState.blendStale = true;
        return 0;
    }
    drawState.blendGraphic.graphic = -1;
    if (IsHardwareDrawing() && !QueryGraphicsDevice()) return -1;
    if (DeviceHoldsBlendTexture() || AreWritesForced()) {
        FlushVertexBatch();
        drawState.stateDirty = true;
        drawState.blendStale = true;
    }
    return 0;
}

void NoteDrawTargetGraphic(int graphic) { drawState.targetGraphic = graphic; }

void QueryBlendGraphic(int* graphic, int* type, int* parameter1, int* parameter2) {
    *graphic = drawState.blendGraphic.graphic;
    *type = drawState.blendGraphic.type;
    *parameter1 = drawState.blendGraphic.parameters[0];
    *parameter2 = drawState.blendGraphic.parameters[1];
}

// ---- Device state ----------------------------------------------------------------------------

void EndDrawState() {
    FlushVertexBatch();
    ForgetAllCachedStates();
    drawState.prepared = false;
    drawState.cacheKnown = false;
}

void InitialiseDeviceState() {
    GpuDevice* device = QueryGraphicsDevice();
    if (!device) return;
    SetBatchFlush(FlushVertexBatch);
    PresetVertexBatch();
    ForgetCachedTextures();
    drawState.cacheKnown = false;
    for (int sampler = 0; sampler < kDeviceSamplers; ++sampler) {
        for (GpuSamplerState address : {GpuSamplerState::AddressU, GpuSamplerState::AddressV, GpuSamplerState::AddressW})
            WriteSamplerState(sampler, address, kGpuAddressClamp);
    }
    WriteFilter(drawState.settings.drawFilter, kDeviceSamplers);
    WriteRenderState(GpuRenderState::CullMode, kGpuCullNone);
    WriteRenderState(GpuRenderState::Lighting, 1);
    WriteRenderState(GpuRenderState::ShadeMode, kGpuShadeFlat);
    WriteRenderState(GpuRenderState::DitherEnable, 0);
    WriteRenderState(GpuRenderState::SpecularEnable, 1);
    WriteRenderState(GpuRenderState::AmbientMaterialSource, 0);
    WriteRenderState(GpuRenderState::NormalizeNormals, 1);
    WriteRenderState(GpuRenderState::FogEnable, 0);
    WriteRenderState(GpuRenderState::FogVertexMode, 0);
    WriteRenderState(GpuRenderState::FogColour, 0);
    float zero = 0.0f, one = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &zero, 4);
    WriteRenderState(GpuRenderState::FogStart, bits);
    std::memcpy(&bits, &one, 4);
    WriteRenderState(GpuRenderState::FogEnd, bits);
    GpuMaterial material;
    device->GetMaterial(&material);
    WriteMaterial(material);
    const SCREEN_SETTINGS& screen = QueryScreenSettings();
    NoteDeviceViewport({0, 0, uint32_t(screen.width), uint32_t(screen.height), 0.0f, 1.0f},
                       {0, 0, screen.width, screen.height});
    drawState.cachedFilter = -1;
    drawState.stateDirty = true;
    drawState.blendStale = true;
    ReapplyDeviceState();
    BeginScene();
    PrepareDrawState(nullptr, 0);
}

void ReapplyDeviceState() {
    if (!QueryGraphicsDevice()) return;
    RewriteAllCachedStates();
    drawState.stateDirty = true;
    drawState.blendStale = true;
}

void PrepareDrawState(GpuTexture* texture, int flags) {
    DRAW_STATE& s = drawState;
    const DRAW_SETTINGS& settings = s.settings;
    s.stateDirty = false;
    WriteFixed2DStates(flags);
    bool alphaBlend = false, alphaTest = false;
    if (!(flags & kDrawSkipBlendAndAlpha) && texture && (flags & kDrawTransparent) &&
        (flags & (kTextureAlphaChannel | kTextureAlphaTest))) {
        if ((settings.blendMode != 0 && settings.blendMode != 8) ||
            (!(flags & kDrawUnscaled) && settings.drawFilter == kFilterBilinear)) {
            alphaBlend = true;
        } else {
            alphaTest = (flags & kTextureAlphaTest) != 0;
            alphaBlend = (flags & kTextureAlphaChannel) != 0;
        }
    }
    bool diffuseUsed = (flags & kDrawForceDiffuse) || !TintIsWhite();
    bool alphaUsed = (flags & kDrawForceAlpha) || settings.blendMode != 0;
    Choose(s.diffuseUsed, diffuseUsed);
    Choose(s.alphaUsed, alphaUsed);
    if (StageTextureDiffers(texture)) s.blendStale = true;
    Choose(s.cachedBlendMode, settings.blendMode);
    Choose(s.alphaBlendVariant, alphaBlend);
    Choose(s.alphaTestVariant, alphaTest);
    Choose(s.cachedAlphaTestFunction, settings.alphaTestFunction);
    Choose(s.cachedAlphaTestReference, settings.alphaTestReference);
    s.cacheKnown = true;
    if (s.blendStale || QueryDeviceLimits().programmableShaders) ApplyBlendState(texture);
    if (settings.drawFilter != s.cachedFilter && settings.drawFilter >= kFilterNearest &&
        settings.drawFilter <= kFilterAnisotropic) {
        FlushVertexBatch();
        s.cachedFilter = settings.drawFilter;
        WriteFilter(settings.drawFilter, kDrawStages);
    }
    if (!(flags & kDrawKeepAddressModes))
        for (int sampler = 0; sampler < kDrawStages; ++sampler) {
            WriteSamplerState(sampler, GpuSamplerState::AddressU, kGpuAddressClamp);
            WriteSamplerState(sampler, GpuSamplerState::AddressV, kGpuAddressClamp);
        }
    s.preparedFlags = flags;
    s.prepared = true;
}

int FlushVertexBatch() {
    GpuDevice* device = QueryGraphicsDevice();
    if (!device) return -1;
    VERTEX_BATCH* batch = drawState.batch;
    if (!batch || batch->count == 0) return 0;
    if (!IsProcessEndRequested()) {
        BeginScene();
        const VERTEX_TYPE& type = kVertexTypes[batch->vertexType];
        WriteFvf(type.fvf);
        device->DrawPrimitiveUP(batch->primitive, PrimitiveCount(batch->primitive, batch->count), BatchStart(),
                                uint32_t(type.stride));
    }
    batch->count = 0;
    return 0;
}

// ---- Drawing --------------------------------------------------------------------------------------

namespace {

int DrawGraphicUnscaled(const char* operation, int x, int y, int graphic, int transparent) {
    if (!IsLibraryStarted()) return RefuseBeforeStart(operation, /*quietly=*/true);
    int result = 0;
    GRAPHIC_RECORD* record = BeginDrawing(graphic, &result, operation);
    if (!record) return result;
    int flags = (transparent ? kDrawTransparent : 0) | kDrawUnscaled | GraphicTextureFlags(*record);
    bool clip = !IsInsideArea(x, y, record->width, record->height);
    EmitPieces(record, float(x) - 0.5f, float(y) - 0.5f, flags, clip, 1);
    return 0;
}

}  // namespace

int DrawGraphic(int x, int y, int graphic, int transparent) {
    return DrawGraphicUnscaled("DrawGraphic", x, y, graphic, transparent);
}

int DrawGraphicRotated(int x, int y, double scale, double angle, int graphic, int transparent, int turn) {
    int result = 0;
    if (scale == 0.0) return LogRefusalQuietly("DrawGraphicRotated", "scale 0 draws nothing (graphic %d)", graphic);
    GRAPHIC_RECORD* record = BeginDrawing(graphic, &result, "DrawGraphicRotated");
    if (!record) return result;
    ROTATION r = CentreAndHalfSize(x, y, scale, record->width, record->height);
    r.sy = float(scale);
    r.sx = turn ? -r.sy : r.sy;
    SetAngle(r, angle);
    GRAPHIC_QUAD quad = QuadOf(r, record->width, record->height);
    quad.originX = r.cx - r.hw * r.sy;
    quad.originY = r.cy - r.hh * r.sy;
    bool oddWidth = record->width % 2 != 0, oddHeight = record->height % 2 != 0;
    quad.snapping = {r.rotated && NearRightAngle(angle) && (oddWidth || oddHeight), oddWidth, oddHeight};
    EmitGraphicOnto(record, quad, ScaledDrawFlags(*record, transparent));
    return 0;
}

int DrawGraphicStretched(int left, int top, int right, int bottom, int graphic, int transparent) {
    return DrawGraphicPlaced("DrawGraphicStretched", graphic, transparent, [&](const GRAPHIC_RECORD&) {
        float l = float(left) - 0.5f, t = float(top) - 0.5f, r = float(right) - 0.5f, b = float(bottom) - 0.5f;
        return GRAPHIC_QUAD{{{l, t, 0, 0}, {r, t, 0, 0}, {l, b, 0, 0}, {r, b, 0, 0}}, 0, 0, {}};
    });
}

int DrawGraphicQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graphic, int transparent) {
    return DrawGraphicPlaced("DrawGraphicQuad", graphic, transparent, [&](const GRAPHIC_RECORD&) {
        // The points are pixel corners; vertices lie half a pixel before them.
        auto corner = [](int x, int y) { return QUAD_CORNER{float(x) - 0.5f, float(y) - 0.5f, 0, 0}; };
        return GRAPHIC_QUAD{{corner(x1, y1), corner(x2, y2), corner(x4, y4), corner(x3, y3)}, 0, 0, {}};
    });
}

int DrawGraphicTransformed(double x, double y, double pivotX, double pivotY, double scaleX, double scaleY,
                           double angle, int graphic, int transparent, int flipX, int flipY) {
    static constexpr const char* kOperation = "DrawGraphicTransformed";
    const struct {
        const char* name;
        double value;
    } numbers[] = {{"x", x},           {"y", y},           {"pivotX", pivotX}, {"pivotY", pivotY},
                   {"scaleX", scaleX}, {"scaleY", scaleY}, {"angle", angle}};
    for (const auto& number : numbers)
        if (!std::isfinite(number.value))
            return LogRefusal(kOperation, "%s %g is not a finite number", number.name, number.value);
    return DrawGraphicPlaced(kOperation, graphic, transparent, [&](const GRAPHIC_RECORD& record) {
        ROTATION r{float(x - 0.5), float(y - 0.5), float(pivotX), float(pivotY), float(flipX ? -scaleX : scaleX),
                   float(flipY ? -scaleY : scaleY), false, 0, 0};
        SetAngle(r, angle);
        GRAPHIC_QUAD quad = QuadOf(r, record.width, record.height);
        // Snapped as a whole, so that the pieces of a split graphic move together.
        if (r.rotated && NearRightAngle(angle)) SnapToPixels(quad.corners, true, true);
        return quad;
    });
}

int DrawGraphicRect(int x, int y, int sourceX, int sourceY, int width, int height, int graphic, int transparent,
                    int turn) {
    if (width <= 0 || height <= 0)
        return LogRefusalQuietly("DrawGraphicRect", "%d x %d is not a size of a rectangle", width, height);
    // Waiting for the window comes before the area is narrowed: a device made
    // again meanwhile is given the program's draw area, not this rectangle.
    if (IsLibraryStarted() && !drawState.settings.area.empty) WaitWhileInactive();
    DRAW_AREA saved = drawState.settings.area;
    SetDrawAreaDirectly(AreaWithin(saved, x, y, width, height));
    int result = -1;
    if (!turn) {
        result = DrawGraphicUnscaled("DrawGraphicRect", ClampToInt(int64_t(x) - sourceX),
                                     ClampToInt(int64_t(y) - sourceY), graphic, transparent);
    } else if (!FindGraphicForCall("DrawGraphicRect", graphic)) {
        result = -1;
    } else if (GRAPHIC_RECORD* record = BeginDrawing(graphic, &result, "DrawGraphicRect")) {
        int flags = (transparent ? kDrawTransparent : 0) | kDrawUnscaled | GraphicTextureFlags(*record);
        float left = float(ClampToInt(int64_t(x) + sourceX + width - record->width)) - 0.5f;
        float top = float(ClampToInt(int64_t(y) - sourceY)) - 0.5f;
        EmitPieces(record, left, top, flags, true, -1);
        result = 0;
    }
    drawState.settings.area = saved;
    return result;
}

int BeginShapes() {
    if (drawState.settings.area.empty) return 0;
    WaitWhileInactive();
    if (!QueryGraphicsDevice()) return -1;
    BeginScene();
    if (drawState.stateDirty || !drawState.prepared || drawState.preparedFlags != 0 || StageTextureDiffers(nullptr))
        PrepareDrawState(nullptr, 0);
    return 1;
}

uint32_t ShapeDiffuse(int colour) {
    return (DrawnColour(colour, ScreenPixelFormat(), drawState.settings.tint) & 0xFFFFFF) |
           (drawState.settings.packedDiffuse & 0xFF000000);
}

void AddShapeVertices(GpuPrimitive primitive, const SHAPE_POINT* points, int count, uint32_t diffuse) {
    VERTEX_BATCH& batch = *drawState.batch;
    SwitchVertexType(0);
    if (batch.primitive != primitive || batch.count + count > kPlainCapacity) {
        FlushVertexBatch();
        batch.primitive = primitive;
    }
    const float z = drawState.settings.drawZ;
    for (int i = 0; i < count; ++i) {
        VERTEX_PLAIN& vertex = batch.plain[size_t(batch.count++)];
        vertex.x = points[i].x;
        vertex.y = points[i].y;
        vertex.z = z;
        vertex.diffuse = diffuse;
    }
}

int DrawGraphicRectTurned(int x, int y, int sourceX, int sourceY, int width, int height, int graphic,
                          int transparent) {
    if (!IsLibraryStarted() || width <= 0 || height <= 0) return -1;
    int result = 0;
    GRAPHIC_RECORD* record = BeginDrawing(graphic, &result);
    if (!record) return result;
    int flags = (transparent ? 1 : 0) | 2 | GraphicTextureFlags(*record);
    const DRAW_AREA& area = drawState.settings.area;
    // Graphic point (gx, gy) lands at (right - gy, top + gx).
    float right = float(int64_t(x) + sourceY + height) - 0.5f, top = float(int64_t(y) - sourceX) - 0.5f;
    for (int index = 0; index < record->pieceCount; ++index) {
        const DRAW_PIECE& piece = record->pieces[index];
        const PIECE_CORNER* c = piece.corners;
        float left = std::max(c[0].x, float(sourceX)), last = std::min(c[1].x, float(sourceX + width));
        float upper = std::max(c[0].y, float(sourceY)), lower = std::min(c[2].y, float(sourceY + height));
        if (left >= last || upper >= lower) continue;
        PreparePiece(piece, flags);
        float dudx = 1.0f / float(piece.block->textureWidth), dvdy = 1.0f / float(piece.block->textureHeight);
        auto u = [&](float gx) { return c[0].u + (gx - c[0].x) * dudx; };
        auto v = [&](float gy) { return c[0].v + (gy - c[0].y) * dvdy; };
        QUAD_CORNER corners[4] = {{right - lower, top + left, u(left), v(lower)},
                                  {right - upper, top + left, u(left), v(upper)},
                                  {right - lower, top + last, u(last), v(lower)},
                                  {right - upper, top + last, u(last), v(upper)}};
        for (QUAD_CORNER& corner : corners) {
            ClipAxis(corner.x, corner.v, area.leftF, area.rightF, -dvdy);
            ClipAxis(corner.y, corner.u, area.topF, area.bottomF, dudx);
        }
        EmitQuad(corners, float(x) - 0.5f, float(y) - 0.5f);
    }
    return 0;
}

}  // namespace Velkor
