// The graphics system object: its one adapter (the desktop), what the
// device can do, the format checks, device creation (a CPU device, or a GL
// device when that back end was chosen), and the controls tests drive it
// with.
#include <algorithm>
#include <array>
#include <mutex>

#include "Platform/Gpu/Cpu/GpuCpu.h"
#include "Platform/Gpu/Gl/GpuGl.h"

namespace Platform {
namespace GpuCore {
namespace {

// Process-wide controls that tests set. The mutex guards the arrays, withdrawn formats and caps,
// while the loss generation and fast-path limit are atomics.
struct Controls {
    std::mutex mutex;
    std::array<int, size_t(Testing::GpuStep::StepCount)> failures{};  // -1 always, n: the next n calls
    std::array<int, size_t(Testing::GpuStep::StepCount)> passes{};    // calls that work before the failures
    // Formats reported as not offered; WithdrawGpuFormat adds to this list and RestoreGpuDefaults
    // clears it.
    std::vector<GpuFormat> withdrawn;
    Testing::GpuCapsSettings caps;
    // LoseGpuDevices raises this, and RestoreGpuDefaults leaves it alone.
    std::atomic<uint32_t> lossGeneration{0};
    std::atomic<Testing::GpuFastPaths> fastPathLimit{Testing::GpuFastPaths::All};
};
// A function-local static is built on first use, with thread-safe initialization.
Controls& TheControls() {
    static Controls controls;
    return controls;
}

// Formats an adapter format may take; X1R5G5B5 passes this check, though DisplayBitsOf gives it no
// modes.
constexpr GpuFormat kDisplayFormats[] = {GpuFormat::X8R8G8B8, GpuFormat::R5G6B5, GpuFormat::X1R5G5B5};

bool IsDisplayFormat(GpuFormat format) {
    return std::find(std::begin(kDisplayFormats), std::end(kDisplayFormats), format) != std::end(kDisplayFormats);
}

// Bits a display mode of the format has; X1R5G5B5 is offered by no display.
int DisplayBitsOf(GpuFormat format) {
    if (format == GpuFormat::X8R8G8B8) return 32;
    if (format == GpuFormat::R5G6B5) return 16;
    return 0;
}

bool IsOffered(GpuFormat format) {
    return GpuPixels::DescribeFormat(format).supported && !IsFormatWithdrawn(format);
}

// Enumerates modes from index 0 until enumeration fails and keeps those of the format's depth. A
// format with 0 bits lists none and enumerates nothing.
std::vector<DesktopMode> ModesOf(GpuFormat format) {
    std::vector<DesktopMode> modes;
    int bits = DisplayBitsOf(format);
    DesktopMode mode;
    for (int index = 0; bits && EnumerateDisplayMode(index, &mode); ++index)
        if (mode.colourBits == bits) modes.push_back(mode);
    return modes;
}

// Exposes one adapter, index 0, and every method rejects other indices. Devices come from GL when
// an adapter was chosen, otherwise from the CPU renderer.
class AdapterSystem final : public Counted<GpuSystem> {
public:
    // The GL adapter the devices are made on, or CPU devices with the reason
    // they were chosen over GL.
    AdapterSystem(bool extended, const GpuGl::AdapterChoice& choice)
        : extended_(extended), gl_(choice.gl), cpuReason_(choice.cpuReason) {
        // Counts live systems for CountLiveGpuObjects; the destructor undoes it.
        ++TheCounters().systems;
    }
    ~AdapterSystem() override { --TheCounters().systems; }

    bool IsExtended() override { return extended_; }
    uint32_t GetAdapterCount() override { return 1; }

