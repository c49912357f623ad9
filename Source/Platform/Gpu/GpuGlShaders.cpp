/*
 * Turns fixed-function texture-stage and render states into GLSL 3.30 shader pairs, and caches the
 * linked programs. KeyOf reduces the states to a compact CombinerKey that holds only what changes
 * the generated code. Unread arguments are zeroed so that stages behaving alike give equal bytes,
 * and the key is hashed and compared as raw bytes. VertexSource and FragmentSource build their
 * code from the key alone, and the fragment side does all stage arithmetic on integer channels
 * from 0 to 255. GlPrograms::Find links a key's program the first time it is asked for and keeps
 * the result, failures included, until Release.
 */
#include "GpuGlShaders.h"

#include <cstdio>
#include <cstring>

namespace Platform::GpuGl {
namespace {

// Operations a stage runs; any other colour operation ends the stages, and
// any other alpha operation passes current on.
bool IsOperation(uint32_t operation) {
    return (operation >= kGpuOpSelectArgument1 && operation <= kGpuOpBlendFactorAlpha) ||
           operation == kGpuOpBlendCurrentAlpha;
}
// Every operation reads both arguments except the two selections, and each of those reads only the
// argument it picks.
bool ReadsFirst(uint32_t operation) { return operation != kGpuOpSelectArgument2; }
bool ReadsSecond(uint32_t operation) { return operation != kGpuOpSelectArgument1; }
uint8_t Select(uint32_t argument) { return uint8_t(argument & kGpuArgSelectMask); }

// A stage needs a texel if an argument its operations actually read selects the texture, or if its
// blend is weighted by texture alpha, even when neither argument names the texture.
bool ReadsTexture(const StageKey& stage) {
    auto reads = [](uint8_t operation, const uint8_t arguments[2]) {
        return (ReadsFirst(operation) && Select(arguments[0]) == kGpuArgTexture) ||
               (ReadsSecond(operation) && Select(arguments[1]) == kGpuArgTexture) ||
               operation == kGpuOpBlendTextureAlpha;
    };
    return reads(stage.colourOperation, stage.colourArguments) || reads(stage.alphaOperation, stage.alphaArguments);
}

// Arguments the operation never reads are stored as 0, so two stages that differ only in unused
// argument states produce identical key bytes and share one program.
void SetOperation(uint32_t operation, uint32_t first, uint32_t second, uint8_t* keyOperation, uint8_t arguments[2]) {
    *keyOperation = uint8_t(operation);
    arguments[0] = ReadsFirst(operation) ? uint8_t(first) : 0;
    arguments[1] = ReadsSecond(operation) ? uint8_t(second) : 0;
}

std::string Texel(int stage) { return "texel" + std::to_string(stage); }

// Replicate is applied before complement, so texture with both flags at stage 1 gives (255 -
// texel1.aaaa); unrecognised selectors, current included, read the running result.
std::string Argument(uint32_t argument, int stage) {
    std::string value;
    switch (argument & kGpuArgSelectMask) {
        case kGpuArgDiffuse: value = "diffuse"; break;
        case kGpuArgTexture: value = Texel(stage); break;
        case kGpuArgTextureFactor: value = "textureFactor"; break;
        case kGpuArgSpecular: value = "specular"; break;
        case kGpuArgTemp: value = "temp"; break;
        case kGpuArgConstant: value = "stageConstants[" + std::to_string(stage) + "]"; break;
        default: value = "current"; break;
    }
    if (argument & kGpuArgAlphaReplicate) value = value + ".aaaa";
    if (argument & kGpuArgComplement) value = "(255 - " + value + ")";
    return value;
}

// The alpha that weighs a blending operation.
std::string Weight(uint32_t operation, int stage) {
    // BlendCurrentAlpha and any other value that reaches here fall to current.a.
    switch (operation) {
        case kGpuOpBlendDiffuseAlpha: return "diffuse.a";
        case kGpuOpBlendTextureAlpha: return Texel(stage) + ".a";
        case kGpuOpBlendFactorAlpha: return "textureFactor.a";
        default: return "current.a";
    }
}

// Builds one operation over channel values from 0 to 255, and the caller clamps the result. Signed
// adds centre on 128, so x = 200 and y = 100 give 172, and any operation not listed becomes a
// blend weighted by Weight.
std::string Operation(uint32_t operation, const uint8_t arguments[2], int stage) {
    const std::string x = Argument(arguments[0], stage), y = Argument(arguments[1], stage);
    switch (operation) {
        case kGpuOpSelectArgument1: return x;
        case kGpuOpSelectArgument2: return y;
        case kGpuOpModulate: return "Mul(" + x + ", " + y + ")";
        case kGpuOpModulate2x: return "Mul(" + x + ", " + y + ") * 2";
        case kGpuOpModulate4x: return "Mul(" + x + ", " + y + ") * 4";
        case kGpuOpAdd: return x + " + " + y;
        case kGpuOpAddSigned: return x + " + " + y + " - 128";
        case kGpuOpAddSigned2x: return "(" + x + " + " + y + " - 128) * 2";
        case kGpuOpSubtract: return x + " - " + y;
        case kGpuOpAddSmooth: return x + " + " + y + " - Mul(" + x + ", " + y + ")";
        default: return "Blend(" + x + ", " + y + ", " + Weight(operation, stage) + ")";
    }
}

// Flat shading takes the provoking vertex's colours; otherwise colours are interpolated linearly
// in screen space, with no perspective correction.
const char* ColourQualifier(const CombinerKey& key) { return key.flatShading ? "flat" : "noperspective"; }

}  // namespace

// Comparing bytes holds only because the static_assert in KeyOf rules out padding between fields.
bool CombinerKey::operator==(const CombinerKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }

// An xor-then-multiply hash over every byte of the key, so it agrees with the byte-wise operator==
// above.
size_t CombinerKeyHash::operator()(const CombinerKey& key) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
    size_t hash = 1469598103934665603u;
    for (size_t i = 0; i < sizeof key; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
    return hash;
}

// Stages are read in order up to the first whose colour operation IsOperation rejects. stageCount
// becomes the index of the last stage read plus one, and later stages are never looked at, even if
// they are configured.
CombinerKey KeyOf(const GpuRules::RenderStates& render, const GpuRules::StageStates& stages) {
    static_assert(sizeof(StageKey) == 8 && sizeof(CombinerKey) == 3 + 8 * kGpuStageCount, "keys are compared as bytes");
    CombinerKey key;
    key.flatShading = render[size_t(GpuRenderState::ShadeMode)] == kGpuShadeFlat;
    key.specular = render[size_t(GpuRenderState::SpecularEnable)] != 0;
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        const uint32_t* states = stages[stage];
        const uint32_t colour = states[size_t(GpuStageState::ColourOperation)];
        if (!IsOperation(colour)) break;
        StageKey& out = key.stages[stage];
        SetOperation(colour, states[size_t(GpuStageState::ColourArgument1)],
                     states[size_t(GpuStageState::ColourArgument2)], &out.colourOperation, out.colourArguments);
        const uint32_t alpha = states[size_t(GpuStageState::AlphaOperation)];
        // A stage whose alpha operation is not recognised selects current, so the running alpha
        // passes through unchanged.
        if (IsOperation(alpha))
            SetOperation(alpha, states[size_t(GpuStageState::AlphaArgument1)],
                         states[size_t(GpuStageState::AlphaArgument2)], &out.alphaOperation, out.alphaArguments);
        else
            SetOperation(kGpuOpSelectArgument1, kGpuArgCurrent, 0, &out.alphaOperation, out.alphaArguments);
        // toTemp sends the stage result into temp instead of current; any other result selector
        // means current.
        out.toTemp = Select(states[size_t(GpuStageState::ResultArgument)]) == kGpuArgTemp;
        // texCoordSet is written only for stages that sample. The low 16 bits of the index pick
        // the set, wrapped by kGpuStageCount, so 0x00010000 selects set 0 and the upper half is
        // ignored.
        if (ReadsTexture(out))
            out.texCoordSet = uint8_t((states[size_t(GpuStageState::TexCoordIndex)] & 0xFFFF) % kGpuStageCount);
        key.stageCount = uint8_t(stage + 1);
    }
    return key;
}

