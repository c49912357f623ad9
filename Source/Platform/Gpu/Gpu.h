// The graphics piece of the platform layer: a graphics system object with
// its adapter, capabilities and format checks; devices with textures,
// surfaces, a swap chain, fixed-function stages and pre-transformed
// drawing; and a vertical-blank waiter.
//
// The system object is reached through the module "d3d9.dll" (entry points
// "Direct3DCreate9" and "Direct3DCreate9Ex"), the waiter through its class
// (kVerticalBlankClass) made with CreateClassInstance. Objects are counted
// references: Release the ones a call hands out. Results are negative on
// failure.
//
// The device does its work on the CPU: Direct3D 9 rasterization rules
// (pixel centres on integer coordinates, top-left fill rule, 8 bits of
// sub-pixel precision), perspective-free interpolation, the stage combiner,
// alpha test, blending and depth test. Frames are shown in the device
// window through the window piece. Colour arithmetic is 8 bits a channel:
// a product x * y of two channel values means x * y / 255 rounded to the
// nearest integer, everywhere. A second back end on OpenGL draws the same
// pixels on the graphics card (Back ends, below).
//
// Enumerated values keep the numbers of the interface the library was
// written against, so log lines that print them read the same.
#pragma once

#include <cstdint>

#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace Platform {

// ---- Results ----------------------------------------------------------------------

using GpuResult = int32_t;
inline constexpr GpuResult kGpuOk = 0;
inline constexpr GpuResult kGpuErrorInvalidCall = int32_t(0x8876086C);
inline constexpr GpuResult kGpuErrorNotAvailable = int32_t(0x8876086A);
inline constexpr GpuResult kGpuErrorOutOfVideoMemory = int32_t(0x8876017C);
inline constexpr GpuResult kGpuErrorOutOfMemory = int32_t(0x8007000E);
inline constexpr GpuResult kGpuErrorDeviceLost = int32_t(0x88760868);
inline constexpr GpuResult kGpuErrorDeviceNotReset = int32_t(0x88760869);
inline constexpr GpuResult kGpuErrorNotFound = int32_t(0x88760866);

// ---- Formats ------------------------------------------------------------------------

inline constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

enum class GpuFormat : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    G16R16 = 34,
    A16B16G16R16 = 36,
    L8 = 50,
    A8L8 = 51,
    D32 = 71,
    D24X8 = 77,
    D16 = 80,
    L16 = 81,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    Dxt1 = MakeFourCc('D', 'X', 'T', '1'),
    Dxt2 = MakeFourCc('D', 'X', 'T', '2'),
    Dxt3 = MakeFourCc('D', 'X', 'T', '3'),
    Dxt4 = MakeFourCc('D', 'X', 'T', '4'),
    Dxt5 = MakeFourCc('D', 'X', 'T', '5'),
};

// ---- Enumerations of calls and states ---------------------------------------------

enum class GpuDeviceType : uint32_t { Hardware = 1 };

// Behaviour flags of device creation.
inline constexpr uint32_t kGpuCreateFpuPreserve = 0x02;
inline constexpr uint32_t kGpuCreateMultithreaded = 0x04;
inline constexpr uint32_t kGpuCreateSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kGpuCreateHardwareVertexProcessing = 0x40;
inline constexpr uint32_t kGpuCreateMixedVertexProcessing = 0x80;

enum class GpuPool : uint32_t { Default = 0, Managed = 1, SystemMemory = 2, Scratch = 3 };

inline constexpr uint32_t kGpuUsageRenderTarget = 0x001;
inline constexpr uint32_t kGpuUsageDepthStencil = 0x002;
inline constexpr uint32_t kGpuUsageDynamic = 0x200;

enum class GpuResourceType : uint32_t { Surface = 1, Texture = 3 };

enum class GpuSwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };
inline constexpr uint32_t kGpuPresentIntervalDefault = 0;
inline constexpr uint32_t kGpuPresentIntervalOne = 1;
inline constexpr uint32_t kGpuPresentIntervalImmediate = 0x80000000u;
inline constexpr uint32_t kGpuPresentFlagLockableBackBuffer = 0x1;