    // With GL, the GL adapter describes itself. Otherwise a fixed CPU identifier is used, whose
    // description appends the CPU reason after a comma when there is one.
    GpuResult GetAdapterIdentifier(uint32_t adapter, uint32_t, GpuAdapterIdentifier* identifier) override {
        if (adapter != 0 || !identifier) return kGpuErrorInvalidCall;
        if (gl_) {
            GpuGl::DescribeAdapter(*gl_, identifier);
            return kGpuOk;
        }
        *identifier = {};
        snprintf(identifier->driver, sizeof identifier->driver, "velkor-cpu");
        snprintf(identifier->description, sizeof identifier->description, "Velkor CPU renderer (SSE2 spans)%s%s",
                 cpuReason_.empty() ? "" : ", ", cpuReason_.c_str());
        snprintf(identifier->deviceName, sizeof identifier->deviceName, "DISPLAY1");
        return kGpuOk;
    }

    GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) override {
        DesktopMode desktop;
        if (adapter != 0 || !mode || !QueryDesktopMode(&desktop)) return kGpuErrorInvalidCall;
        mode->width = uint32_t(desktop.width);
        mode->height = uint32_t(desktop.height);
        mode->refreshRate = uint32_t(desktop.refreshRate);
        // A depth with no known format reports Unknown rather than failing.
        mode->format = desktop.colourBits == 32   ? GpuFormat::X8R8G8B8
                       : desktop.colourBits == 16 ? GpuFormat::R5G6B5
                       : desktop.colourBits == 24 ? GpuFormat::R8G8B8
                                                  : GpuFormat::Unknown;
        return kGpuOk;
    }

    // Enumerates afresh on each call, as EnumAdapterModes does, so indices stay consistent only
    // while the display's mode list is unchanged.
    uint32_t GetAdapterModeCount(uint32_t adapter, GpuFormat format) override {
        return adapter == 0 ? uint32_t(ModesOf(format).size()) : 0;
    }

    GpuResult EnumAdapterModes(uint32_t adapter, GpuFormat format, uint32_t index, GpuDisplayMode* mode) override {
        std::vector<DesktopMode> modes = ModesOf(format);
        if (adapter != 0 || !mode || index >= modes.size()) return kGpuErrorInvalidCall;
        *mode = {uint32_t(modes[index].width), uint32_t(modes[index].height), uint32_t(modes[index].refreshRate),
                 format};
        return kGpuOk;
    }

    // Only the hardware type is accepted; caps come from GL or from the test-controlled
    // CurrentCaps.
    GpuResult GetDeviceCaps(uint32_t adapter, GpuDeviceType type, GpuCaps* caps) override {
        if (adapter != 0 || type != GpuDeviceType::Hardware || !caps) return kGpuErrorInvalidCall;
        *caps = gl_ ? GpuGl::AdapterCaps(*gl_) : CurrentCaps();
        return kGpuOk;
    }

    // Returns invalid call for a bad adapter format. It returns not available when the format is
    // unsupported, withdrawn, refused by GL, or unfit for the usage.
    GpuResult CheckDeviceFormat(uint32_t adapter, GpuDeviceType, GpuFormat adapterFormat, uint32_t usage,
                                GpuResourceType resourceType, GpuFormat format) override {
        if (adapter != 0 || !IsDisplayFormat(adapterFormat)) return kGpuErrorInvalidCall;
        if (!IsOffered(format) || (gl_ && !GpuGl::OffersFormat(*gl_, format, usage))) return kGpuErrorNotAvailable;
        GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
        if ((usage & kGpuUsageRenderTarget) && !info.renderTarget) return kGpuErrorNotAvailable;
        // Depth usage and a depth format must agree: depth-stencil usage needs a depth format, and
        // a texture without it needs a non-depth one. Other resources without depth usage skip
        // this check.
        if ((usage & kGpuUsageDepthStencil) != 0 || resourceType == GpuResourceType::Texture)
            if (((usage & kGpuUsageDepthStencil) != 0) != info.depth) return kGpuErrorNotAvailable;
        return kGpuOk;
    }

    GpuResult CheckDepthStencilMatch(uint32_t adapter, GpuDeviceType, GpuFormat adapterFormat, GpuFormat,
                                     GpuFormat depthFormat) override {
        if (adapter != 0 || !IsDisplayFormat(adapterFormat)) return kGpuErrorInvalidCall;
        return IsOffered(depthFormat) && GpuPixels::DescribeFormat(depthFormat).depth ? kGpuOk
                                                                                       : kGpuErrorNotAvailable;
    }