// Positions arrive in device pixels and are scaled by toClip, then shifted by -1. Depth plus
// depthBias is clamped to 0–1 before being mapped to GL's -1 to 1 range.
std::string VertexSource(const CombinerKey& key) {
    std::string source =
        "#version 330 core\n"
        "layout(location = 0) in vec4 position;\n"
        "layout(location = 1) in vec4 diffuseIn;\n"
        "layout(location = 2) in vec4 specularIn;\n"
        "uniform vec2 toClip;\n"
        "uniform float depthBias;\n";
    source += std::string(ColourQualifier(key)) + " out vec4 vertexDiffuse;\n";
    source += std::string(ColourQualifier(key)) + " out vec4 vertexSpecular;\n";
    // A coordinate set is declared once, however many stages share it, at attribute location 3
    // plus the set number, so the vertex layout must place set n there.
    bool used[kGpuStageCount] = {};
    for (int stage = 0; stage < key.stageCount; ++stage)
        if (key.stages[stage].texCoordSet != 0xFF) used[key.stages[stage].texCoordSet] = true;
    std::string copies;
    for (int set = 0; set < kGpuStageCount; ++set) {
        if (!used[set]) continue;
        const std::string n = std::to_string(set);
        source += "layout(location = " + std::to_string(3 + set) + ") in vec2 texCoordIn" + n + ";\n";
        source += "noperspective out vec2 texCoord" + n + ";\n";
        copies += "    texCoord" + n + " = texCoordIn" + n + ";\n";
    }
    // Device pixel centres are integers, GL's half-integers.
    source +=
        "void main() {\n"
        "    gl_Position = vec4((position.xy + 0.5) * toClip - 1.0,\n"
        "                       clamp(position.z + depthBias, 0.0, 1.0) * 2.0 - 1.0, 1.0);\n"
        "    vertexDiffuse = diffuseIn;\n"
        "    vertexSpecular = specularIn;\n" +
        copies + "}\n";
    return source;
}

