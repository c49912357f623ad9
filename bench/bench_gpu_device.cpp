// The device's drawing speed: 64 x 64 textured, alpha-tested, tinted
// sprites at 640 x 480, unturned, turned, scaled and filtered linearly,
// against SDL2's software renderer and pixman (plain and transformed
// composites) on the same sprites and positions; the cost of a draw call of
// one sprite; and full-target clears against memset.
//
// Sprites go through the device as the library hands them over: its vertex
// batch (six vertices a quad, up to 303 quads a DrawPrimitiveUP) and the
// states it sets for a transparent textured draw with a tint. They run on
// both back ends; every round ends by reading a pixel of the back buffer,
// so that GL, which draws later than it is asked to, has finished.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Gpu/Gpu.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"

namespace {

using namespace Platform;

constexpr int kWidth = 640, kHeight = 480, kSprite = 64;
constexpr int kQuadsPerDraw = 303;  // the library's batch of 1820 vertices
constexpr uint8_t kTint = 128;

// ---- The scene ------------------------------------------------------------------------

// A disc of colour on transparent black: the corners are transparent texels.
std::vector<uint32_t> SpriteTexels() {
    std::vector<uint32_t> texels(kSprite * kSprite);
    for (int y = 0; y < kSprite; ++y) {
        for (int x = 0; x < kSprite; ++x) {
            const int dx = 2 * x + 1 - kSprite, dy = 2 * y + 1 - kSprite;
            const bool inside = dx * dx + dy * dy <= kSprite * kSprite;
            texels[size_t(y * kSprite + x)] = inside ? 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x80 : 0;
        }
    }
    return texels;
}

struct Position {
    int x, y;
};
// Positions across the target, some of them partly outside it.
std::vector<Position> SpritePositions() {
    std::vector<Position> positions(1024);
    uint32_t state = 12345;
    auto next = [&](int range) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % uint32_t(range));
    };
    for (Position& p : positions) p = {next(kWidth + kSprite / 2) - kSprite / 4, next(kHeight + kSprite / 2) - kSprite / 4};
    return positions;
}

// ---- The device -----------------------------------------------------------------------------

// Vertex type 1 of the library: position, rhw, diffuse, two pairs of coordinates.
struct LibraryVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v, u2, v2;
};
constexpr uint32_t kLibraryFvf = kGpuFvfXyzRhw | kGpuFvfDiffuse | (2u << kGpuFvfTexCountShift);

// A device on a headless window of the target's size, as the library makes
// it: a windowed, lockable back buffer in X8R8G8B8.
class HeadlessDevice {
public:
    HeadlessDevice(int width, int height, GpuBackEnd backEnd = GpuBackEnd::Cpu) {
        Testing::UseHeadlessWindowSystem();
        Testing::UseGpuBackEnd(backEnd);
        RegisterWindowClass({"bench-gpu", &DefaultWindowProcedure});
        window_ = CreateWindow("bench-gpu", "bench", kStylePopup, 0, 0, 0, width, height);
        system_ = CreateGpuSystem(kGpuSdkVersion);
        GpuPresentParameters parameters;
        parameters.backBufferWidth = uint32_t(width);
        parameters.backBufferHeight = uint32_t(height);
        parameters.backBufferFormat = GpuFormat::X8R8G8B8;
        parameters.swapEffect = GpuSwapEffect::Copy;
        parameters.windowed = true;
        parameters.deviceWindow = window_;
        parameters.presentationInterval = kGpuPresentIntervalImmediate;
        parameters.flags = kGpuPresentFlagLockableBackBuffer;
        if (system_)
            system_->CreateDevice(0, GpuDeviceType::Hardware, window_, kGpuCreateSoftwareVertexProcessing,
                                  &parameters, &device_);
    }
    ~HeadlessDevice() {
        if (texture_) texture_->Release();
        if (device_) device_->Release();
        if (system_) system_->Release();
        DestroyWindow(window_);
        UnregisterWindowClass("bench-gpu");
        Testing::UseGpuBackEnd(GpuBackEnd::Automatic);
    }
    GpuDevice* Device() { return device_; }

