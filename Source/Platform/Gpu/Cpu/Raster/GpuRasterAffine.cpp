// Turned and scaled sprites: a textured triangle, or a quad whose two
// triangles lie on one plane of texture coordinates, drawn span by span.
//
// Set up once per primitive, with the general path's own integers: the
// snapped corners, the texel coordinates and their plane, the level and
// filter each triangle chooses. Every row's covered columns then come from
// the edges stepped a row at a time (quotient and remainder, so exactly
// the columns the edge functions pass), and the coordinates at a span's
// first pixel from the last span's first, one row down and the columns
// the left edge moved, by a table of such steps. The span kernels step the
// coordinates per pixel with the same quotient and remainder; so every
// pixel samples the texel the general path samples, and the kernels shade
// it in the same arithmetic.
//
// A 16-bit target's spans are read into a row of 32-bit pixels, shaded
// there and written back: its formats read back and store again unchanged,
// so the pixels the alpha test leaves are as they were (X1R5G5B5 loses its
// X bit: with an alpha test, the general path draws it).
//
// Beyond the kernels (the general path draws these): a level that is not
// 32-bit, mip levels blended, an address mode other than clamp for
// coordinates that leave the texture, a quad whose corners or coordinates
// are not one parallelogram (its triangles are taken one by one), and planes
// too steep or primitives too large for 32-bit lanes (a quad, or a
// triangle twice over, of 2^15 square pixels or more).
#include <algorithm>
#include <optional>

#include "Platform/Gpu/Cpu/Raster/GpuRasterQuad.h"

namespace Platform::GpuRaster::Internal {

namespace {

constexpr int64_t kLaneLimit = int64_t(1) << 31;      // a denominator fits a lane below this
constexpr int64_t kPixelStepLimit = int64_t(1) << 24;  // texel steps a pixel (1/256 texel)
constexpr int64_t kRowStepLimit = int64_t(1) << 40;    // texel steps a row down the left column
constexpr int64_t kStartLimit = int64_t(1) << 50;      // the value at the left column's first row
constexpr int kTexelSideLimit = 1 << 15;               // rows and pitch multiply in 16 bits

// floor(n / d) with its remainder for |n| below 2^52 and d > 0, from 1 / d:
// the double quotient is off by at most one, and the remainder corrects it.
int64_t Quotient(int64_t n, int64_t d, double inverse, int64_t& remainder) {
    int64_t quotient = int64_t(double(n) * inverse);
    remainder = n - quotient * d;
    const int64_t under = remainder >> 63;  // all ones when one too many
    quotient += under;
    remainder += d & under;
    const int64_t over = -int64_t(remainder >= d);
    quotient -= over;
    remainder -= d & over;
    return quotient;
}

// ---- Coverage -----------------------------------------------------------------------------

// Walks quotient and remainder of value / denominator as the value grows by
// step a row, denominator > 0.
Walker QuotientWalker(int64_t value, int64_t step, int64_t denominator) {
    Walker walker;
    const double inverse = 1.0 / double(denominator);
    walker.value = Quotient(value, denominator, inverse, walker.remainder);
    walker.stepValue = Quotient(step, denominator, inverse, walker.stepRemainder);
    walker.d = denominator;
    return walker;
}

// An edge's test solved along the rows: at column px of row py the edge
// function is alpha px + F(py) + threshold, F stepping by `rise` a row from
// `first` at the first row.
struct EdgeRows {
    int64_t alpha, rise, first;
};
EdgeRows RowsOf(const Edge& edge, int64_t firstRow) {
    return {-edge.sign * edge.dy * kSubPixel, edge.sign * edge.dx * kSubPixel,
            edge.sign * (edge.dx * (firstRow * kSubPixel - edge.y0) + edge.dy * edge.x0) - edge.threshold};
}

// The columns of each row inside a triangle's or parallelogram's edges, row
// by row from a first row: the edge functions' tests, solved once and then
// stepped. Either has at most two edges on either side; a side with fewer
// takes the clip's column in their place. A parallelogram's opposite edges
// are parallel, so one walker gives both: with F = q alpha + r on the left
// edge, the right one's F is C - F, whose quotient is C's less q, less one
// where r passes C's remainder.
class RowCoverage {
public:
    RowCoverage(int64_t firstRow, int64_t left, int64_t right) : firstRow_(firstRow), left_(left), right_(right) {
        lows_[0] = lows_[1] = Walker{-left, 0, 0, 0, 1};
        highs_[0] = highs_[1] = Walker{right, 0, 0, 0, 1};
        for (Pair& pair : pairs_) pair = {Walker{-left, 0, 0, 0, 1}, right - left, 0};
    }