std::string FragmentSource(const CombinerKey& key) {
    std::string source = "#version 330 core\n";
    source += std::string(ColourQualifier(key)) + " in vec4 vertexDiffuse;\n";
    source += std::string(ColourQualifier(key)) + " in vec4 vertexSpecular;\n";
    // Each sampling stage gets its own sampler named after the stage, while coordinate inputs are
    // declared once per set, matching the outputs VertexSource emits for the same key.
    bool declared[kGpuStageCount] = {};
    for (int stage = 0; stage < key.stageCount; ++stage) {
        const int set = key.stages[stage].texCoordSet;
        if (set == 0xFF) continue;
        source += "uniform sampler2D stage" + std::to_string(stage) + ";\n";
        if (!declared[set]) source += "noperspective in vec2 texCoord" + std::to_string(set) + ";\n";
        declared[set] = true;
    }
    // Mul divides by 255 with rounding, using shifts. For 128 * 255, t = 32768 and (32768 + 128)
    // >> 8 = 128, while 255 * 255 gives 255. Blend weighs x by a and y by 255 - a.
    source +=
        "uniform ivec4 textureFactor;\n"
        "uniform ivec4 stageConstants[8];\n"
        "uniform int alphaReference;\n"
        "uniform int alphaPasses;  // bit 0 below the reference, 1 equal, 2 above\n"
        "out vec4 colourOut;\n"
        "ivec4 Channels(vec4 value) { return ivec4(floor(value * 255.0 + 0.5)); }\n"
        "ivec4 Mul(ivec4 x, ivec4 y) { ivec4 t = x * y + 128; return (t + (t >> 8)) >> 8; }\n"
        "ivec4 Blend(ivec4 x, ivec4 y, int a) { return Mul(x, ivec4(a)) + Mul(y, ivec4(255 - a)); }\n"
        "void main() {\n"
        "    ivec4 diffuse = Channels(vertexDiffuse);\n"
        "    ivec4 specular = Channels(vertexSpecular);\n"
        "    ivec4 current = diffuse;\n"
        "    ivec4 temp = ivec4(0);\n";
    // Each stage computes colour and alpha separately and clamps each to 0–255. It then joins rgb
    // from the colour result with a from the alpha result and stores the whole vector in temp or
    // current.
    for (int stage = 0; stage < key.stageCount; ++stage) {
        const StageKey& s = key.stages[stage];
        const std::string n = std::to_string(stage);
        if (s.texCoordSet != 0xFF)
            source += "    ivec4 " + Texel(stage) + " = Channels(texture(stage" + n + ", texCoord" +
                      std::to_string(s.texCoordSet) + "));\n";
        source += "    ivec4 result" + n + " = ivec4(clamp(" + Operation(s.colourOperation, s.colourArguments, stage) +
                  ", 0, 255).rgb, clamp(" + Operation(s.alphaOperation, s.alphaArguments, stage) + ", 0, 255).a);\n";
        source += std::string("    ") + (s.toTemp ? "temp" : "current") + " = result" + n + ";\n";
    }
    // Specular is added after every stage and saturates at 255, leaving alpha untouched.
    if (key.specular) source += "    current.rgb = min(current.rgb + specular.rgb, 255);\n";
    // alphaPasses is a mask of the comparisons that keep a fragment: 7 keeps every fragment, 0
    // discards every one, and 5 keeps all but an exact match with alphaReference.
    source +=
        "    int passed = (current.a < alphaReference ? 1 : 0) | (current.a == alphaReference ? 2 : 0) |\n"
        "                 (current.a > alphaReference ? 4 : 0);\n"
        "    if ((passed & alphaPasses) == 0) discard;\n"
        "    colourOut = vec4(current) / 255.0;\n"
        "}\n";
    return source;
}