enum class GpuScanlineOrdering : uint32_t { Unknown = 0, Progressive = 1, Interlaced = 2 };

// Clear flags.
inline constexpr uint32_t kGpuClearTarget = 0x1;
inline constexpr uint32_t kGpuClearZBuffer = 0x2;
inline constexpr uint32_t kGpuClearStencil = 0x4;

// Lock flags.
inline constexpr uint32_t kGpuLockReadOnly = 0x10;
inline constexpr uint32_t kGpuLockDiscard = 0x2000;

enum class GpuPrimitive : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Vertices read for that many primitives of the type; 0 for another type.
constexpr uint64_t GpuVertexCount(GpuPrimitive type, uint64_t primitives) {
    switch (type) {
        case GpuPrimitive::PointList: return primitives;
        case GpuPrimitive::LineList: return primitives * 2;
        case GpuPrimitive::LineStrip: return primitives + 1;
        case GpuPrimitive::TriangleList: return primitives * 3;
        case GpuPrimitive::TriangleStrip:
        case GpuPrimitive::TriangleFan: return primitives + 2;
    }
    return 0;
}

// Vertex layout bits. Only pre-transformed vertices (XyzRhw) are drawn:
// positions in pixels of the render target, then the diffuse colour, the
// specular colour and 0-8 pairs of texture coordinates, in that order.
inline constexpr uint32_t kGpuFvfXyz = 0x002;
inline constexpr uint32_t kGpuFvfXyzRhw = 0x004;
inline constexpr uint32_t kGpuFvfDiffuse = 0x040;
inline constexpr uint32_t kGpuFvfSpecular = 0x080;
inline constexpr uint32_t kGpuFvfTexCountShift = 8;
inline constexpr uint32_t kGpuFvfTexCountMask = 0xF00;

enum class GpuRenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SourceBlend = 19,
    DestinationBlend = 20,
    CullMode = 22,
    ZFunction = 23,
    AlphaReference = 24,
    AlphaFunction = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColour = 34,
    FogStart = 36,
    FogEnd = 37,
    StencilEnable = 52,
    TextureFactor = 60,
    Lighting = 137,
    Ambient = 139,
    FogVertexMode = 140,
    NormalizeNormals = 143,
    AmbientMaterialSource = 147,
    ColourWriteEnable = 168,
    BlendOperation = 171,
    ScissorTestEnable = 174,
    BlendFactor = 193,
    DepthBias = 195,
    SeparateAlphaBlendEnable = 206,
    SourceBlendAlpha = 207,
    DestinationBlendAlpha = 208,
    BlendOperationAlpha = 209,
};
inline constexpr int kGpuRenderStateCount = 256;

enum GpuFill : uint32_t { kGpuFillPoint = 1, kGpuFillWireframe = 2, kGpuFillSolid = 3 };
enum GpuShade : uint32_t { kGpuShadeFlat = 1, kGpuShadeGouraud = 2 };
enum GpuCull : uint32_t { kGpuCullNone = 1, kGpuCullClockwise = 2, kGpuCullCounterClockwise = 3 };
enum GpuDepthBuffer : uint32_t { kGpuDepthOff = 0, kGpuDepthOn = 1 };
enum GpuCompare : uint32_t {
    kGpuCompareNever = 1,
    kGpuCompareLess = 2,
    kGpuCompareEqual = 3,
    kGpuCompareLessEqual = 4,
    kGpuCompareGreater = 5,
    kGpuCompareNotEqual = 6,
    kGpuCompareGreaterEqual = 7,
    kGpuCompareAlways = 8,
};
enum GpuBlend : uint32_t {
    kGpuBlendZero = 1,
    kGpuBlendOne = 2,
    kGpuBlendSourceColour = 3,
    kGpuBlendInverseSourceColour = 4,
    kGpuBlendSourceAlpha = 5,
    kGpuBlendInverseSourceAlpha = 6,
    kGpuBlendDestinationAlpha = 7,
    kGpuBlendInverseDestinationAlpha = 8,
    kGpuBlendDestinationColour = 9,
    kGpuBlendInverseDestinationColour = 10,
    kGpuBlendSourceAlphaSaturated = 11,
    kGpuBlendBothSourceAlpha = 12,         // source alpha; destination inverse source alpha
    kGpuBlendBothInverseSourceAlpha = 13,  // inverse source alpha; destination source alpha
    kGpuBlendFactor = 14,
    kGpuBlendInverseFactor = 15,
};
enum GpuBlendOperation : uint32_t {
    kGpuBlendAdd = 1,
    kGpuBlendSubtract = 2,         // source - destination
    kGpuBlendReverseSubtract = 3,  // destination - source
    kGpuBlendMinimum = 4,
    kGpuBlendMaximum = 5,
};