    GpuResult CheckDeviceMultiSampleType(uint32_t adapter, GpuDeviceType, GpuFormat format, bool,
                                         uint32_t multiSampleType, uint32_t* qualityLevels) override {
        if (adapter != 0 || !IsOffered(format)) return kGpuErrorInvalidCall;
        // Type n passes when bit n of MultiSampleTypes is set, and bit 0 is always set. Types of
        // 32 and up fail before the shift, which could not be done for them.
        bool passes = multiSampleType < 32 && (MultiSampleTypes() >> multiSampleType & 1);
        if (qualityLevels) *qualityLevels = passes ? 1 : 0;
        return passes ? kGpuOk : kGpuErrorNotAvailable;
    }

    // *device is cleared first, so every failure leaves it null. The injected failure for the
    // plain or extended step is checked before the parameters.
    GpuResult CreateDevice(uint32_t adapter, GpuDeviceType type, Window* focusWindow, uint32_t behaviour,
                           GpuPresentParameters* parameters, GpuDevice** device) override {
        if (!device) return kGpuErrorInvalidCall;
        *device = nullptr;
        if (StepFails(extended_ ? Testing::GpuStep::CreateDeviceEx : Testing::GpuStep::CreateDevice))
            return kGpuErrorNotAvailable;
        GpuResult check = CheckCreation(adapter, type, behaviour, parameters);
        if (check != kGpuOk) return check;
        if (gl_) return GpuGl::MakeGlDevice(this, *gl_, extended_, focusWindow, parameters, device);
        return GpuCpu::MakeCpuDevice(this, extended_, focusWindow, parameters, device);
    }

    GpuResult CreateDeviceEx(uint32_t adapter, GpuDeviceType type, Window* focusWindow, uint32_t behaviour,
                             GpuPresentParameters* parameters, GpuDisplayModeEx* fullScreenMode,
                             GpuDevice** device) override {
        // Windowed mode must come without a full-screen mode, and full screen with one.
        if (!extended_ || !parameters) return kGpuErrorInvalidCall;
        if (parameters->windowed != (fullScreenMode == nullptr)) return kGpuErrorInvalidCall;
        return CreateDevice(adapter, type, focusWindow, behaviour, parameters, device);
    }

private:
    // What a device of these parameters needs: a vertex-processing choice,
    // a back-buffer format the display takes (in full screen a mode the
    // display offers) and no multisampling the device lacks.
    GpuResult CheckCreation(uint32_t adapter, GpuDeviceType type, uint32_t behaviour,
                            const GpuPresentParameters* parameters) {
        if (adapter != 0 || type != GpuDeviceType::Hardware || !parameters) return kGpuErrorInvalidCall;
        uint32_t processing = behaviour & (kGpuCreateSoftwareVertexProcessing | kGpuCreateHardwareVertexProcessing |
                                           kGpuCreateMixedVertexProcessing);
        // Exactly one vertex-processing flag must be set: processing & (processing - 1) clears the
        // lowest bit, so it is zero only for a single bit. For example, software plus mixed fails.
        if (processing == 0 || (processing & (processing - 1)) != 0) return kGpuErrorInvalidCall;
        if (parameters->multiSampleType != 0 &&
            CheckDeviceMultiSampleType(0, type, parameters->backBufferFormat, parameters->windowed,
                                       parameters->multiSampleType, nullptr) != kGpuOk)
            return kGpuErrorInvalidCall;
        if (parameters->windowed) {
            GpuFormat format = parameters->backBufferFormat;
            // Unknown passes with no further check.
            if (format != GpuFormat::Unknown && !(IsDisplayFormat(format) && IsOffered(format)))
                return kGpuErrorNotAvailable;
            return kGpuOk;
        }
        // Full screen needs a mode of the back-buffer format with the same width and height, and
        // the same refresh rate unless it is 0. Formats without modes fail here.
        for (const DesktopMode& mode : ModesOf(parameters->backBufferFormat))
            if (uint32_t(mode.width) == parameters->backBufferWidth &&
                uint32_t(mode.height) == parameters->backBufferHeight &&
                (parameters->fullScreenRefreshRate == 0 ||
                 uint32_t(mode.refreshRate) == parameters->fullScreenRefreshRate))
                return IsOffered(parameters->backBufferFormat) ? kGpuOk : kGpuErrorNotAvailable;
        return kGpuErrorNotAvailable;
    }