// ---- Compiling ------------------------------------------------------------------------

namespace {

// Returns the shader name. When compilation fails it logs at most 1024 bytes of the info log,
// deletes the shader and returns 0.
GLuint Compile(const GlFunctions& gl, GLenum kind, const std::string& source) {
    GLuint shader = gl.CreateShader(kind);
    const char* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint compiled = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "velkor: a GL shader did not compile: %s\n", log);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// A failed compile or link yields a program whose name is 0, and no uniform locations are queried
// for it.
GlProgram Link(const GlFunctions& gl, const CombinerKey& key) {
    GlProgram program;
    GLuint vertex = Compile(gl, GL_VERTEX_SHADER, VertexSource(key));
    GLuint fragment = Compile(gl, GL_FRAGMENT_SHADER, FragmentSource(key));
    if (vertex && fragment) {
        program.name = gl.CreateProgram();
        gl.AttachShader(program.name, vertex);
        gl.AttachShader(program.name, fragment);
        gl.LinkProgram(program.name);
        GLint linked = 0;
        gl.GetProgramiv(program.name, GL_LINK_STATUS, &linked);
        if (!linked) {
            gl.DeleteProgram(program.name);
            program.name = 0;
        }
    }
    // Deleting attached shaders only flags them in GL; the linked program stays usable.
    if (vertex) gl.DeleteShader(vertex);
    if (fragment) gl.DeleteShader(fragment);
    if (!program.name) return program;
    program.toClip = gl.GetUniformLocation(program.name, "toClip");
    program.depthBias = gl.GetUniformLocation(program.name, "depthBias");
    program.textureFactor = gl.GetUniformLocation(program.name, "textureFactor");
    program.stageConstants = gl.GetUniformLocation(program.name, "stageConstants");
    program.alphaReference = gl.GetUniformLocation(program.name, "alphaReference");
    program.alphaPasses = gl.GetUniformLocation(program.name, "alphaPasses");
    // Stage n samples texture unit n.
    gl.UseProgram(program.name);
    // UseProgram leaves this program bound on return. Stages that do not sample declare no
    // sampler, so their location is -1 and GL ignores the set.
    for (int stage = 0; stage < key.stageCount; ++stage)
        gl.Uniform1i(gl.GetUniformLocation(program.name, ("stage" + std::to_string(stage)).c_str()), stage);
    return program;
}

}  // namespace

// Failed links are cached too, so a key that fails is not relinked on later calls and keeps
// returning nullptr until Release.
const GlProgram* GlPrograms::Find(const GlFunctions& gl, const CombinerKey& key) {
    auto found = programs_.find(key);
    if (found == programs_.end()) found = programs_.emplace(key, Link(gl, key)).first;
    return found->second.name ? &found->second : nullptr;
}

// Deletes every program that linked and empties the cache, so the next Find for any key links it
// again.
void GlPrograms::Release(const GlFunctions& gl) {
    for (auto& [key, program] : programs_)
        if (program.name) gl.DeleteProgram(program.name);
    programs_.clear();
}

}  // namespace Platform::GpuGl