enum class GpuStageState : uint32_t {
    ColourOperation = 1,
    ColourArgument1 = 2,
    ColourArgument2 = 3,
    AlphaOperation = 4,
    AlphaArgument1 = 5,
    AlphaArgument2 = 6,
    TexCoordIndex = 11,
    ColourArgument0 = 26,
    AlphaArgument0 = 27,
    ResultArgument = 28,
    Constant = 32,
};
inline constexpr int kGpuStageStateCount = 33;
inline constexpr int kGpuStageCount = 8;

enum GpuTextureOperation : uint32_t {
    kGpuOpDisable = 1,
    kGpuOpSelectArgument1 = 2,
    kGpuOpSelectArgument2 = 3,
    kGpuOpModulate = 4,
    kGpuOpModulate2x = 5,
    kGpuOpModulate4x = 6,
    kGpuOpAdd = 7,
    kGpuOpAddSigned = 8,
    kGpuOpAddSigned2x = 9,
    kGpuOpSubtract = 10,
    kGpuOpAddSmooth = 11,
    kGpuOpBlendDiffuseAlpha = 12,
    kGpuOpBlendTextureAlpha = 13,
    kGpuOpBlendFactorAlpha = 14,
    kGpuOpBlendCurrentAlpha = 16,
};
// Stage arguments, with the two modifier bits.
enum GpuArgument : uint32_t {
    kGpuArgDiffuse = 0,
    kGpuArgCurrent = 1,
    kGpuArgTexture = 2,
    kGpuArgTextureFactor = 3,
    kGpuArgSpecular = 4,
    kGpuArgTemp = 5,
    kGpuArgConstant = 6,
    kGpuArgSelectMask = 0x0F,
    kGpuArgComplement = 0x10,
    kGpuArgAlphaReplicate = 0x20,
};

enum class GpuSamplerState : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColour = 4,
    MagnificationFilter = 5,
    MinificationFilter = 6,
    MipFilter = 7,
    MipLodBias = 8,
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
};
inline constexpr int kGpuSamplerStateCount = 14;
inline constexpr int kGpuSamplerCount = 16;

enum GpuTextureAddress : uint32_t {
    kGpuAddressWrap = 1,
    kGpuAddressMirror = 2,
    kGpuAddressClamp = 3,
    kGpuAddressBorder = 4,
    kGpuAddressMirrorOnce = 5,
};
// Anisotropic filtering samples as linear does.
enum GpuTextureFilter : uint32_t {
    kGpuFilterNone = 0,
    kGpuFilterPoint = 1,
    kGpuFilterLinear = 2,
    kGpuFilterAnisotropic = 3,
};

// ---- Records ------------------------------------------------------------------------------

struct GpuRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct GpuPoint {
    int32_t x = 0, y = 0;
};

struct GpuDisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    GpuFormat format = GpuFormat::Unknown;
};
// The full-screen mode of an extended device.
struct GpuDisplayModeEx {
    uint32_t size = 24;
    uint32_t width = 0, height = 0, refreshRate = 0;
    GpuFormat format = GpuFormat::Unknown;
    GpuScanlineOrdering scanlineOrdering = GpuScanlineOrdering::Unknown;
};

struct GpuAdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint32_t vendorId = 0, deviceId = 0;
};