    // Reads one pixel of the back buffer: the drawing asked for is done.
    void Finish() {
        GpuSurface* backBuffer = nullptr;
        if (device_->GetBackBuffer(0, 0, 0, &backBuffer) != kGpuOk) return;
        GpuLockedRect locked;
        const GpuRect pixel{0, 0, 1, 1};
        if (backBuffer->LockRect(&locked, &pixel, kGpuLockReadOnly) == kGpuOk) {
            benchmark::DoNotOptimize(*static_cast<const uint32_t*>(locked.bits));
            backBuffer->UnlockRect();
        }
        backBuffer->Release();
    }

    // The sprite in a managed texture, bound to stage 0 with the states the
    // library sets for a transparent, tinted textured draw: flat shading,
    // no culling, the texture modulated by the diffuse colour, texture
    // alpha, clamp, point filter, alpha test greater than 16, and blending
    // by source alpha when `blend` (the library adds it for textures with
    // alpha).
    bool PrepareSprites(const std::vector<uint32_t>& texels, bool blend, GpuTextureFilter filter = kGpuFilterPoint) {
        if (!device_ || device_->CreateTexture(kSprite, kSprite, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed,
                                               &texture_) != kGpuOk)
            return false;
        GpuLockedRect locked;
        texture_->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < kSprite; ++y)
            memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[size_t(y * kSprite)], kSprite * 4);
        texture_->UnlockRect(0);
        device_->SetFVF(kLibraryFvf);
        device_->SetTexture(0, texture_);
        const std::pair<GpuRenderState, uint32_t> states[] = {
            {GpuRenderState::ShadeMode, kGpuShadeFlat},
            {GpuRenderState::CullMode, kGpuCullNone},
            {GpuRenderState::Lighting, 0},
            {GpuRenderState::AlphaTestEnable, 1},
            {GpuRenderState::AlphaFunction, kGpuCompareGreater},
            {GpuRenderState::AlphaReference, 16},
            {GpuRenderState::AlphaBlendEnable, blend},
            {GpuRenderState::SourceBlend, kGpuBlendSourceAlpha},
            {GpuRenderState::DestinationBlend, kGpuBlendInverseSourceAlpha},
        };
        for (const auto& [state, value] : states) device_->SetRenderState(state, value);
        device_->SetTextureStageState(0, GpuStageState::ColourOperation, kGpuOpModulate);
        device_->SetTextureStageState(0, GpuStageState::ColourArgument1, kGpuArgTexture);
        device_->SetTextureStageState(0, GpuStageState::ColourArgument2, kGpuArgDiffuse);
        device_->SetTextureStageState(0, GpuStageState::AlphaOperation, kGpuOpSelectArgument1);
        device_->SetTextureStageState(0, GpuStageState::AlphaArgument1, kGpuArgTexture);
        device_->SetSamplerState(0, GpuSamplerState::AddressU, kGpuAddressClamp);
        device_->SetSamplerState(0, GpuSamplerState::AddressV, kGpuAddressClamp);
        device_->SetSamplerState(0, GpuSamplerState::MagnificationFilter, filter);
        device_->SetSamplerState(0, GpuSamplerState::MinificationFilter, filter);
        return device_->BeginScene() == kGpuOk;
    }

private:
    Window* window_ = nullptr;
    GpuSystem* system_ = nullptr;
    GpuDevice* device_ = nullptr;
    GpuTexture* texture_ = nullptr;
};

// The quad of a graphic drawn at (x, y), turned by `angle` radians about
// its centre and scaled: corners half a pixel up and left, the diffuse
// colour in the first vertex of each triangle.
void AppendSprite(std::vector<LibraryVertex>& batch, int x, int y, uint32_t diffuse, float angle, float scale = 1) {
    const float cx = float(x) - 0.5f + kSprite / 2.0f, cy = float(y) - 0.5f + kSprite / 2.0f;
    const float half = kSprite * scale / 2;
    const float c = std::cos(angle), s = std::sin(angle);
    auto corner = [&](float ox, float oy, uint32_t colour, float u, float v) {
        return LibraryVertex{cx + ox * c - oy * s, cy + ox * s + oy * c, 0.2f, 1, colour, u, v, 0, 0};
    };
    const LibraryVertex topLeft = corner(-half, -half, diffuse, 0, 0), topRight = corner(half, -half, 0, 1, 0);
    const LibraryVertex bottomLeft = corner(-half, half, 0, 0, 1), bottomRight = corner(half, half, diffuse, 1, 1);
    batch.insert(batch.end(), {topLeft, topRight, bottomLeft, bottomRight, bottomLeft, topRight});
}

