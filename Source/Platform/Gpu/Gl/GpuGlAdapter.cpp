// Which back end a new system object uses, and what the GL adapter is: a
// probe context, made once for the process on each kind of window system,
// tells whether GL can be had and what it keeps and draws into.
#include <array>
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

AdapterFacts FactsOf(GlContext& context, bool headless) {
    const GlFunctions& gl = context.Gl();
    AdapterFacts facts;
    facts.headless = headless;
    facts.renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    facts.version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    facts.blocksInGl = HasExtension(gl, "GL_EXT_texture_compression_s3tc");
    GLint size = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    facts.maxTextureSize = uint32_t(size);
    for (GpuFormat format : kStoredFormats) {
        GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
        if (Takes(gl, facts, format, false)) facts.stored.push_back(format);
        if ((info.renderTarget || info.depth) && Takes(gl, facts, format, true)) facts.attachable.push_back(format);
    }
    return facts;
}

struct Probe {
    bool done = false, made = false;
    std::string whyNot;
    AdapterFacts facts;
};

// The probe of contexts without a display (headless) or on windows.
const Probe& Probed(bool headless) {
    static std::array<Probe, 2> probes;
    Probe& probe = probes[headless ? 1 : 0];
    if (probe.done) return probe;
    probe.done = true;
    std::unique_ptr<GlContext> context = headless ? MakeHeadlessContext(&probe.whyNot)
                                                  : MakeWindowContext(nullptr, &probe.whyNot);
    if (!context) return probe;
    probe.facts = FactsOf(*context, headless);
    probe.made = true;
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

bool ChooseAdapter(const AdapterFacts** facts) {
    *facts = nullptr;
    const GpuBackEnd wanted = WantedBackEnd();
    if (wanted == GpuBackEnd::Cpu) return true;
    bool headless = false;
    std::string whyNot;
    // Chosen by itself, GL draws only on the real window system's windows.
    if (ProbeKind(&headless, &whyNot) && !(headless && wanted == GpuBackEnd::Automatic)) {
        const Probe& probe = Probed(headless);
        if (probe.made) {
            *facts = &probe.facts;
            return true;
        }
        whyNot = probe.whyNot;
    }
    if (wanted != GpuBackEnd::Gl) return true;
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
    const GpuGl::Probe& probe = GpuGl::Probed(headless);
    if (!probe.made) *whyNot = probe.whyNot;
    return probe.made;
}

}  // namespace Testing
}  // namespace Platform