    bool extended_;
    const GpuGl::AdapterFacts* gl_;
    std::string cpuReason_;
};

}  // namespace

// Consumes one call of the step's plan: with failures set, the first `passes` calls succeed and
// later ones fail. A positive count runs down to 0, while -1 fails forever. For example, a plan of
// 2 failures after 1 pass gives pass, fail, fail, pass.
bool StepFails(Testing::GpuStep step) {
    Controls& controls = TheControls();
    std::lock_guard lock(controls.mutex);
    int& failures = controls.failures[size_t(step)];
    // With no failures set, the pass count is left untouched.
    if (failures == 0) return false;
    int& passes = controls.passes[size_t(step)];
    if (passes > 0) {
        --passes;
        return false;
    }
    if (failures > 0) --failures;
    return true;
}

bool IsFormatWithdrawn(GpuFormat format) {
    Controls& controls = TheControls();
    std::lock_guard lock(controls.mutex);
    return std::find(controls.withdrawn.begin(), controls.withdrawn.end(), format) != controls.withdrawn.end();
}

// Built under the lock from the test settings; separate alpha blend is always reported, and the
// other misc bits follow the settings.
GpuCaps CurrentCaps() {
    Controls& controls = TheControls();
    std::lock_guard lock(controls.mutex);
    const Testing::GpuCapsSettings& settings = controls.caps;
    GpuCaps caps;
    caps.maxTextureWidth = settings.maxTextureWidth;
    caps.maxTextureHeight = settings.maxTextureHeight;
    caps.textureCaps = (settings.powerOfTwoOnly ? kGpuTextureCapsPowerOfTwo : 0) |
                       (settings.nonPowerOfTwoConditional ? kGpuTextureCapsNonPowerOfTwoConditional : 0) |
                       (settings.squareOnly ? kGpuTextureCapsSquareOnly : 0);
    caps.primitiveMiscCaps = (settings.stageTemporaryRegister ? kGpuMiscCapsStageTemporaryRegister : 0) |
                             (settings.blendOperation ? kGpuMiscCapsBlendOperation : 0) |
                             kGpuMiscCapsSeparateAlphaBlend;
    caps.maxAnisotropy = 16;
    caps.maxPrimitiveCount = 0xFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxTextureBlendStages = kGpuStageCount;
    caps.maxSimultaneousTextures = kGpuStageCount;
    caps.numSimultaneousRenderTargets = 1;
    caps.vertexShaderVersion = settings.vertexShaderVersion;
    caps.pixelShaderVersion = settings.pixelShaderVersion;
    return caps;
}

uint32_t MultiSampleTypes() {
    Controls& controls = TheControls();
    std::lock_guard lock(controls.mutex);
    // Type 0, no multisampling, is always reported, whatever the settings.
    return controls.caps.multiSampleTypes | 1;
}

// Read as an atomic, without taking the mutex.
uint32_t LossGeneration() { return TheControls().lossGeneration.load(); }

Testing::GpuFastPaths FastPathLimit() { return TheControls().fastPathLimit.load(); }

// Counters shared by every system and device, built on first use.
Counters& TheCounters() {
    static Counters counters;
    return counters;
}

}  // namespace GpuCore

// ---- Entry points ---------------------------------------------------------------------