// Texture capability bits.
inline constexpr uint32_t kGpuTextureCapsPowerOfTwo = 0x002;
inline constexpr uint32_t kGpuTextureCapsSquareOnly = 0x020;
inline constexpr uint32_t kGpuTextureCapsNonPowerOfTwoConditional = 0x100;
// Miscellaneous primitive capability bits.
inline constexpr uint32_t kGpuMiscCapsBlendOperation = 0x0800;
inline constexpr uint32_t kGpuMiscCapsStageTemporaryRegister = 0x0400;
inline constexpr uint32_t kGpuMiscCapsSeparateAlphaBlend = 0x20000;

struct GpuCaps {
    GpuDeviceType deviceType = GpuDeviceType::Hardware;
    uint32_t adapterOrdinal = 0;
    uint32_t textureCaps = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t numSimultaneousRenderTargets = 0;
    uint32_t vertexShaderVersion = 0;  // low 16 bits 0xMMmm; 0: none
    uint32_t pixelShaderVersion = 0;
};

struct GpuPresentParameters {
    uint32_t backBufferWidth = 0, backBufferHeight = 0;
    GpuFormat backBufferFormat = GpuFormat::Unknown;
    uint32_t backBufferCount = 0;
    uint32_t multiSampleType = 0, multiSampleQuality = 0;
    GpuSwapEffect swapEffect = GpuSwapEffect::Discard;
    Window* deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    GpuFormat autoDepthStencilFormat = GpuFormat::Unknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = 0;
};

struct GpuSurfaceDescription {
    GpuFormat format = GpuFormat::Unknown;
    GpuResourceType type = GpuResourceType::Surface;
    uint32_t usage = 0;
    GpuPool pool = GpuPool::Default;
    uint32_t multiSampleType = 0, multiSampleQuality = 0;
    uint32_t width = 0, height = 0;
};

struct GpuLockedRect {
    int32_t pitch = 0;  // bytes between rows (of blocks, for compressed formats)
    void* bits = nullptr;
};

struct GpuViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct GpuColourValue {
    float r = 0, g = 0, b = 0, a = 0;
};
struct GpuMaterial {
    GpuColourValue diffuse, ambient, specular, emissive;
    float power = 0;
};

// ---- Objects ---------------------------------------------------------------------------------

// Every object is a counted reference; the last Release frees it.
class GpuObject {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~GpuObject() = default;
};

// A two-dimensional block of pixels: a level of a texture (it then keeps
// its texture alive), a back buffer, a render target, a depth surface or a
// plain surface in system memory.
class GpuSurface : public GpuObject {
public:
    virtual GpuResult GetDesc(GpuSurfaceDescription* description) = 0;
    // A rectangle (null: all) for reading and writing until UnlockRect.
    // Compressed formats lock whole 4 x 4 blocks. Depth surfaces and surfaces
    // that are not lockable refuse.
    virtual GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rectangle, uint32_t flags) = 0;
    virtual GpuResult UnlockRect() = 0;
};

class GpuTexture : public GpuObject {
public:
    virtual uint32_t GetLevelCount() = 0;
    virtual GpuResult GetLevelDesc(uint32_t level, GpuSurfaceDescription* description) = 0;
    virtual GpuResult GetSurfaceLevel(uint32_t level, GpuSurface** surface) = 0;
    virtual GpuResult LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rectangle, uint32_t flags) = 0;
    virtual GpuResult UnlockRect(uint32_t level) = 0;
};

class GpuSwapChain : public GpuObject {
public:
    // Shows the back buffer in the window (null: the device window): the
    // source rectangle of the back buffer (null: all) stretched onto the
    // destination rectangle of the client area (null: all of it). With the
    // copy swap effect the back buffer keeps its contents.
    virtual GpuResult Present(const GpuRect* source, const GpuRect* destination, Window* window,
                              const void* dirtyRegion, uint32_t flags) = 0;
    virtual GpuResult GetBackBuffer(uint32_t index, uint32_t type, GpuSurface** surface) = 0;
    virtual GpuResult GetPresentParameters(GpuPresentParameters* parameters) = 0;
};

