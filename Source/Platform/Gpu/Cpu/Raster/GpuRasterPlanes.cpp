// Exact interpolation: planes through three snapped vertices and the
// walkers that step along their rows (rules in GpuRasterInternal.h).
#include <algorithm>
#include <cmath>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"

namespace Platform::GpuRaster::Internal {

int128 FloorDiv128(int128 numerator, int64_t denominator) {
    // Most numerators fit 64 bits: one machine division.
    if (numerator == int128(int64_t(numerator))) return FloorDiv(int64_t(numerator), denominator);
    // A double quotient is off by at most one while it stays below 2^50;
    // the exact remainder corrects it, saving a slow 128-bit division.
    const double estimate = std::floor(double(numerator) / double(denominator));
    if (std::abs(estimate) < 0x1p50) {
        auto quotient = int128(estimate);
        int128 remainder = numerator - quotient * denominator;
        for (; remainder < 0; remainder += denominator) --quotient;
        for (; remainder >= denominator; remainder -= denominator) ++quotient;
        return quotient;
    }
    const int128 quotient = numerator / denominator;
    return quotient - (numerator % denominator < 0 ? 1 : 0);
}

namespace {

constexpr int64_t kStepLimit = int64_t(1) << 62;

int64_t ClampToStep(int128 value) {
    return int64_t(std::clamp<int128>(value, -kStepLimit, kStepLimit));
}

}  // namespace

Plane MakePlane(const int64_t x[3], const int64_t y[3], int64_t area, const int64_t value[3]) {
    // value * area = V0 * area + ax * (X - X0) + ay * (Y - Y0), X = 256 px.
    const int128 dv1 = value[1] - value[0], dv2 = value[2] - value[0];
    const int128 ax = dv1 * (y[2] - y[0]) - dv2 * (y[1] - y[0]);
    const int128 ay = dv2 * (x[1] - x[0]) - dv1 * (x[2] - x[0]);
    Plane plane;
    const int sign = area < 0 ? -1 : 1;
    plane.a = sign * ax * kSubPixel;
    plane.b = sign * ay * kSubPixel;
    plane.c = sign * (int128(value[0]) * area - ax * x[0] - ay * y[0]);
    plane.d = sign * area;
    const int128 step = FloorDiv128(plane.a, plane.d);
    plane.stepValue = ClampToStep(step);
    plane.stepRemainder = int64_t(plane.a - step * plane.d);
    return plane;
}

void Walker::Start(const Plane& plane, int px, int py) {
    const int128 numerator = plane.a * px + plane.b * py + plane.c;
    const int128 quotient = FloorDiv128(numerator, plane.d);
    value = ClampToStep(quotient);
    remainder = int64_t(numerator - quotient * plane.d);
    stepValue = plane.stepValue;
    stepRemainder = plane.stepRemainder;
    d = plane.d;
}

}  // namespace Platform::GpuRaster::Internal