GpuSystem* CreateGpuSystem(uint32_t sdkVersion) {
    // Returns null for a wrong SDK version, an injected failure, or no adapter choice; the system
    // created is not extended.
    GpuGl::AdapterChoice choice;
    if (sdkVersion != kGpuSdkVersion || GpuCore::StepFails(Testing::GpuStep::CreateSystem) ||
        !GpuGl::ChooseAdapter(&choice))
        return nullptr;
    return new GpuCore::AdapterSystem(false, choice);
}

// Unlike CreateGpuSystem, it reports the reason: invalid call for a null out-pointer or a wrong
// version, and not available for an injected failure or no adapter choice.
GpuResult CreateGpuSystemEx(uint32_t sdkVersion, GpuSystem** system) {
    if (!system) return kGpuErrorInvalidCall;
    *system = nullptr;
    if (sdkVersion != kGpuSdkVersion) return kGpuErrorInvalidCall;
    if (GpuCore::StepFails(Testing::GpuStep::CreateSystemEx)) return kGpuErrorNotAvailable;
    GpuGl::AdapterChoice choice;
    if (!GpuGl::ChooseAdapter(&choice)) return kGpuErrorNotAvailable;
    *system = new GpuCore::AdapterSystem(true, choice);
    return kGpuOk;
}

// Unknown, and any value the switch does not list, gives "UNKNOWN".
const char* GpuFormatName(GpuFormat format) {
    switch (format) {
        case GpuFormat::R8G8B8: return "D3DFMT_R8G8B8";
        case GpuFormat::A8R8G8B8: return "D3DFMT_A8R8G8B8";
        case GpuFormat::X8R8G8B8: return "D3DFMT_X8R8G8B8";
        case GpuFormat::R5G6B5: return "D3DFMT_R5G6B5";
        case GpuFormat::X1R5G5B5: return "D3DFMT_X1R5G5B5";
        case GpuFormat::A1R5G5B5: return "D3DFMT_A1R5G5B5";
        case GpuFormat::A4R4G4B4: return "D3DFMT_A4R4G4B4";
        case GpuFormat::G16R16: return "D3DFMT_G16R16";
        case GpuFormat::A16B16G16R16: return "D3DFMT_A16B16G16R16";
        case GpuFormat::L8: return "D3DFMT_L8";
        case GpuFormat::A8L8: return "D3DFMT_A8L8";
        case GpuFormat::D32: return "D3DFMT_D32";
        case GpuFormat::D24X8: return "D3DFMT_D24X8";
        case GpuFormat::D16: return "D3DFMT_D16";
        case GpuFormat::L16: return "D3DFMT_L16";
        case GpuFormat::R16F: return "D3DFMT_R16F";
        case GpuFormat::G16R16F: return "D3DFMT_G16R16F";
        case GpuFormat::A16B16G16R16F: return "D3DFMT_A16B16G16R16F";
        case GpuFormat::R32F: return "D3DFMT_R32F";
        case GpuFormat::G32R32F: return "D3DFMT_G32R32F";
        case GpuFormat::A32B32G32R32F: return "D3DFMT_A32B32G32R32F";
        case GpuFormat::Dxt1: return "D3DFMT_DXT1";
        case GpuFormat::Dxt2: return "D3DFMT_DXT2";
        case GpuFormat::Dxt3: return "D3DFMT_DXT3";
        case GpuFormat::Dxt4: return "D3DFMT_DXT4";
        case GpuFormat::Dxt5: return "D3DFMT_DXT5";
        case GpuFormat::Unknown: break;
    }
    return "UNKNOWN";
}

// ---- Controls --------------------------------------------------------------------------