class GpuDevice : public GpuObject {
public:
    // kGpuOk, or kGpuErrorDeviceLost / kGpuErrorDeviceNotReset once the
    // device was lost; a lost device is released and made again.
    virtual GpuResult TestCooperativeLevel() = 0;
    virtual GpuResult GetDeviceCaps(GpuCaps* caps) = 0;
    virtual GpuResult GetSwapChain(uint32_t index, GpuSwapChain** swapChain) = 0;
    virtual GpuResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, GpuSurface** surface) = 0;
    virtual GpuResult Present(const GpuRect* source, const GpuRect* destination, Window* window,
                              const void* dirtyRegion) = 0;
    // Extended devices only.
    virtual GpuResult SetMaximumFrameLatency(uint32_t frames) = 0;

    virtual GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    GpuFormat format, GpuPool pool, GpuTexture** texture) = 0;
    virtual GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format,
                                         uint32_t multiSampleType, uint32_t multiSampleQuality, bool lockable,
                                         GpuSurface** surface) = 0;
    virtual GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format,
                                                uint32_t multiSampleType, uint32_t multiSampleQuality,
                                                bool discard, GpuSurface** surface) = 0;
    virtual GpuResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                                                  GpuSurface** surface) = 0;

    // System memory -> default pool, same size and format (every level).
    virtual GpuResult UpdateTexture(GpuTexture* source, GpuTexture* destination) = 0;
    // System memory -> default pool, same format, no stretching.
    virtual GpuResult UpdateSurface(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                                    const GpuPoint* destinationPoint) = 0;
    // Between default-pool surfaces, stretching with the filter.
    virtual GpuResult StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                                  const GpuRect* destinationRect, GpuTextureFilter filter) = 0;
    // A render target's pixels into a system-memory surface of its size and format.
    virtual GpuResult GetRenderTargetData(GpuSurface* renderTarget, GpuSurface* destination) = 0;

    virtual GpuResult SetRenderTarget(uint32_t index, GpuSurface* surface) = 0;
    virtual GpuResult GetRenderTarget(uint32_t index, GpuSurface** surface) = 0;
    virtual GpuResult SetDepthStencilSurface(GpuSurface* surface) = 0;
    virtual GpuResult GetDepthStencilSurface(GpuSurface** surface) = 0;

    // rectangles (count of them; none: the whole viewport) are clipped by the
    // viewport. colour is 0xAARRGGBB.
    virtual GpuResult Clear(uint32_t count, const GpuRect* rectangles, uint32_t flags, uint32_t colour, float z,
                            uint32_t stencil) = 0;
    virtual GpuResult BeginScene() = 0;
    virtual GpuResult EndScene() = 0;

    virtual GpuResult SetViewport(const GpuViewport* viewport) = 0;
    virtual GpuResult GetViewport(GpuViewport* viewport) = 0;
    virtual GpuResult SetScissorRect(const GpuRect* rectangle) = 0;
    virtual GpuResult SetRenderState(GpuRenderState state, uint32_t value) = 0;
    virtual GpuResult GetRenderState(GpuRenderState state, uint32_t* value) = 0;
    virtual GpuResult SetSamplerState(uint32_t sampler, GpuSamplerState state, uint32_t value) = 0;
    virtual GpuResult SetTextureStageState(uint32_t stage, GpuStageState state, uint32_t value) = 0;
    virtual GpuResult SetTexture(uint32_t stage, GpuTexture* texture) = 0;
    virtual GpuResult SetFVF(uint32_t fvf) = 0;
    virtual GpuResult GetMaterial(GpuMaterial* material) = 0;
    virtual GpuResult SetMaterial(const GpuMaterial* material) = 0;
    // This device has no programmable stages: only null is accepted.
    virtual GpuResult SetVertexShader(const void* shader) = 0;
    virtual GpuResult SetPixelShader(const void* shader) = 0;

    // Vertices of the layout set with SetFVF, `stride` bytes apart.
    virtual GpuResult DrawPrimitiveUP(GpuPrimitive type, uint32_t primitiveCount, const void* vertices,
                                      uint32_t stride) = 0;
};