// How the sprites are drawn: their turn (one angle, or each its own), scale and filter.
struct SpriteLook {
    float angle = 0;
    bool eachTurned = false;  // sprite i turned by angle + i radians
    float scale = 1;
    GpuTextureFilter filter = kGpuFilterPoint;
};

// Every sprite, drawn every kQuadsPerDraw quads as the library's batch is.
void DrawSprites(GpuDevice* device, const std::vector<Position>& positions, const SpriteLook& look,
                 std::vector<LibraryVertex>& batch) {
    const uint32_t diffuse = 0xFF000000u | kTint * 0x010101u;
    for (size_t first = 0; first < positions.size(); first += kQuadsPerDraw) {
        batch.clear();
        const size_t last = std::min(positions.size(), first + kQuadsPerDraw);
        for (size_t i = first; i < last; ++i) {
            const float angle = look.angle + (look.eachTurned ? float(i) : 0.0f);
            AppendSprite(batch, positions[i].x, positions[i].y, diffuse, angle, look.scale);
        }
        device->DrawPrimitiveUP(GpuPrimitive::TriangleList, uint32_t(batch.size() / 3), batch.data(),
                                sizeof(LibraryVertex));
    }
}

// Sprites a second, and pixels a second as a sprite covers its scaled size;
// on the CPU device also the share of sprites the turned-sprite path took as
// one quad and as two triangles.
void Sprites(benchmark::State& state, bool blend, const SpriteLook& look, GpuBackEnd backEnd = GpuBackEnd::Cpu) {
    HeadlessDevice scene(kWidth, kHeight, backEnd);
    if (!scene.PrepareSprites(SpriteTexels(), blend, look.filter)) return state.SkipWithError("no device");
    const std::vector<Position> positions = SpritePositions();
    std::vector<LibraryVertex> batch;
    Testing::ResetGpuCallCounts();
    for (auto _ : state) {
        DrawSprites(scene.Device(), positions, look, batch);
        scene.Finish();
    }
    const auto sprites = double(state.iterations()) * double(positions.size());
    state.SetItemsProcessed(int64_t(sprites));
    const double side = kSprite * look.scale;
    state.counters["pixels"] = benchmark::Counter(sprites * side * side, benchmark::Counter::kIsRate);
    const Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
    const auto quads = counts.avx512AffineQuads + counts.avx2AffineQuads + counts.sse2AffineQuads;
    const auto halves = counts.avx512AffineTriangles + counts.avx2AffineTriangles + counts.sse2AffineTriangles;
    state.counters["quads%"] = 100.0 * double(quads) / sprites;
    state.counters["halves%"] = 50.0 * double(halves) / sprites;
}

// The same with the fast paths limited: AVX2 at most, as on a processor
// without AVX-512; SSE2 only, as on one without AVX2; or none at all (the
// general path of triangles).
void SpritesLimited(benchmark::State& state, Testing::GpuFastPaths limit, bool blend, const SpriteLook& look) {
    Testing::LimitGpuFastPaths(limit);
    Sprites(state, blend, look);
    Testing::LimitGpuFastPaths(Testing::GpuFastPaths::All);
}
// The library's transparent sprites: alpha test, no blending; rows in the widest form the processor runs.
void SpritesAlphaTested(benchmark::State& state) { Sprites(state, false, {}); }
void SpritesAlphaTestedSse2(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::WithoutAvx2, false, {});
}
void SpritesAlphaTestedGeneral(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::None, false, {});
}
// What the library sets for a texture with alpha: alpha test and blending.
void SpritesAlphaTestedAndBlended(benchmark::State& state) { Sprites(state, true, {}); }
BENCHMARK(SpritesAlphaTested)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesAlphaTestedSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesAlphaTestedGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesAlphaTestedAndBlended)->Unit(benchmark::kMicrosecond);