namespace Testing {

// Replaces the step's plan: count failures, or -1 for endless ones, after `after` passing calls.
// Steps out of range are ignored.
void FailGpuStep(GpuStep step, int count, int after) {
    GpuCore::Controls& controls = GpuCore::TheControls();
    std::lock_guard lock(controls.mutex);
    if (step >= GpuStep::StepCount) return;
    controls.failures[size_t(step)] = count;
    controls.passes[size_t(step)] = after;
}

// A format stays withdrawn until RestoreGpuDefaults; adding it twice changes nothing for
// IsFormatWithdrawn.
void WithdrawGpuFormat(GpuFormat format) {
    GpuCore::Controls& controls = GpuCore::TheControls();
    std::lock_guard lock(controls.mutex);
    controls.withdrawn.push_back(format);
}

void SetGpuCaps(const GpuCapsSettings& caps) {
    GpuCore::Controls& controls = GpuCore::TheControls();
    std::lock_guard lock(controls.mutex);
    controls.caps = caps;
}

// The generation is atomic, so no lock is taken.
void LoseGpuDevices() { ++GpuCore::TheControls().lossGeneration; }

// Resets every control except the loss generation, which nothing here lowers.
void RestoreGpuDefaults() {
    GpuCore::Controls& controls = GpuCore::TheControls();
    std::lock_guard lock(controls.mutex);
    controls.failures.fill(0);
    controls.passes.fill(0);
    controls.withdrawn.clear();
    controls.caps = {};
    controls.fastPathLimit = GpuFastPaths::All;
}

void LimitGpuFastPaths(GpuFastPaths limit) { GpuCore::TheControls().fastPathLimit = limit; }

// Copies the call counters only; CountLiveGpuObjects reports the live-object counts.
GpuCallCounts ReadGpuCallCounts() {
    GpuCore::Counters& counters = GpuCore::TheCounters();
    GpuCallCounts counts;
    counts.drawPrimitiveCalls = counters.drawPrimitiveCalls;
    counts.primitives = counters.primitives;
    counts.clears = counters.clears;
    counts.presents = counters.presents;
    counts.renderStateWrites = counters.renderStateWrites;
    counts.stageStateWrites = counters.stageStateWrites;
    counts.samplerStateWrites = counters.samplerStateWrites;
    counts.textureWrites = counters.textureWrites;
    counts.texturesMade = counters.texturesMade;
    counts.stateTranslations = counters.stateTranslations;
    counts.pipelineCompilations = counters.pipelineCompilations;
    counts.avx2Quads = counters.avx2Quads;
    counts.sse2Quads = counters.sse2Quads;
    counts.avx2AffineQuads = counters.avx2AffineQuads;
    counts.sse2AffineQuads = counters.sse2AffineQuads;
    counts.avx2AffineTriangles = counters.avx2AffineTriangles;
    counts.sse2AffineTriangles = counters.sse2AffineTriangles;
    counts.avx512AffineQuads = counters.avx512AffineQuads;
    counts.avx512AffineTriangles = counters.avx512AffineTriangles;
    counts.linearAffinePrimitives = counters.linearAffinePrimitives;
    return counts;
}

// Zeros the call counters only; the counts of live systems, devices, textures and surfaces are
// left as they are.
void ResetGpuCallCounts() {
    GpuCore::Counters& counters = GpuCore::TheCounters();
    for (auto* counter : {&counters.drawPrimitiveCalls, &counters.primitives, &counters.clears, &counters.presents,
                          &counters.renderStateWrites, &counters.stageStateWrites, &counters.samplerStateWrites,
                          &counters.textureWrites, &counters.texturesMade, &counters.stateTranslations,
                          &counters.pipelineCompilations, &counters.avx2Quads, &counters.sse2Quads,
                          &counters.avx2AffineQuads, &counters.sse2AffineQuads, &counters.avx2AffineTriangles,
                          &counters.sse2AffineTriangles, &counters.avx512AffineQuads,
                          &counters.avx512AffineTriangles, &counters.linearAffinePrimitives})
        *counter = 0;
}

// Returns systems, devices, textures and surfaces, in that order.
GpuLiveObjects CountLiveGpuObjects() {
    GpuCore::Counters& counters = GpuCore::TheCounters();
    return {counters.systems, counters.devices, counters.textures, counters.surfaces};
}

}  // namespace Testing
}  // namespace Platform