class GpuSystem : public GpuObject {
public:
    // Made by the extended entry point.
    virtual bool IsExtended() = 0;
    virtual uint32_t GetAdapterCount() = 0;
    virtual GpuResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, GpuAdapterIdentifier* identifier) = 0;
    // The desktop's mode: X8R8G8B8 on a 32-bit desktop, R5G6B5 on 16.
    virtual GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, GpuFormat format) = 0;
    virtual GpuResult EnumAdapterModes(uint32_t adapter, GpuFormat format, uint32_t index, GpuDisplayMode* mode) = 0;
    virtual GpuResult GetDeviceCaps(uint32_t adapter, GpuDeviceType type, GpuCaps* caps) = 0;
    virtual GpuResult CheckDeviceFormat(uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                        uint32_t usage, GpuResourceType resourceType, GpuFormat format) = 0;
    virtual GpuResult CheckDepthStencilMatch(uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                             GpuFormat renderTargetFormat, GpuFormat depthFormat) = 0;
    virtual GpuResult CheckDeviceMultiSampleType(uint32_t adapter, GpuDeviceType type, GpuFormat format,
                                                 bool windowed, uint32_t multiSampleType, uint32_t* qualityLevels) = 0;
    virtual GpuResult CreateDevice(uint32_t adapter, GpuDeviceType type, Window* focusWindow, uint32_t behaviour,
                                   GpuPresentParameters* parameters, GpuDevice** device) = 0;
    // Extended objects only; fullScreenMode is null in a window.
    virtual GpuResult CreateDeviceEx(uint32_t adapter, GpuDeviceType type, Window* focusWindow, uint32_t behaviour,
                                     GpuPresentParameters* parameters, GpuDisplayModeEx* fullScreenMode,
                                     GpuDevice** device) = 0;
};

// ---- Vertical blank --------------------------------------------------------------------------

inline constexpr uint32_t kVerticalBlankBlockBegin = 1;
inline constexpr uint32_t kCooperativeNormal = 0x8;
inline constexpr uint32_t kCooperativeFpuPreserve = 0x1000;

// Waits for the display's vertical blank, paced by its refresh rate.
class VerticalBlankWaiter : public GpuObject {
public:
    virtual GpuResult Initialize(const void* driver) = 0;
    virtual GpuResult SetCooperativeLevel(Window* window, uint32_t flags) = 0;
    virtual GpuResult WaitForVerticalBlank(uint32_t flags, void* event) = 0;
};
inline constexpr ClassId kVerticalBlankClass{0x7A11DD07, 0x5E1C, 0x4B0A, {0x9D, 0x21, 0x56, 0x4F, 0x8E, 0x03, 0xA7, 0x60}};
void* CreateVerticalBlankWaiter();

// ---- Back ends ------------------------------------------------------------------------------

// The device runs on the CPU or on OpenGL 3.3 (shaders reproducing the same
// stages, pixel for pixel where the CPU device is exact). Automatic takes GL
// when a context can be made on the real window system's windows and its
// renderer is no software one (slower than the CPU device), else the CPU
// device; the adapter's description then says why GL was passed over. A
// forced GL that cannot be had makes no system object, and one line on
// standard error says why. VELKOR_GPU=cpu or =gl in the environment
// overrides the program's choice.
enum class GpuBackEnd { Automatic, Cpu, Gl };
// For system objects made from now on.
void ChooseGpuBackEnd(GpuBackEnd backEnd);

// ---- Entry points ---------------------------------------------------------------------------

inline constexpr uint32_t kGpuSdkVersion = 32;
// "d3d9.dll": "Direct3DCreate9" gives a system object or null; the extended
// "Direct3DCreate9Ex" reports through its result.
GpuSystem* CreateGpuSystem(uint32_t sdkVersion);
GpuResult CreateGpuSystemEx(uint32_t sdkVersion, GpuSystem** system);
using GpuSystemCreateEntry = GpuSystem* (*)(uint32_t sdkVersion);
using GpuSystemCreateExEntry = GpuResult (*)(uint32_t sdkVersion, GpuSystem** system);

// The interface's own name of a format ("D3DFMT_X8R8G8B8"), "UNKNOWN" for
// an unnamed value.
const char* GpuFormatName(GpuFormat format);

}  // namespace Platform