    // A triangle's edges, or a parallelogram's in order around it; top and
    // bottom narrowed to the rows inside horizontal edges. False when no row is.
    bool Add(const Edge* edges, int count, int64_t& top, int64_t& bottom) {
        parallelogram_ = count == 4;
        for (int i = 0; i < count; ++i) {
            const EdgeRows rows = RowsOf(edges[i], firstRow_);
            if (rows.alpha == 0) {
                if (!Narrow(rows, top, bottom)) return false;
            } else if (parallelogram_) {
                if (rows.alpha > 0) AddPair(rows, RowsOf(edges[(i + 2) % 4], firstRow_));
            } else if (rows.alpha > 0) {
                lows_[lowCount_++] = QuotientWalker(rows.first, rows.rise, rows.alpha);
            } else {
                highs_[highCount_++] = QuotientWalker(rows.first, rows.rise, -rows.alpha);
            }
        }
        return top <= bottom;
    }

    // The columns of `rows` rows, those from row `first` on stored in
    // lows and highs (low > high for none), the edges stepped side by side.
    void Columns(int64_t first, int64_t rows, int32_t* lows, int32_t* highs) const {
        if (parallelogram_) {
            Pair a = pairs_[0], b = pairs_[1];
            for (int64_t r = 0; r < rows; ++r) {
                const int64_t low = -std::min(a.left.value, b.left.value);
                const int64_t high = std::min(a.Right(), b.Right());
                a.left.Next();
                b.left.Next();
                if (r >= first) Store(low, high, lows[r - first], highs[r - first]);
            }
            return;
        }
        Walker a = lows_[0], b = lows_[1], c = highs_[0], d = highs_[1];
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t low = -std::min(a.Next(), b.Next()), high = std::min(c.Next(), d.Next());
            if (r >= first) Store(low, high, lows[r - first], highs[r - first]);
        }
    }

private:
    // A left edge's walker, and the quotient and remainder of C for the right edge opposite.
    struct Pair {
        Walker left;
        int64_t sumQuotient, sumRemainder;
        int64_t Right() const { return sumQuotient - left.value - (left.remainder > sumRemainder ? 1 : 0); }
    };

    void AddPair(const EdgeRows& left, const EdgeRows& right) {
        Pair& pair = pairs_[pairCount_++];
        pair.left = QuotientWalker(left.first, left.rise, left.alpha);
        const int64_t sum = left.first + right.first;
        pair.sumQuotient = FloorDiv(sum, left.alpha);
        pair.sumRemainder = sum - pair.sumQuotient * left.alpha;
    }

    // A horizontal edge: every column of a row or none.
    bool Narrow(const EdgeRows& rows, int64_t& top, int64_t& bottom) const {
        if (rows.rise > 0) {
            top = std::max(top, firstRow_ + CeilDiv(-rows.first, rows.rise));
        } else if (rows.rise < 0) {
            bottom = std::min(bottom, firstRow_ + FloorDiv(rows.first, -rows.rise));
        } else if (rows.first < 0) {
            return false;
        }
        return top <= bottom;
    }

    // Columns within the clip, so that they fit 32 bits.
    void Store(int64_t low, int64_t high, int32_t& lowColumn, int32_t& highColumn) const {
        lowColumn = int32_t(std::clamp(low, left_, right_ + 1));
        highColumn = int32_t(std::clamp(high, left_ - 1, right_));
    }