// Turned sprites, alpha tested: all by 30 degrees, or each by its own angle;
// scaled by 1.5 and not turned; turned and filtered linearly (and, for
// comparison, filtered linearly unturned). Each on the fastest spans, on
// AVX2 and SSE2 spans and on the general path.
const SpriteLook kTurned{0.5235988f}, kEachTurned{0.5235988f, true}, kScaled{0, false, 1.5f};
const SpriteLook kTurnedBilinear{0.5235988f, true, 1, kGpuFilterLinear}, kBilinear{0, false, 1, kGpuFilterLinear};
void SpritesRotated(benchmark::State& state) { Sprites(state, false, kTurned); }
void SpritesRotatedGeneral(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::None, false, kTurned);
}
void SpritesEachTurned(benchmark::State& state) { Sprites(state, false, kEachTurned); }
void SpritesEachTurnedAvx2(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::WithoutAvx512, false, kEachTurned);
}
void SpritesEachTurnedSse2(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::WithoutAvx2, false, kEachTurned);
}
void SpritesEachTurnedGeneral(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::None, false, kEachTurned);
}
void SpritesScaled(benchmark::State& state) { Sprites(state, false, kScaled); }
void SpritesScaledGeneral(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::None, false, kScaled);
}
void SpritesTurnedBilinear(benchmark::State& state) { Sprites(state, false, kTurnedBilinear); }
void SpritesBilinear(benchmark::State& state) { Sprites(state, false, kBilinear); }
void SpritesBilinearGeneral(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::None, false, kBilinear);
}
void SpritesTurnedBilinearAvx2(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::WithoutAvx512, false, kTurnedBilinear);
}
void SpritesTurnedBilinearSse2(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::WithoutAvx2, false, kTurnedBilinear);
}
void SpritesTurnedBilinearGeneral(benchmark::State& state) {
    SpritesLimited(state, Testing::GpuFastPaths::None, false, kTurnedBilinear);
}
BENCHMARK(SpritesRotated)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesRotatedGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesEachTurned)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesEachTurnedAvx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesEachTurnedSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesEachTurnedGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesScaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesScaledGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesTurnedBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesBilinearGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesTurnedBilinearAvx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesTurnedBilinearSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpritesTurnedBilinearGeneral)->Unit(benchmark::kMicrosecond);
// The same sprites on the GL back end (here Mesa's software driver).
void SpritesAlphaTestedGl(benchmark::State& state) { Sprites(state, false, {}, GpuBackEnd::Gl); }
void SpritesAlphaTestedAndBlendedGl(benchmark::State& state) { Sprites(state, true, {}, GpuBackEnd::Gl); }
void SpritesRotatedGl(benchmark::State& state) { Sprites(state, false, kTurned, GpuBackEnd::Gl); }
// GL draws on threads of its own: wall time counts.
BENCHMARK(SpritesAlphaTestedGl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SpritesAlphaTestedAndBlendedGl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SpritesRotatedGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a draw call costs besides its pixels: every sprite its own draw, the
// states left alone between draws, or one of them changed before each (the
// alpha reference between two values, as a library changing states between
// batches does).
void DrawCalls(benchmark::State& state, bool changeStates) {
    HeadlessDevice scene(kWidth, kHeight);
    if (!scene.PrepareSprites(SpriteTexels(), false)) return state.SkipWithError("no device");
    const std::vector<Position> positions = SpritePositions();
    std::vector<LibraryVertex> batch;
    GpuDevice* device = scene.Device();
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i) {
            if (changeStates) device->SetRenderState(GpuRenderState::AlphaReference, 16 + uint32_t(i % 2));
            batch.clear();
            AppendSprite(batch, positions[i].x, positions[i].y, 0xFF000000u | kTint * 0x010101u, 0);
            device->DrawPrimitiveUP(GpuPrimitive::TriangleList, 2, batch.data(), sizeof(LibraryVertex));
        }
        scene.Finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}
void DrawCallsOfUnchangedStates(benchmark::State& state) { DrawCalls(state, false); }
void DrawCallsEachAfterAStateChange(benchmark::State& state) { DrawCalls(state, true); }
BENCHMARK(DrawCallsOfUnchangedStates)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawCallsEachAfterAStateChange)->Unit(benchmark::kMicrosecond);

// ---- References ------------------------------------------------------------------------

