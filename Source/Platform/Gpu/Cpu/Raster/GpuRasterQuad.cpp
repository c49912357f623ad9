// The quad path: textured sprites drawn as row copies, and untextured
// quads as rows of one colour.
//
// Per pixel it computes what the general path computes, in the same
// arithmetic: the stage's colour and alpha each become Mul(texel, m) | k
// with per-quad constants (m = 255, k = 0 selects the texel; m = 0 selects
// k; Mul(x, 255) = x and Mul(x, 0) = 0 exactly), then the alpha test and
// one of the common blends. Texel columns and rows are the floor of the
// exact texture coordinate at each pixel centre, as the triangles' planes
// give them.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPasses.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuad.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadLevels.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadRows.h"

namespace Platform::GpuRaster::Internal {

namespace {

bool IsTexel(uint32_t argument) { return argument == kGpuArgTexture; }
bool IsUniform(uint32_t argument) {
    switch (argument & kGpuArgSelectMask) {
    case kGpuArgDiffuse:
    case kGpuArgCurrent:  // stage 0's current is the diffuse colour
    case kGpuArgTextureFactor:
    case kGpuArgTemp:
    case kGpuArgConstant: return true;
    default: return false;
    }
}

std::optional<Term> TermOf(GpuTextureOperation operation, const uint32_t arguments[2]) {
    if (operation == kGpuOpSelectArgument1 || operation == kGpuOpSelectArgument2) {
        const uint32_t argument = arguments[operation == kGpuOpSelectArgument1 ? 0 : 1];
        if (IsTexel(argument)) return Term{Term::Texel, {}};
        if (IsUniform(argument)) return Term{Term::Uniform, {argument, 0}};
        return std::nullopt;
    }
    if (operation != kGpuOpModulate) return std::nullopt;
    if (IsTexel(arguments[0]) && IsUniform(arguments[1])) return Term{Term::TexelTimesUniform, {arguments[1], 0}};
    if (IsUniform(arguments[0]) && IsTexel(arguments[1])) return Term{Term::TexelTimesUniform, {arguments[0], 0}};
    if (IsUniform(arguments[0]) && IsUniform(arguments[1])) {
        return Term{Term::UniformTimesUniform, {arguments[0], arguments[1]}};
    }
    return std::nullopt;
}

// ---- The fast paths as data: which blends, alpha tests and texel formats
// the rows draw. A kernel is then chosen for the three (and the tint) at
// the fastest level allowed (GpuRasterQuadLevels.cpp).

// The blends, as the factors set (added, the same for alpha): the first
// rule that matches gives the rows' blend.
constexpr auto kAnyFactor = GpuBlend(0);
struct BlendRule {
    GpuBlend source, destination;  // kAnyFactor: whatever is set
    QuadBlend rows;
};
constexpr BlendRule kBlendRules[] = {
    {kGpuBlendBothSourceAlpha, kAnyFactor, QuadBlend::SourceAlpha},
    {kGpuBlendOne, kGpuBlendZero, QuadBlend::Replace},
    {kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, QuadBlend::SourceAlpha},
    {kGpuBlendOne, kGpuBlendInverseSourceAlpha, QuadBlend::Premultiplied},
    {kGpuBlendSourceAlpha, kGpuBlendOne, QuadBlend::AddByAlpha},
    {kGpuBlendOne, kGpuBlendOne, QuadBlend::Add},
};

std::optional<QuadBlend> BlendOf(const DrawSetup& setup) {
    if (!setup.blend) return QuadBlend::Replace;
    if (setup.separateAlphaBlend &&
        (setup.sourceBlendAlpha != setup.sourceBlend || setup.destinationBlendAlpha != setup.destinationBlend ||
         setup.blendOperationAlpha != setup.blendOperation)) {
        return std::nullopt;
    }
    if (setup.blendOperation != kGpuBlendAdd) return std::nullopt;
    for (const BlendRule& rule : kBlendRules) {
        if (rule.source == setup.sourceBlend &&
            (rule.destination == kAnyFactor || rule.destination == setup.destinationBlend)) {
            return rule.rows;
        }
    }
    return std::nullopt;
}

// The alpha tests: "greater than the reference", the common one, has rows of
// its own; every other comparison is made by its compare bits.
QuadAlphaTest AlphaTestOf(const DrawSetup& setup) {
    if (!setup.alphaTest) return QuadAlphaTest::None;
    return setup.alphaFunction == kGpuCompareGreater ? QuadAlphaTest::Greater : QuadAlphaTest::Any;
}

template <typename PixelCodec>
void GatherTexels(const uint8_t* row, const int32_t* columns, int count, uint32_t* out) {
    for (int i = 0; i < count; ++i) out[i] = PixelCodec::Load(row + ptrdiff_t(columns[i]) * PixelCodec::kBytes);
}

// The texel formats: the two 32-bit ones are read in place (no gather),
// every other colour format decoded a row at a time; none for the rest.
std::optional<TexelGather> TexelsOf(GpuFormat format) {
    if (IsArgb32(format)) return TexelGather(nullptr);
    TexelGather gather = nullptr;
    if (!GpuPixels::Codec::WithColourCodec(format, [&](auto codec) { gather = GatherTexels<decltype(codec)>; })) {
        return std::nullopt;
    }
    return gather;
}

// Texel indices along one axis for `count` pixels from `from` on: the floor
// of the exact coordinate that runs from `first` at snapped position
// `start` to `last` at `end`, addressed. Filtered linearly, only where
// every coordinate is a texel's centre: the filter then takes that texel alone.
enum class Indices { Border, Scattered, Consecutive, BetweenCentres };
Indices TexelIndices(int64_t start, int64_t end, int64_t first, int64_t last, int64_t from, int count, int size,
                  GpuTextureAddress mode, bool linear, int32_t* out) {
    // coordinate * span = first * span + rise * (256 p - start), with span made positive.
    int64_t span = end - start, rise = last - first;
    if (span < 0) {
        span = -span;
        rise = -rise;
    }
    const int64_t numerator = first * span + rise * (from * kSubPixel - start);
    Walker walker;
    walker.value = FloorDiv(numerator, span);
    walker.remainder = numerator - walker.value * span;
    walker.stepValue = FloorDiv(rise * kSubPixel, span);
    walker.stepRemainder = rise * kSubPixel - walker.stepValue * span;
    walker.d = span;
    if (linear && !StaysOnTexelCentres(walker)) return Indices::BetweenCentres;
    const int64_t firstTexel = walker.value >> kSubPixelBits;
    if (walker.stepValue == kSubPixel && walker.stepRemainder == 0 && firstTexel >= 0 && firstTexel + count <= size) {
        // One texel a pixel, all inside: no address mode applies.
        for (int i = 0; i < count; ++i) out[i] = int32_t(firstTexel + i);
        return Indices::Consecutive;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = AddressTexel(mode, walker.Next() >> kSubPixelBits, size);
        if (out[i] < 0) return Indices::Border;
    }
    return Indices::Scattered;
}

}  // namespace

void QuadPathDeleter::operator()(QuadPath* path) const { delete path; }

void EndQuadDraw(QuadPath& path) {
    CountDrawn(path.drawn);
    std::fill(std::begin(path.drawn), std::end(path.drawn), LevelCounts{});
    path.padded.of.source = nullptr;
    // Compiled setups keep their paths between draws: a large copy's memory
    // goes back, a sprite's small one stays for the next call's run.
    constexpr size_t kKeptTexels = 128 * 128;
    if (path.padded.texels.capacity() > kKeptTexels) std::vector<uint32_t>().swap(path.padded.texels);
}

namespace {

bool UsesDiffuse(const Term& term) {
    auto isDiffuse = [](uint32_t argument) {
        const uint32_t select = argument & kGpuArgSelectMask;
        return select == kGpuArgDiffuse || select == kGpuArgCurrent;
    };
    return (term.kind != Term::Texel && isDiffuse(term.uniforms[0])) ||
           (term.kind == Term::UniformTimesUniform && isDiffuse(term.uniforms[1]));
}

// The uniform argument's value for this quad, modifiers applied as the general path does.
uint32_t UniformValue(const QuadPath& path, uint32_t argument, uint32_t diffuse) {
    uint32_t value = 0;
    switch (argument & kGpuArgSelectMask) {
    case kGpuArgTextureFactor: value = path.setup.textureFactor; break;
    case kGpuArgConstant: value = path.setup.stages[0].constant; break;
    case kGpuArgTemp: value = 0; break;
    default: value = diffuse;
    }
    if (argument & kGpuArgAlphaReplicate) value = (value >> 24) * 0x01010101u;
    if (argument & kGpuArgComplement) value = ~value;
    return value;
}

// The multiplier and addend of a term, for the channels it covers.
void Constants(const QuadPath& path, const Term& term, uint32_t diffuse, uint32_t channels, uint32_t& multiplier,
               uint32_t& addend) {
    const uint32_t first = UniformValue(path, term.uniforms[0], diffuse);
    switch (term.kind) {
    case Term::Texel: multiplier |= channels; break;
    case Term::Uniform: addend |= first & channels; break;
    case Term::TexelTimesUniform: multiplier |= first & channels; break;
    case Term::UniformTimesUniform:
        addend |= GpuColour::MulArgb(first, UniformValue(path, term.uniforms[1], diffuse)) & channels;
        break;
    }
}

}  // namespace

QuadRowConstants RowConstants(const QuadPath& path, uint32_t diffuse, GpuFormat texelFormat) {
    QuadRowConstants constants{};
    Constants(path, path.colour, diffuse, 0x00FFFFFF, constants.multiplier, constants.addend);
    Constants(path, path.alpha, diffuse, 0xFF000000, constants.multiplier, constants.addend);
    if (texelFormat == GpuFormat::X8R8G8B8) {
        // The texel's alpha reads 255, and Mul(255, m) = m: the multiplier's
        // alpha joins the addend, and the texel's alpha byte is multiplied by 0.
        const uint32_t alpha = 0xFF000000u;
        constants.addend |= constants.multiplier == 0xFFFFFFFF ? alpha : constants.multiplier & alpha;
        if (constants.multiplier != 0xFFFFFFFF) constants.multiplier &= ~alpha;
    }
    constants.targetAlpha = path.target.format == GpuFormat::X8R8G8B8 ? 0xFF000000u : 0;
    constants.reference = path.setup.alphaReference;
    const CompareBits compare = CompareBitsOf(path.setup.alphaFunction);
    constants.greater = compare.greater;
    constants.equal = compare.equal;
    constants.less = compare.less;
    return constants;
}

bool SameDiffuse(const QuadPath& path, const uint32_t diffuse[6]) {
    if (!path.diffuseUsed) return true;
    if (path.setup.shade == kGpuShadeFlat) return diffuse[0] == diffuse[3];
    return std::all_of(diffuse + 1, diffuse + 6, [&](uint32_t colour) { return colour == diffuse[0]; });
}

QuadKernelKey KernelKey(const QuadPath& path, const QuadRowConstants& constants) {
    const QuadTint tint = constants.multiplier == 0xFFFFFFFF ? QuadTint::None
                          : constants.addend == 0            ? QuadTint::Multiply
                                                             : QuadTint::MultiplyAdd;
    return {path.blend, path.test, tint};
}

namespace {

// What no row does: draws that need it take the general path (depth-tested
// ones among them).
bool NeedsGeneralPath(const DrawSetup& setup, const PixelBuffer& target) {
    return setup.fill != kGpuFillSolid || setup.depthTest || setup.specularEnable || setup.colourWriteMask != 0xF ||
           (!IsArgb32(target.format) && !Is16Bit(target.format)) || StageCount(setup) != 1 ||
           (setup.stages[0].resultArgument & kGpuArgSelectMask) == kGpuArgTemp;
}

template <typename PixelCodec>
void DecodeRow(const uint8_t* pixels, int count, uint32_t* out) {
    for (int i = 0; i < count; ++i) out[i] = PixelCodec::Load(pixels + ptrdiff_t(i) * PixelCodec::kBytes);
}
template <typename PixelCodec>
void EncodeRow(const uint32_t* argb, int count, uint8_t* pixels) {
    for (int i = 0; i < count; ++i) PixelCodec::Write(pixels + ptrdiff_t(i) * PixelCodec::kBytes, argb[i]);
}

}  // namespace

QuadPath* CreateQuadPath(const DrawSetup& setup, const PixelBuffer& target, const GpuRect& clip) {
    if (NeedsGeneralPath(setup, target)) return nullptr;
    const TextureView* texture = setup.samplers[0].texture;
    if (texture && (!texture->levels || texture->levelCount <= 0)) return nullptr;
    // Untextured: the stage's texel reads white, and no texels are gathered.
    const auto texels = texture ? TexelsOf(texture->levels[0].format) : TexelGather(nullptr);
    const StageOperations operations = OperationsOf(setup.stages[0]);
    const auto colour = TermOf(operations.colour, operations.colourArguments);
    const auto alpha = TermOf(operations.alpha, operations.alphaArguments);
    const auto blend = BlendOf(setup);
    if (!texels || !colour || !alpha || !blend) return nullptr;
    auto* path = new QuadPath(setup, target, clip);
    path->level = texture ? texture->levels : nullptr;
    path->gather = *texels;
    path->coordinateSet = int(setup.stages[0].texCoordIndex % kGpuStageCount);
    path->colour = *colour;
    path->alpha = *alpha;
    path->diffuseUsed = UsesDiffuse(*colour) || UsesDiffuse(*alpha);
    path->blend = *blend;
    path->test = AlphaTestOf(setup);
    const auto width = size_t(std::max(clip.right - clip.left, 0));
    path->columns.resize(width);
    path->gathered.resize(width);
    path->rows.resize(size_t(std::max(clip.bottom - clip.top, 0)));
    if (Is16Bit(target.format)) {
        GpuPixels::Codec::WithColourCodec(target.format, [&](auto codec) {
            path->decodeTarget = DecodeRow<decltype(codec)>;
            path->encodeTarget = EncodeRow<decltype(codec)>;
        });
        path->targetRow.resize(width);
    }
    path->spans.resize(path->rows.size());
    path->spanLows.resize(path->rows.size());
    path->spanHighs.resize(path->rows.size());
    return path;
}

namespace {

// The quad's snapped corners when they form the quad path's rectangle.
struct Rectangle {
    int64_t x[2], y[2];  // P0's side, then the opposite side
};
std::optional<Rectangle> RectangleOf(const Vertex corners[6]) {
    // A turned quad's top edge is not level: known from two corners.
    if (!InsideGuard(corners[0]) || !InsideGuard(corners[1]) || Snap(corners[0].y) != Snap(corners[1].y)) {
        return std::nullopt;
    }
    int64_t x[6], y[6];
    for (int i = 0; i < 6; ++i) {
        if (!InsideGuard(corners[i])) return std::nullopt;
        x[i] = Snap(corners[i].x);
        y[i] = Snap(corners[i].y);
    }
    const bool shaped = y[1] == y[0] && x[2] == x[0] && x[3] == x[1] && y[3] == y[2] && x[4] == x[2] &&
                        y[4] == y[2] && x[5] == x[1] && y[5] == y[1] && x[1] != x[0] && y[2] != y[0];
    if (!shaped) return std::nullopt;
    return Rectangle{{x[0], x[1]}, {y[0], y[2]}};
}

bool SameCoordinates(const Vertex corners[6], int set) {
    auto u = [&](int i) { return corners[i].u[set]; };
    auto v = [&](int i) { return corners[i].v[set]; };
    return u(2) == u(0) && u(4) == u(0) && u(3) == u(1) && u(5) == u(1) && v(1) == v(0) && v(5) == v(0) &&
           v(3) == v(2) && v(4) == v(2);
}


// First and last pixel centres (inclusive) from position a to b, half open
// at the larger end, within low .. high.
void CentresBetween(int64_t a, int64_t b, int low, int high, int64_t& first, int64_t& last) {
    first = std::max<int64_t>(CeilDiv(std::min(a, b), kSubPixel), low);
    last = std::min<int64_t>(CeilDiv(std::max(a, b), kSubPixel) - 1, high);
}

}  // namespace

namespace {

// The colour of an untextured quad's stage: its texel reads white, and
// Mul(255, m) = m.
uint32_t SolidColour(const QuadPath& path, uint32_t diffuse) {
    uint32_t multiplier = 0, addend = 0;
    Constants(path, path.colour, diffuse, 0x00FFFFFF, multiplier, addend);
    Constants(path, path.alpha, diffuse, 0xFF000000, multiplier, addend);
    return multiplier | addend;
}

// The test's and blend's constants, with a stage that passes the colour on
// unchanged: the same for every colour.
QuadRowConstants SolidConstants(const QuadPath& path) {
    QuadRowConstants constants = RowConstants(path, 0, GpuFormat::A8R8G8B8);
    constants.multiplier = 0xFFFFFFFF;
    constants.addend = 0;
    return constants;
}

// Rows of a 16-bit target, each decoded, shaded and encoded again.
void ShadeSixteenBitRows(QuadPath& path, QuadRowFunction shade, const QuadRowConstants& constants,
                         const uint8_t* colours, uint8_t* target, int width, int height) {
    auto* row = reinterpret_cast<uint8_t*>(path.targetRow.data());
    for (int r = 0; r < height; ++r, target += path.target.pitch) {
        path.decodeTarget(target, width, path.targetRow.data());
        shade({colours, path.rows.data(), 0, row, 0, width, 1}, constants);
        path.encodeTarget(path.targetRow.data(), width, target);
    }
}

// An untextured quad: its rows of one colour through the sprites' row kernels.
bool DrawSolidQuad(QuadPath& path, Testing::GpuFastPaths limit, const Vertex corners[6], const uint32_t diffuse[6]) {
    const auto rectangle = RectangleOf(corners);
    if (!rectangle || !SameDiffuse(path, diffuse)) return false;
    if (IsCulled(corners, path.setup.cull, false)) return true;  // both halves wind alike
    int64_t left, right, top, bottom;
    CentresBetween(rectangle->x[0], rectangle->x[1], path.clip.left, path.clip.right - 1, left, right);
    CentresBetween(rectangle->y[0], rectangle->y[1], path.clip.top, path.clip.bottom - 1, top, bottom);
    if (left > right || top > bottom) return true;
    SolidChoice& choice = path.solidChoice;
    const bool newKernel = !choice.kernel.run || choice.limit != limit;
    if (newKernel) {
        choice.constants = SolidConstants(path);
        choice.kernel = ChooseQuadKernel(KernelKey(path, choice.constants), limit);
        choice.limit = limit;
    }
    if (newKernel || choice.diffuse != diffuse[0]) {
        const uint32_t colour = SolidColour(path, diffuse[0]);
        if (colour != choice.colour) choice.filled = 0;
        choice.colour = colour;
        choice.diffuse = diffuse[0];
    }
    const auto& kernel = choice.kernel;
    const QuadRowConstants& constants = choice.constants;
    if (!kernel.run) return false;
    ++path.drawn[kernel.level].quads;
    const int width = int(right - left + 1), height = int(bottom - top + 1);
    // One row of the colour, read by every row (a texel pitch of 0).
    if (choice.filled < width) {
        std::fill_n(path.gathered.data(), width, choice.colour);
        choice.filled = width;
    }
    const auto* colours = reinterpret_cast<const uint8_t*>(path.gathered.data());
    const int bytes = Is16Bit(path.target.format) ? 2 : 4;
    uint8_t* target = path.target.pixels + ptrdiff_t(top) * path.target.pitch + ptrdiff_t(left) * bytes;
    if (path.decodeTarget) {
        ShadeSixteenBitRows(path, kernel.run, constants, colours, target, width, height);
    } else {
        kernel.run({colours, path.rows.data(), 0, target, path.target.pitch, width, height}, constants);
    }
    return true;
}

}  // namespace

bool DrawQuad(QuadPath& path, Testing::GpuFastPaths limit, const Vertex corners[6], const uint32_t diffuse[6]) {
    if (!path.level) return DrawSolidQuad(path, limit, corners, diffuse);
    if (!IsArgb32(path.target.format)) return false;
    const auto rectangle = RectangleOf(corners);
    if (!rectangle || !SameCoordinates(corners, path.coordinateSet) || !SameDiffuse(path, diffuse)) return false;
    const SamplerSetup& sampler = path.setup.samplers[0];
    const int set = path.coordinateSet;
    const int64_t x[3] = {rectangle->x[0], rectangle->x[1], rectangle->x[0]};
    const int64_t y[3] = {rectangle->y[0], rectangle->y[0], rectangle->y[1]};
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]);
    const double u[3] = {corners[0].u[set], corners[1].u[set], corners[2].u[set]};
    const double v[3] = {corners[0].v[set], corners[1].v[set], corners[2].v[set]};
    const LevelChoice choice = ChooseTriangleLevel(sampler, u, v, x, y, area);
    if (choice.secondLevel >= 0) return false;
    if (IsCulled(corners, path.setup.cull, false)) return true;  // both halves wind alike

    const PixelBuffer& level = path.level[choice.level];
    int64_t left, right, top, bottom;
    CentresBetween(x[0], x[1], path.clip.left, path.clip.right - 1, left, right);
    CentresBetween(y[0], y[2], path.clip.top, path.clip.bottom - 1, top, bottom);
    if (left > right || top > bottom) return true;
    const int width = int(right - left + 1), height = int(bottom - top + 1);
    int32_t* columns = path.columns.data();
    int32_t* rows = path.rows.data();
    const Indices across = TexelIndices(x[0], x[1], TexelCoordinate(u[0], level.width),
                                        TexelCoordinate(u[1], level.width), left, width, level.width,
                                        sampler.addressU, choice.linear, columns);
    const Indices down = TexelIndices(y[0], y[2], TexelCoordinate(v[0], level.height),
                                      TexelCoordinate(v[2], level.height), top, height, level.height,
                                      sampler.addressV, choice.linear, rows);
    const auto drawable = [](Indices indices) { return indices != Indices::Border && indices != Indices::BetweenCentres; };
    if (!drawable(across) || !drawable(down)) return false;

    const QuadRowConstants constants = RowConstants(path, diffuse[0], level.format);
    const auto kernel = ChooseQuadKernel(KernelKey(path, constants), limit);
    if (!kernel.run) return false;
    ++path.drawn[kernel.level].quads;
    const QuadRowFunction shade = kernel.run;

    auto* target = path.target.pixels + ptrdiff_t(top) * path.target.pitch + ptrdiff_t(left) * 4;
    if (!path.gather && across == Indices::Consecutive) {
        // Row copies straight from the texture.
        shade({level.pixels + ptrdiff_t(columns[0]) * 4, rows, level.pitch, target, path.target.pitch, width, height},
              constants);
        return true;
    }
    const TexelRowFunction gatherRow = TexelRowOf(kernel.level);
    // Each row's texels gathered (and decoded) first, once for the rows
    // that repeat one texel row (a sprite scaled up).
    for (int row = 0; row < height;) {
        int run = 1;
        while (row + run < height && rows[row + run] == rows[row]) ++run;
        const uint8_t* texelRow = level.pixels + ptrdiff_t(rows[row]) * level.pitch;
        if (path.gather) {
            path.gather(texelRow, columns, width, path.gathered.data());
        } else {
            gatherRow(reinterpret_cast<const uint32_t*>(texelRow), columns, width, path.gathered.data());
        }
        // A texel pitch of 0: every row of the run reads the gathered one.
        shade({reinterpret_cast<const uint8_t*>(path.gathered.data()), rows, 0, target, path.target.pitch, width, run},
              constants);
        row += run;
        target += ptrdiff_t(run) * path.target.pitch;
    }
    return true;
}

}  // namespace Platform::GpuRaster::Internal