    int64_t firstRow_, left_, right_;
    bool parallelogram_ = false;
    Walker lows_[2], highs_[2];  // an edge bounding from the left has -floor; from the right, floor
    int lowCount_ = 0, highCount_ = 0;
    Pair pairs_[2];
    int pairCount_ = 0;
};

// ---- Texture coordinates -----------------------------------------------------------------

// One coordinate's plane, walked from span start to span start: one row
// down and the few columns the left edge moves, a step of a small table.
class AxisWalker {
public:
    // False when the plane's steps do not fit the lanes. (left, top) is the
    // primitive's first column and row.
    bool Start(const Plane& plane, int64_t left, int64_t top) {
        if (plane.d >= kLaneLimit || std::abs(plane.stepValue) >= kPixelStepLimit) return false;
        const int128 rowStep = FloorDiv128(plane.b, plane.d);
        if (rowStep >= kRowStepLimit || rowStep <= -kRowStepLimit) return false;
        corner_.Start(plane, int(left), int(top));
        if (std::abs(corner_.value) >= kStartLimit) return false;
        corner_.stepValue = int64_t(rowStep);
        corner_.stepRemainder = int64_t(plane.b - rowStep * plane.d);
        pixelValue_ = plane.stepValue;
        pixelRemainder_ = plane.stepRemainder;
        left_ = left;
        top_ = top;
        Walker move{0, 0, pixelValue_, pixelRemainder_, corner_.d};
        Place(move, corner_.stepValue, corner_.stepRemainder - kMoveReach * pixelRemainder_,
              -kMoveReach * pixelValue_);
        for (Walker& step : moves_) {
            step = move;
            move.Next();
        }
        return true;
    }

    // The steps of a group of lanes and of each lane: a j / d for j = 0 .. 16.
    AffineAxis Lanes(int last) const {
        AffineAxis axis{};
        Walker pixels{0, 0, pixelValue_, pixelRemainder_, corner_.d};
        for (int j = 0; j <= 16; ++j) {
            axis.laneRemainder[j] = int32_t(pixels.remainder);
            axis.lane[j] = int32_t(pixels.Next());
        }
        axis.denominator = int32_t(corner_.d);
        axis.last = last;
        return axis;
    }

    // Whether every pixel's coordinate is a texel's centre: down the first
    // column, and along each row from it.
    bool OnTexelCentres() const {
        return StaysOnTexelCentres(corner_) &&
               StaysOnTexelCentres(Walker{kSubPixel / 2, 0, pixelValue_, pixelRemainder_, corner_.d});
    }

    // The span start at a row and column, found directly.
    void StartAt(int64_t row, int64_t column) {
        const int64_t down = row - top_, across = column - left_;
        Place(here_, corner_.value + down * corner_.stepValue + across * pixelValue_,
              corner_.remainder + down * corner_.stepRemainder + across * pixelRemainder_, 0);
    }

    // The next row's span start at `column`, `columns` right of this one's.
    void Down(int64_t row, int64_t column, int64_t columns) {
        if (columns < -kMoveReach || columns > kMoveReach) return StartAt(row, column);
        const Walker& move = moves_[columns + kMoveReach];
        const int64_t remainder = here_.remainder + move.remainder - here_.d;
        const bool carry = remainder >= 0;
        here_.value += move.value + carry;
        here_.remainder = carry ? remainder : remainder + here_.d;
    }

    // The coordinate at the span start: value, and remainder less d.
    void At(int32_t& value, int32_t& below) const {
        value = int32_t(here_.value);
        below = int32_t(here_.remainder - here_.d);
    }

private:
    static constexpr int kMoveReach = 8;  // columns a row's start moves by a table step

    // walker = value + remainder / d, its remainder brought into 0 .. d - 1
    // (|remainder| below 2^62).
    void Place(Walker& walker, int64_t value, int64_t remainder, int64_t extra) const {
        const int64_t carried = FloorDiv(remainder, corner_.d);
        walker.value = value + extra + carried;
        walker.remainder = remainder - carried * corner_.d;
        walker.d = corner_.d;
    }

