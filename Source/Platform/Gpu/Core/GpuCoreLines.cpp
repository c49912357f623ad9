// The diamond-exit rule, exactly: ends snapped to 1/256 pixel, and for each
// pixel the line might reach, the stretch of the line inside its diamond
// found as an interval of the line's parameter with integer bounds.
#include "Platform/Gpu/Core/GpuCoreLines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Platform::GpuCore {
namespace {

constexpr int64_t kSubPixel = 256, kHalf = kSubPixel / 2;
// Ends farther out are first cut to this square, so that every product
// below stays far inside 64 bits.
constexpr double kGuardPixels = 32768;

int64_t Snap(double coordinate) { return int64_t(std::floor(coordinate * double(kSubPixel) + 0.5)); }

// Quotients rounded down and up; denominator > 0.
int64_t FloorDiv(int64_t numerator, int64_t denominator) {
    const int64_t quotient = numerator / denominator;
    return quotient - (numerator % denominator < 0 ? 1 : 0);
}
int64_t CeilDiv(int64_t numerator, int64_t denominator) { return -FloorDiv(-numerator, denominator); }

// Narrows [first, last] of the parameter to where start + t * delta lies
// within -guard .. guard; false when nothing is left.
bool KeepInsideGuard(double start, double delta, double& first, double& last) {
    for (double sign : {-1.0, 1.0}) {
        // sign * (start + t * delta) <= guard
        const double p = sign * delta, q = kGuardPixels - sign * start;
        if (p == 0) {
            if (q < 0) return false;
        } else if (p > 0) {
            last = std::min(last, q / p);
        } else {
            first = std::max(first, q / p);
        }
    }
    return first <= last;
}

// A bound n / d (d > 0) of the parameter, which a strict bound leaves out.
struct Bound {
    int64_t n, d;
    bool strict;
};
int Compare(const Bound& a, const Bound& b) {
    const int64_t left = a.n * b.d, right = b.n * a.d;
    return (left > right) - (left < right);
}

// The parameters of 0 .. 1 that conditions on the line's points keep.
class Parameters {
public:
    // Keeps those where start + t * delta is above `limit`, or on it when not strict.
    void Above(int64_t start, int64_t delta, int64_t limit, bool strict) {
        if (delta == 0) {
            empty_ |= strict ? start <= limit : start < limit;
        } else if (delta > 0) {
            Raise({limit - start, delta, strict});
        } else {
            Lower({start - limit, -delta, strict});
        }
    }
    void Below(int64_t start, int64_t delta, int64_t limit, bool strict) { Above(-start, -delta, -limit, strict); }
    bool Empty() const {
        const int order = Compare(low_, high_);
        return empty_ || order > 0 || (order == 0 && (low_.strict || high_.strict));
    }

private:
    void Raise(const Bound& bound) {
        const int order = Compare(bound, low_);
        if (order > 0) low_ = bound;
        if (order == 0) low_.strict |= bound.strict;
    }
    void Lower(const Bound& bound) {
        const int order = Compare(bound, high_);
        if (order < 0) high_ = bound;
        if (order == 0) high_.strict |= bound.strict;
    }
    Bound low_{0, 1, false}, high_{1, 1, false};
    bool empty_ = false;
};

// The line in the diamonds' own axes u = x + y, v = x - y (1/256 pixel),
// where a pixel's diamond is a square: u above the centre's less half a
// pixel and up to its plus half, v from the centre's less half and below
// its plus half.
struct DiagonalLine {
    int64_t u, v, du, dv;
};

bool InDiamond(int64_t u, int64_t v, int64_t centreU, int64_t centreV) {
    return u > centreU - kHalf && u <= centreU + kHalf && v >= centreV - kHalf && v < centreV + kHalf;
}

bool LeavesDiamond(const DiagonalLine& line, int64_t px, int64_t py) {
    const int64_t centreU = (px + py) * kSubPixel, centreV = (px - py) * kSubPixel;
    if (InDiamond(line.u + line.du, line.v + line.dv, centreU, centreV)) return false;
    Parameters inside;
    inside.Above(line.u, line.du, centreU - kHalf, true);
    inside.Below(line.u, line.du, centreU + kHalf, false);
    inside.Above(line.v, line.dv, centreV - kHalf, false);
    inside.Below(line.v, line.dv, centreV + kHalf, true);
    return !inside.Empty();
}

bool InClip(const GpuRect& clip, int64_t x, int64_t y) {
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

}  // namespace

void WalkLine(double x0, double y0, double x1, double y1, const GpuRect& clip, LinePixelVisitor visit,
              void* context) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    const double dx = x1 - x0, dy = y1 - y0;
    double first = 0, last = 1;
    if (!KeepInsideGuard(x0, dx, first, last) || !KeepInsideGuard(y0, dy, first, last)) return;
    const int64_t start[2] = {Snap(first == 0 ? x0 : x0 + first * dx), Snap(first == 0 ? y0 : y0 + first * dy)};
    const int64_t end[2] = {Snap(last == 1 ? x1 : x0 + last * dx), Snap(last == 1 ? y1 : y0 + last * dy)};
    const int64_t delta[2] = {end[0] - start[0], end[1] - start[1]};
    if (delta[0] == 0 && delta[1] == 0) return;
    const DiagonalLine line{start[0] + start[1], start[0] - start[1], delta[0] + delta[1], delta[0] - delta[1]};

    // Along the major axis, one column (row, when steep) after the other in
    // the line's direction; across it, the pixel nearest the line at the
    // column's centre and its two neighbours are the only ones it can reach.
    const int major = std::abs(delta[0]) >= std::abs(delta[1]) ? 0 : 1, minor = 1 - major;
    const int64_t direction = delta[major] > 0 ? 1 : -1;
    const int64_t majorDelta = delta[major] * direction, minorDelta = delta[minor];
    const int64_t low = std::max<int64_t>(FloorDiv(std::min(start[major], end[major]) - kHalf, kSubPixel),
                                          major == 0 ? clip.left : clip.top);
    const int64_t high = std::min<int64_t>(CeilDiv(std::max(start[major], end[major]) + kHalf, kSubPixel),
                                           (major == 0 ? clip.right : clip.bottom) - 1);
    const int64_t across = minorDelta < 0 ? -1 : 1;
    for (int64_t i = 0; i <= high - low; ++i) {
        const int64_t m = direction > 0 ? low + i : high - i;
        const int64_t along = (m * kSubPixel - start[major]) * direction;
        const int64_t nearest = FloorDiv(start[minor] * majorDelta + along * minorDelta + kHalf * majorDelta,
                                         kSubPixel * majorDelta);
        for (int64_t k = nearest - across; k != nearest + 2 * across; k += across) {
            const int64_t px = major == 0 ? m : k, py = major == 0 ? k : m;
            if (!InClip(clip, px, py) || !LeavesDiamond(line, px, py)) continue;
            const double fraction = std::clamp(double(along) / double(majorDelta), 0.0, 1.0);
            visit(context, {int(px), int(py), first + fraction * (last - first)});
        }
    }
}

}  // namespace Platform::GpuCore