// SDL2's software renderer on a surface: blended, colour-modulated copies.
void SpritesSdlSoftware(benchmark::State& state) {
    std::vector<uint32_t> texels = SpriteTexels();
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormatFrom(texels.data(), kSprite, kSprite, 32, kSprite * 4,
                                                             SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    SDL_Texture* texture = renderer && sprite ? SDL_CreateTextureFromSurface(renderer, sprite) : nullptr;
    if (!texture) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(texture, kTint, kTint, kTint);
    const std::vector<Position> positions = SpritePositions();
    for (auto _ : state) {
        for (const Position& p : positions) {
            const SDL_Rect destination{p.x, p.y, kSprite, kSprite};
            SDL_RenderCopy(renderer, texture, nullptr, &destination);
        }
        SDL_RenderFlush(renderer);
        benchmark::DoNotOptimize(target->pixels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(sprite);
    SDL_FreeSurface(target);
}
BENCHMARK(SpritesSdlSoftware)->Unit(benchmark::kMicrosecond);

// pixman: the sprite composited OVER the target through a solid grey mask.
// The sprite's texels are opaque or transparent black, so it is the same
// premultiplied.
void SpritesPixman(benchmark::State& state) {
    std::vector<uint32_t> texels = SpriteTexels(), pixels(kWidth * kHeight);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    pixman_image_t* sprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, texels.data(), kSprite * 4);
    const uint16_t grey = kTint * 0x101;
    const pixman_color_t colour{grey, grey, grey, grey};
    pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
    const std::vector<Position> positions = SpritePositions();
    for (auto _ : state) {
        for (const Position& p : positions) {
            pixman_image_composite32(PIXMAN_OP_OVER, sprite, mask, target, 0, 0, 0, 0, p.x, p.y, kSprite, kSprite);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
    pixman_image_unref(mask);
    pixman_image_unref(sprite);
    pixman_image_unref(target);
}
BENCHMARK(SpritesPixman)->Unit(benchmark::kMicrosecond);

// pixman's transformed composite of the same sprites, each turned by its own
// angle as SpritesEachTurned turns them (nearest filter, the grey mask): the
// box around the turned sprite, centred where the device centres it, takes
// its texels through the inverse turn.
void SpritesPixmanTurned(benchmark::State& state) {
    std::vector<uint32_t> texels = SpriteTexels(), pixels(kWidth * kHeight);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    pixman_image_t* sprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, texels.data(), kSprite * 4);
    pixman_image_set_filter(sprite, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const uint16_t grey = kTint * 0x101;
    const pixman_color_t colour{grey, grey, grey, grey};
    pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
    const std::vector<Position> positions = SpritePositions();
    const int box = int(std::ceil(kSprite * std::sqrt(2.0)));  // holds the sprite at any angle
    std::vector<pixman_transform_t> turns(positions.size());
    for (size_t i = 0; i < turns.size(); ++i) {
        const double angle = kEachTurned.angle + double(i);
        pixman_f_transform_t inverse;
        pixman_f_transform_init_translate(&inverse, -box / 2.0, -box / 2.0);
        pixman_f_transform_rotate(&inverse, nullptr, std::cos(angle), -std::sin(angle));
        pixman_f_transform_translate(&inverse, nullptr, kSprite / 2.0, kSprite / 2.0);
        pixman_transform_from_pixman_f_transform(&turns[i], &inverse);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i) {
            pixman_image_set_transform(sprite, &turns[i]);
            const int x = positions[i].x + (kSprite - box) / 2, y = positions[i].y + (kSprite - box) / 2;
            pixman_image_composite32(PIXMAN_OP_OVER, sprite, mask, target, 0, 0, 0, 0, x, y, box, box);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
    pixman_image_unref(mask);
    pixman_image_unref(sprite);
    pixman_image_unref(target);
}
BENCHMARK(SpritesPixmanTurned)->Unit(benchmark::kMicrosecond);

// ---- Clears --------------------------------------------------------------------------------

// args: width, height. The device's Clear of its whole back buffer, in a
// colour whose bytes differ, so no byte fill can stand in.
void ClearTarget(benchmark::State& state) {
    const auto width = int(state.range(0)), height = int(state.range(1));
    HeadlessDevice scene(width, height);
    if (!scene.Device()) return state.SkipWithError("no device");
    for (auto _ : state) {
        scene.Device()->Clear(0, nullptr, kGpuClearTarget, 0xFF203040, 1.0f, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4);
}
BENCHMARK(ClearTarget)->Args({640, 480})->Args({1920, 1080});

void Memset(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint8_t> pixels(bytes);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x20, bytes);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(Memset)->Args({640, 480})->Args({1920, 1080});

}  // namespace