    Walker corner_;  // at the primitive's first column and row, stepping down a row
    int64_t pixelValue_ = 0, pixelRemainder_ = 0, left_ = 0, top_ = 0;
    Walker moves_[2 * kMoveReach + 1];  // a row down and -kMoveReach .. kMoveReach columns
    Walker here_;                       // at the last span start
};

// ---- The primitive -------------------------------------------------------------------------

// A triangle or a parallelogram: snapped corners in order around it, its
// winding's sign, the plane's triangle (its first three corners in draw
// order) with the texture coordinates there, and its diffuse colour.
struct Primitive {
    int64_t x[4], y[4];
    int corners = 3;
    int64_t planeX[3], planeY[3], area = 0;
    double u[4], v[4];  // at the corners of the plane's triangle, then (quad) the fourth
    uint32_t diffuse = 0xFFFFFFFF;
};

// What the level's texels allow: 32-bit, rows and pitch multiplied in 16 bits.
bool KernelsRead(const PixelBuffer& level) {
    return level.pixels && IsArgb32(level.format) && level.pitch % 4 == 0 && level.width > 0 && level.height > 0 &&
           level.width < kTexelSideLimit && level.height < kTexelSideLimit && level.pitch / 4 < kTexelSideLimit;
}

// Whether clamping the texel indices addresses them as the mode does: the
// mode clamps, or no index the filter takes can leave the texture (a value
// inside the primitive lies between its corners' values).
bool ClampAddresses(GpuTextureAddress mode, const int64_t values[], int count, int size, bool linear) {
    if (mode == kGpuAddressClamp) return true;
    const int64_t low = *std::min_element(values, values + count), high = *std::max_element(values, values + count);
    const int64_t end = int64_t(size) * kSubPixel;
    return linear ? low >= kSubPixel / 2 && high < end - kSubPixel / 2 : low >= 0 && high < end;
}

struct Sampling {
    const PixelBuffer* level;
    bool linear;
};

// The level and filter of the primitive: each triangle's own choice, alike.
std::optional<Sampling> SamplingOf(const QuadPath& path, const Primitive& primitive, const Vertex* second) {
    const SamplerSetup& sampler = path.setup.samplers[0];
    const LevelChoice choice =
        ChooseTriangleLevel(sampler, primitive.u, primitive.v, primitive.planeX, primitive.planeY, primitive.area);
    if (choice.secondLevel >= 0) return std::nullopt;
    if (second) {
        // The quad's other triangle: P3, P4 = P2, P5 = P1.
        const int set = path.coordinateSet;
        const double u[3] = {second[0].u[set], second[1].u[set], second[2].u[set]};
        const double v[3] = {second[0].v[set], second[1].v[set], second[2].v[set]};
        const int64_t x[3] = {primitive.x[2], primitive.x[3], primitive.x[1]};
        const int64_t y[3] = {primitive.y[2], primitive.y[3], primitive.y[1]};
        const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        const LevelChoice other = ChooseTriangleLevel(sampler, u, v, x, y, area);
        if (other.level != choice.level || other.linear != choice.linear || other.secondLevel >= 0) return std::nullopt;
    }
    const PixelBuffer& level = path.level[choice.level];
    if (!KernelsRead(level)) return std::nullopt;
    return Sampling{&level, choice.linear};
}

// ---- A padded copy of the level ---------------------------------------------------------

// The columns (or rows) of texel pairs the positions (coordinates less 1/2
// texel) inside a primitive take: they lie between its corners' values.
struct TexelRange {
    int64_t first, count;
};
TexelRange PairsTaken(const int64_t values[], int corners) {
    const int64_t low = *std::min_element(values, values + corners) - kSubPixel / 2;
    const int64_t high = *std::max_element(values, values + corners) - kSubPixel / 2;
    const int64_t first = FloorDiv(low, kSubPixel);
    return {first, FloorDiv(high, kSubPixel) + 2 - first};
}

bool SharesMemory(const PixelBuffer& a, const PixelBuffer& b) {
    const auto start = [](const PixelBuffer& p) { return reinterpret_cast<uintptr_t>(p.pixels); };
    const auto end = [&](const PixelBuffer& p) { return start(p) + size_t(p.pitch) * size_t(p.height); };
    return start(a) < end(b) && start(b) < end(a);
}

// The level's texels over the copy's rectangle, every column and row past
// the level its nearest edge's, as clamping the indices reads them.
void CopyPadded(const PixelBuffer& level, PaddedTexels& copy) {
    const PaddedTexels::Rectangle& r = copy.of;
    const int64_t before = std::clamp<int64_t>(-r.left, 0, r.width);  // columns left of the level
    const int64_t insideEnd = std::clamp<int64_t>(level.width - r.left, before, r.width);
    for (int64_t y = 0; y < r.height; ++y) {
        const int64_t row = std::clamp<int64_t>(r.top + y, 0, level.height - 1);
        const auto* texels = reinterpret_cast<const uint32_t*>(level.pixels + row * level.pitch);
        uint32_t* out = copy.texels.data() + y * r.width;
        std::fill(out, out + before, texels[0]);
        std::copy(texels + r.left + before, texels + r.left + insideEnd, out + before);
        std::fill(out + insideEnd, out + r.width, texels[level.width - 1]);
    }
}

// The level padded over the pairs of texels the primitive's positions take,
// so that the linear kernels' whole groups need not clamp them; or null.
// A copy costs about what it saves on a sprite drawn one texel a pixel, so
// it is made for a primitive that takes the same texels as the one before,
// and kept for the draw call's next (sprites of one graphic come in runs),
// or at once where it has at most half the pixels of the primitive's box;
// never with more than twice those pixels, nor of a level in the target's
// memory, which the draw changes as it goes.
const PaddedTexels* PaddedLevel(QuadPath& path, const PixelBuffer& level, const int64_t us[], const int64_t vs[],
                                int corners, int64_t boxPixels) {
    const TexelRange across = PairsTaken(us, corners), down = PairsTaken(vs, corners);
    PaddedTexels& copy = path.padded;
    const PaddedTexels::Rectangle wanted{level.pixels, across.first, down.first, across.count, down.count};
    const bool again = copy.of == wanted;
    if (again && copy.made) return &copy;
    if (across.count >= kTexelSideLimit || down.count >= kTexelSideLimit || SharesMemory(level, path.target)) {
        return nullptr;
    }
    copy.of = wanted;
    const int64_t texels = across.count * down.count;
    copy.made = again ? texels <= 2 * boxPixels : 2 * texels <= boxPixels;
    if (!copy.made) return nullptr;
    copy.texels.resize(size_t(texels));
    CopyPadded(level, copy);
    return &copy;
}

// Sprites in a row mostly share their colour, level and filter: their kernel, found once.
const AffineChoice& ChooseKernel(QuadPath& path, Testing::GpuFastPaths limit, uint32_t diffuse,
                                 const PixelBuffer& level, bool linear) {
    AffineChoice& choice = path.affineChoice;
    const bool narrow = level.width < 2 || level.height < 2;
    if (!choice.kernel.run || choice.diffuse != diffuse || choice.format != level.format ||
        choice.linear != linear || choice.narrow != narrow || choice.limit != limit) {
        choice.constants = RowConstants(path, diffuse, level.format);
        choice.kernel = ChooseAffineKernel({KernelKey(path, choice.constants), linear, narrow}, limit);
        choice.diffuse = diffuse;
        choice.format = level.format;
        choice.linear = linear;
        choice.narrow = narrow;
        choice.limit = limit;
    }
    return choice;
}

bool Draw(QuadPath& path, Testing::GpuFastPaths limit, const Primitive& primitive, const Sampling& sampling,
          bool quad) {
    const PixelBuffer& level = *sampling.level;
    const SamplerSetup& sampler = path.setup.samplers[0];
    int64_t us[4], vs[4];
    for (int i = 0; i < primitive.corners; ++i) {
        us[i] = TexelCoordinate(primitive.u[i], level.width);
        vs[i] = TexelCoordinate(primitive.v[i], level.height);
    }
    // A quad is one plane when its fourth corner's coordinates continue the first three's.
    if (quad && (us[3] != us[1] + us[2] - us[0] || vs[3] != vs[1] + vs[2] - vs[0])) return false;
    // Decoding an X1R5G5B5 pixel loses its X bit, and the alpha test leaves
    // some pixels of a span unwritten: those would not read back unchanged.
    if (path.target.format == GpuFormat::X1R5G5B5 && path.test != QuadAlphaTest::None) return false;
    if (!ClampAddresses(sampler.addressU, us, primitive.corners, level.width, sampling.linear) ||
        !ClampAddresses(sampler.addressV, vs, primitive.corners, level.height, sampling.linear)) {
        return false;
    }
    const GpuRect& clip = path.clip;
    const int64_t* x = primitive.x;
    const int64_t* y = primitive.y;
    const int n = primitive.corners;
    const int64_t left = std::max<int64_t>(clip.left, CeilDiv(*std::min_element(x, x + n), kSubPixel));
    const int64_t right = std::min<int64_t>(clip.right - 1, FloorDiv(*std::max_element(x, x + n), kSubPixel));
    const int64_t firstRow = std::max<int64_t>(clip.top, CeilDiv(*std::min_element(y, y + n), kSubPixel));
    int64_t top = firstRow;
    int64_t bottom = std::min<int64_t>(clip.bottom - 1, FloorDiv(*std::max_element(y, y + n), kSubPixel));

    const bool empty = left > right || top > bottom;
    AxisWalker u, v;
    if (!empty && (!u.Start(MakePlane(primitive.planeX, primitive.planeY, primitive.area, us), left, firstRow) ||
                   !v.Start(MakePlane(primitive.planeX, primitive.planeY, primitive.area, vs), left, firstRow))) {
        return false;
    }
    const bool linear = sampling.linear && !(!empty && u.OnTexelCentres() && v.OnTexelCentres());
    const AffineChoice& choice = ChooseKernel(path, limit, primitive.diffuse, level, linear);
    const QuadRowConstants& constants = choice.constants;
    const LevelKernel<AffineSpanFunction>& kernel = choice.kernel;
    if (!kernel.run) return false;
    LevelCounts& drawn = path.drawn[kernel.level];
    ++(quad ? drawn.affineQuads : drawn.affineTriangles);
    drawn.linearAffine += linear;
    if (empty) return true;
    RowCoverage coverage(firstRow, left, right);
    const int sign = primitive.area > 0 ? 1 : -1;
    Edge edges[4];
    for (int i = 0; i < n; ++i) edges[i] = MakeEdge(x[i], y[i], x[(i + 1) % n], y[(i + 1) % n], sign);
    if (!coverage.Add(edges, n, top, bottom)) return true;
    // A value inside the primitive lies between its corners' values.
    const bool nonNegative = *std::min_element(us, us + n) >= 0 && *std::min_element(vs, vs + n) >= 0;
    const PaddedTexels* padded =
        linear ? PaddedLevel(path, level, us, vs, n, (right - left + 1) * (bottom - top + 1)) : nullptr;
    const uint32_t* texels = padded ? padded->texels.data() : reinterpret_cast<const uint32_t*>(level.pixels);
    const int64_t pitch = padded ? padded->of.width : level.pitch / 4;
    const int64_t width = padded ? padded->of.width : level.width;
    const int64_t height = padded ? padded->of.height : level.height;
    const AffineTexture texture{texels, int32_t(pitch), u.Lanes(int(width - 1)), v.Lanes(int(height - 1)), nonNegative,
                                padded != nullptr};
    // Coordinates on the copy, from its first column and row.
    const int32_t uOrigin = padded ? int32_t(padded->of.left * kSubPixel) : 0;
    const int32_t vOrigin = padded ? int32_t(padded->of.top * kSubPixel) : 0;
    // The rows from top on with columns take the spans in turn. A 16-bit
    // target: each span shaded alone on its pixels read as 32-bit.
    const bool wide = IsArgb32(path.target.format);
    const int64_t rows = bottom - top + 1;
    int32_t* lows = path.spanLows.data();
    int32_t* highs = path.spanHighs.data();
    coverage.Columns(top - firstRow, bottom - firstRow + 1, lows, highs);
    AffineSpan* spans = path.spans.data();
    AffineSpan* span = spans;
    uint8_t* targetRow = path.target.pixels + ptrdiff_t(top) * path.target.pitch;
    u.StartAt(top, lows[0]);
    v.StartAt(top, lows[0]);
    for (int64_t r = 0; r < rows; ++r, targetRow += path.target.pitch) {
        const int32_t low = lows[r], high = highs[r];
        if (r > 0) {
            u.Down(top + r, low, low - lows[r - 1]);
            v.Down(top + r, low, low - lows[r - 1]);
        }
        if (low > high) continue;
        span->count = high - low + 1;
        u.At(span->u, span->uBelow);
        v.At(span->v, span->vBelow);
        span->u -= uOrigin;
        span->v -= vOrigin;
        if (wide) {
            span->target = reinterpret_cast<uint32_t*>(targetRow) + low;
            ++span;
        } else {
            uint8_t* pixels = targetRow + ptrdiff_t(low) * 2;
            span->target = path.targetRow.data();
            path.decodeTarget(pixels, span->count, span->target);
            kernel.run(span, 1, texture, constants);
            path.encodeTarget(span->target, span->count, pixels);
        }
    }
    if (wide) kernel.run(spans, int(span - spans), texture, constants);
    return true;
}

uint32_t PackedDiffuse(const Vertex& vertex) {
    auto channel = [&](int i) { return uint32_t(vertex.colour[i]); };
    return channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
}

// The triangle's uniform diffuse colour: its flat one, or its corners' when alike.
std::optional<uint32_t> UniformDiffuse(const QuadPath& path, const Triangle& triangle) {
    if (!path.diffuseUsed || path.setup.shade == kGpuShadeFlat) return triangle.flatDiffuse;
    const uint32_t first = PackedDiffuse(triangle.vertex[0]);
    if (PackedDiffuse(triangle.vertex[1]) != first || PackedDiffuse(triangle.vertex[2]) != first) return std::nullopt;
    return first;
}

}  // namespace

