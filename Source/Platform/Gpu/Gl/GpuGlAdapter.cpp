// Which back end a new system object uses, and what the GL adapter is: a
// probe context, made once for the process on each kind of window system,
// tells whether GL can be had, whether its renderer is a software one (then
// slower than the CPU device) and what it keeps and draws into.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/Gpu/Gl/GpuGl.h"

namespace Platform {
namespace GpuGl {
namespace {

struct Choices {
    std::mutex mutex;
    GpuBackEnd program = GpuBackEnd::Automatic;
    GpuBackEnd testing = GpuBackEnd::Automatic;
};
Choices& TheChoices() {
    static Choices choices;
    return choices;
}

GpuBackEnd EnvironmentChoice() {
    const char* value = getenv("VELKOR_GPU");
    if (!value) return GpuBackEnd::Automatic;
    if (strcmp(value, "cpu") == 0) return GpuBackEnd::Cpu;
    if (strcmp(value, "gl") == 0) return GpuBackEnd::Gl;
    return GpuBackEnd::Automatic;
}

// Tests first, then the environment, then the program.
GpuBackEnd WantedBackEnd() {
    Choices& choices = TheChoices();
    std::lock_guard lock(choices.mutex);
    if (choices.testing != GpuBackEnd::Automatic) return choices.testing;
    GpuBackEnd environment = EnvironmentChoice();
    return environment != GpuBackEnd::Automatic ? environment : choices.program;
}

bool HasExtension(const GlFunctions& gl, const char* name) {
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (strcmp(reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0) return true;
    return false;
}

// Whether a small texture of the format can be made and, when asked, drawn
// into through a framebuffer.
bool Takes(const GlFunctions& gl, const AdapterFacts& facts, GpuFormat format, bool attached) {
    GlFormat described;
    if (!DescribeGlFormat(format, facts.blocksInGl, &described)) return false;
    GLuint texture = MakeGlTexture(gl, described, 4, 4, 1, format);
    if (!texture) return false;
    bool taken = true;
    if (attached) {
        GLuint framebuffer = 0;
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, described.depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0,
                                GL_TEXTURE_2D, texture, 0);
        gl.DrawBuffer(described.depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
        gl.ReadBuffer(described.depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
        taken = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
    }
    gl.DeleteTextures(1, &texture);
    return taken;
}

constexpr GpuFormat kStoredFormats[] = {
    GpuFormat::A8R8G8B8, GpuFormat::X8R8G8B8, GpuFormat::R5G6B5, GpuFormat::X1R5G5B5, GpuFormat::A1R5G5B5,
    GpuFormat::A4R4G4B4, GpuFormat::L8,       GpuFormat::A8L8,   GpuFormat::Dxt1,     GpuFormat::Dxt2,
    GpuFormat::Dxt3,     GpuFormat::Dxt4,     GpuFormat::Dxt5,   GpuFormat::D16,      GpuFormat::D24X8,
    GpuFormat::D32};

// What the driver calls itself; the formats, which take most of the probe's
// time, are left for a probe whose GL is to be used.
AdapterFacts NameOf(GlContext& context, bool headless) {
    const GlFunctions& gl = context.Gl();
    AdapterFacts facts;
    facts.headless = headless;
    facts.renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    facts.version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    return facts;
}

void ProbeFormats(GlContext& context, AdapterFacts* facts) {
    const GlFunctions& gl = context.Gl();
    facts->blocksInGl = HasExtension(gl, "GL_EXT_texture_compression_s3tc");
    GLint size = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    facts->maxTextureSize = uint32_t(size);
    for (GpuFormat format : kStoredFormats) {
        GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
        if (Takes(gl, *facts, format, false)) facts->stored.push_back(format);
        if ((info.renderTarget || info.depth) && Takes(gl, *facts, format, true)) facts->attachable.push_back(format);
    }
}

struct Probe {
    bool tried = false, made = false, formatsProbed = false;
    std::string whyNot;
    AdapterFacts facts;
};

// GL is used when forced, or when its renderer is no software one.
bool UsesGl(const Probe& probe, bool forced) { return forced || !IsSoftwareRenderer(probe.facts.renderer); }

// The probe of contexts without a display (headless) or on windows: a
// context of its own, once for the process, tells whether GL can be had and
// what the renderer is, and, when GL is to be used, what it keeps and draws
// into. A renderer named without its formats is probed again once forced.
const Probe& Probed(bool headless, bool forced) {
    static std::array<Probe, 2> probes;
    Probe& probe = probes[headless ? 1 : 0];
    bool formatsWanted = probe.made && !probe.formatsProbed && UsesGl(probe, forced);
    if (probe.tried && !formatsWanted) return probe;
    probe.tried = true;
    std::unique_ptr<GlContext> context = headless ? MakeHeadlessContext(&probe.whyNot)
                                                  : MakeWindowContext(nullptr, &probe.whyNot);
    probe.made = context != nullptr;
    if (!context) return probe;
    probe.facts = NameOf(*context, headless);
    if (UsesGl(probe, forced)) {
        ProbeFormats(*context, &probe.facts);
        probe.formatsProbed = true;
    }
    return probe;
}

// Contexts come from the window system's windows, or, with the headless
// window system, from EGL without a display; none without a window system.
bool ProbeKind(bool* headless, std::string* whyNot) {
    switch (ActiveWindowBackend()) {
        case WindowBackend::Sdl: *headless = false; return true;
        case WindowBackend::Headless: *headless = true; return true;
        default: *whyNot = "no window system"; return false;
    }
}

bool Contains(const std::vector<GpuFormat>& formats, GpuFormat format) {
    for (GpuFormat listed : formats)
        if (listed == format) return true;
    return false;
}

}  // namespace

bool IsSoftwareRenderer(const std::string& renderer) {
    std::string name = renderer;
    for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

bool ChooseAdapter(AdapterChoice* choice) {
    *choice = {};
    const GpuBackEnd wanted = WantedBackEnd();
    if (wanted == GpuBackEnd::Cpu) return true;
    const bool forced = wanted == GpuBackEnd::Gl;
    bool headless = false;
    std::string whyNot;
    // Chosen by itself, GL draws only on the real window system's windows,
    // and only on a renderer faster than the CPU device.
    if (ProbeKind(&headless, &whyNot) && (forced || !headless)) {
        const Probe& probe = Probed(headless, forced);
        if (probe.made && !UsesGl(probe, forced)) {
            choice->cpuReason = "chosen over OpenGL on " + probe.facts.renderer + ", a software renderer";
            return true;
        }
        if (probe.made) {
            choice->gl = &probe.facts;
            return true;
        }
        whyNot = probe.whyNot;
    }
    if (!forced) return true;
    fprintf(stderr, "velkor: the GL graphics device was asked for and cannot be made: %s\n", whyNot.c_str());
    fflush(stderr);
    return false;
}

void DescribeAdapter(const AdapterFacts& facts, GpuAdapterIdentifier* identifier) {
    *identifier = {};
    snprintf(identifier->driver, sizeof identifier->driver, "velkor-gl");
    snprintf(identifier->description, sizeof identifier->description, "Velkor OpenGL device on %s (OpenGL %s)",
             facts.renderer.c_str(), facts.version.c_str());
    snprintf(identifier->deviceName, sizeof identifier->deviceName, "DISPLAY1");
}

GpuCaps AdapterCaps(const AdapterFacts& facts) {
    GpuCaps caps = GpuCore::CurrentCaps();
    caps.maxTextureWidth = std::min(caps.maxTextureWidth, facts.maxTextureSize);
    caps.maxTextureHeight = std::min(caps.maxTextureHeight, facts.maxTextureSize);
    return caps;
}

bool OffersFormat(const AdapterFacts& facts, GpuFormat format, uint32_t usage) {
    if (usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)) return Contains(facts.attachable, format);
    return Contains(facts.stored, format);
}

}  // namespace GpuGl

void ChooseGpuBackEnd(GpuBackEnd backEnd) {
    GpuGl::Choices& choices = GpuGl::TheChoices();
    std::lock_guard lock(choices.mutex);
    choices.program = backEnd;
}

namespace Testing {

void UseGpuBackEnd(GpuBackEnd backEnd) {
    GpuGl::Choices& choices = GpuGl::TheChoices();
    std::lock_guard lock(choices.mutex);
    choices.testing = backEnd;
}

bool CanMakeGpuGlContext(std::string* whyNot) {
    bool headless = false;
    if (!GpuGl::ProbeKind(&headless, whyNot)) return false;
    const GpuGl::Probe& probe = GpuGl::Probed(headless, false);
    if (!probe.made) *whyNot = probe.whyNot;
    return probe.made;
}

}  // namespace Testing
}  // namespace Platform
