// Shapes a second at 640 x 480, 1000 a round: filled 32 x 32 rectangles and
// filled circles of radius 16 through the library on the CPU device, beside
// pixman filling the same rectangles and cairo filling the same circles into
// a 640 x 480 image of 32-bit pixels.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "HeadlessLibrary.h"
#include "Library/Main/Velkor.h"

namespace {

// Every benchmark here draws kShapes shapes a round into a kWidth x kHeight target.
constexpr int kWidth = 640, kHeight = 480, kShapes = 1000;

// Positions step by 37 and 53 modulo the room left for a 32-pixel shape, so every shape lies
// inside the image. For example, i = 20 gives x = 740 % 608 = 132 and y = 1060 % 448 = 164.
int ShapeX(int i) { return (i * 37) % (kWidth - 32); }
int ShapeY(int i) { return (i * 53) % (kHeight - 32); }

void LibraryShapes(benchmark::State& state, bool circles) {
    HeadlessLibrary library(Platform::GpuBackEnd::Cpu);
    if (!library.Started()) return state.SkipWithError("the library did not start");
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            // Red rises with i and blue falls, wrapping every 256 shapes; the pixman and cairo
            // runs compute the same colour.
            const int colour = Velkor::MakeColour(i & 255, 128, 255 - (i & 255));
            if (circles)
                Velkor::DrawCircle(ShapeX(i) + 16, ShapeY(i) + 16, 16, colour, 1);
            else
                Velkor::DrawRectangle(ShapeX(i), ShapeY(i), ShapeX(i) + 32, ShapeY(i) + 32, colour, 1);
        }
        // Sending the queued batch inside the loop makes each round include handing the shapes to
        // the device, not only queuing them.
        Velkor::FlushVertexBatch();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
void BM_RectanglesFilled(benchmark::State& state) { LibraryShapes(state, false); }
void BM_CirclesFilled(benchmark::State& state) { LibraryShapes(state, true); }
BENCHMARK(BM_RectanglesFilled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CirclesFilled)->Unit(benchmark::kMicrosecond);

void BM_PixmanRectanglesFilled(benchmark::State& state) {
    // pixman draws straight into this vector as 32-bit pixels with a stride of 640 * 4 bytes.
    std::vector<uint32_t> pixels(size_t(kWidth * kHeight));
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            // pixman takes 16-bit channels; multiplying by 257 maps 0..255 exactly onto 0..65535
            // (255 * 257 = 65535).
            const pixman_color_t colour{uint16_t((i & 255) * 257), 128 * 257, uint16_t((255 - (i & 255)) * 257), 0xFFFF};
            const pixman_box32_t box{ShapeX(i), ShapeY(i), ShapeX(i) + 32, ShapeY(i) + 32};
            // PIXMAN_OP_SRC replaces the pixels. One box a call matches the library's one draw
            // call per shape.
            pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &colour, 1, &box);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    pixman_image_unref(image);
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_PixmanRectanglesFilled)->Unit(benchmark::kMicrosecond);

// Without antialiasing, as the library's circles are drawn.
void BM_CairoCirclesFilled(benchmark::State& state) {
    // RGB24 is cairo's 32-bit pixel with the top byte unused, the same pixel size as the pixman
    // run.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            cairo_set_source_rgb(cairo, (i & 255) / 255.0, 128 / 255.0, (255 - (i & 255)) / 255.0);
            cairo_arc(cairo, ShapeX(i) + 16.5, ShapeY(i) + 16.5, 16.5, 0, 2 * M_PI);
            // cairo_fill consumes the path, so each circle starts a new one rather than refilling
            // the earlier arcs.
            cairo_fill(cairo);
        }
        // Flushing each round makes cairo finish its drawing into the surface before the round's
        // time ends.
        cairo_surface_flush(surface);
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_CairoCirclesFilled)->Unit(benchmark::kMicrosecond);

}  // namespace