bool DrawAffineTriangle(QuadPath& path, Testing::GpuFastPaths limit, const Triangle& triangle) {
    if (!path.level) return false;  // untextured: the general path's
    const auto diffuse = UniformDiffuse(path, triangle);
    if (!diffuse) return false;
    Primitive primitive;
    const int set = path.coordinateSet;
    for (int i = 0; i < 3; ++i) {
        primitive.x[i] = primitive.planeX[i] = Snap(triangle.vertex[i].x);
        primitive.y[i] = primitive.planeY[i] = Snap(triangle.vertex[i].y);
        primitive.u[i] = triangle.vertex[i].u[set];
        primitive.v[i] = triangle.vertex[i].v[set];
    }
    const int64_t* x = primitive.x;
    const int64_t* y = primitive.y;
    primitive.area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (primitive.area == 0) return false;
    primitive.diffuse = *diffuse;
    const auto sampling = SamplingOf(path, primitive, nullptr);
    return sampling && Draw(path, limit, primitive, *sampling, false);
}

bool DrawAffineQuad(QuadPath& path, Testing::GpuFastPaths limit, const Vertex corners[6], const uint32_t diffuse[6]) {
    if (!path.level) return false;
    int64_t x[6], y[6];
    for (int i = 0; i < 6; ++i) {
        if (!InsideGuard(corners[i])) return false;
        x[i] = Snap(corners[i].x);
        y[i] = Snap(corners[i].y);
    }
    const int set = path.coordinateSet;
    auto sameCorner = [&](int a, int b) {
        return x[a] == x[b] && y[a] == y[b] && corners[a].u[set] == corners[b].u[set] &&
               corners[a].v[set] == corners[b].v[set];
    };
    const bool parallelogram = x[3] == x[1] + x[2] - x[0] && y[3] == y[1] + y[2] - y[0];
    if (!parallelogram || !sameCorner(4, 2) || !sameCorner(5, 1) || !SameDiffuse(path, diffuse)) return false;
    // Both halves wind alike; culled or drawn together.
    const bool culled = IsCulled(corners, path.setup.cull, false);
    if (culled != IsCulled(corners + 3, path.setup.cull, false)) return false;

    // Around the quad: P0, P1, P3, P2; the plane's triangle is P0, P1, P2.
    Primitive primitive;
    primitive.corners = 4;
    const int around[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        primitive.x[i] = x[around[i]];
        primitive.y[i] = y[around[i]];
    }
    for (int i = 0; i < 4; ++i) {
        primitive.u[i] = corners[i].u[set];
        primitive.v[i] = corners[i].v[set];
    }
    for (int i = 0; i < 3; ++i) {
        primitive.planeX[i] = x[i];
        primitive.planeY[i] = y[i];
    }
    primitive.area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (primitive.area == 0) return false;
    primitive.diffuse = diffuse[0];
    const auto sampling = SamplingOf(path, primitive, corners + 3);
    if (!sampling) return false;
    if (culled) return true;
    return Draw(path, limit, primitive, *sampling, true);
}

}  // namespace Platform::GpuRaster::Internal
