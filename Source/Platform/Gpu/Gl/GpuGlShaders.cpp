/*
 * Turns the fixed-function stage states into a byte-exact CombinerKey, writes GLSL vertex and
 * fragment programs that reproduce the CPU device's integer arithmetic for that key, and caches
 * one linked GL program per key. KeyOf reduces a StateRecord to only what changes the generated
 * code. GlPrograms::Find looks the key up and, on a miss, runs Link, which calls VertexSource and
 * FragmentSource, compiles both and reads the uniform locations. Keys are compared and hashed as
 * raw bytes, so every byte of a key must be set in a deterministic way. Stage n always samples
 * through the uniform stageN and texture unit n.
 */
#include "Platform/Gpu/Gl/GpuGlShaders.h"

#include <cstdio>
#include <cstring>

namespace Platform::GpuGl {
namespace {

// Operations a stage runs; any other colour operation ends the stages, and
// any other alpha operation passes current on.
bool IsOperation(uint32_t operation) {
    // Values 2..14 and 16 count as operations, so Disable (1), 15 and anything unknown do not: a
    // colour operation like that ends the chain in KeyOf.
    return (operation >= kGpuOpSelectArgument1 && operation <= kGpuOpBlendFactorAlpha) ||
           operation == kGpuOpBlendCurrentAlpha;
}
// Only SelectArgument2 ignores the first argument, and only SelectArgument1 ignores the second;
// every other operation reads both.
bool ReadsFirst(uint32_t operation) { return operation != kGpuOpSelectArgument2; }
bool ReadsSecond(uint32_t operation) { return operation != kGpuOpSelectArgument1; }
// Drops the complement (0x10) and alpha-replicate (0x20) bits, e.g. 0x32 selects the texture (2).
uint8_t Select(uint32_t argument) { return uint8_t(argument & kGpuArgSelectMask); }

// A texture-alpha blend reads the texel as its weight even when neither argument selects the
// texture, so it counts as sampling too.
bool ReadsTexture(const StageKey& stage) {
    auto reads = [](uint8_t operation, const uint8_t arguments[2]) {
        return (ReadsFirst(operation) && Select(arguments[0]) == kGpuArgTexture) ||
               (ReadsSecond(operation) && Select(arguments[1]) == kGpuArgTexture) ||
               operation == kGpuOpBlendTextureAlpha;
    };
    return reads(stage.colourOperation, stage.colourArguments) || reads(stage.alphaOperation, stage.alphaArguments);
}

// Unread arguments are stored as 0, so two states that differ only in an ignored argument give
// equal keys and share one program.
void SetOperation(uint32_t operation, uint32_t first, uint32_t second, uint8_t* keyOperation, uint8_t arguments[2]) {
    *keyOperation = uint8_t(operation);
    arguments[0] = ReadsFirst(operation) ? uint8_t(first) : 0;
    arguments[1] = ReadsSecond(operation) ? uint8_t(second) : 0;
}

std::string Texel(int stage) { return "texel" + std::to_string(stage); }

// Replicate is applied before complement, so texture|replicate|complement at stage 1 gives "(255 -
// texel1.aaaa)". Current and any unknown selector read "current".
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
    // Only kGpuOpBlendCurrentAlpha reaches the default, because Operation calls this only for the
    // four blend operations.
    switch (operation) {
        case kGpuOpBlendDiffuseAlpha: return "diffuse.a";
        case kGpuOpBlendTextureAlpha: return Texel(stage) + ".a";
        case kGpuOpBlendFactorAlpha: return "textureFactor.a";
        default: return "current.a";
    }
}

// Builds an integer expression in 0..255 units that FragmentSource clamps afterwards. AddSigned
// treats 128 as zero, e.g. 200 + 100 - 128 = 172.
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

// A target of fewer bits takes each channel quantized as the CPU device
// stores it (c * max / 255 rounded), given to GL exactly on one of its levels.
std::string Output(const CombinerKey& key) {
    const uint8_t* m = key.targetMax;
    // An 8-bit target needs no quantization.
    if (m[0] == 255 && m[1] == 255 && m[2] == 255 && m[3] == 255) return "    colourOut = vec4(current) / 255.0;\n";
    const std::string levels = "ivec4(" + std::to_string(m[0]) + ", " + std::to_string(m[1]) + ", " +
                               std::to_string(m[2]) + ", " + std::to_string(m[3]) + ")";
    // For a 5-bit channel (max 31) and c = 200: (200 * 31 + 127) / 255 = 6327 / 255 = 24 in
    // integer division, then 24 / 31.0 lands exactly on GL's level 24.
    return "    colourOut = vec4((current * " + levels + " + 127) / 255) / vec4(" + levels + ");\n";
}

// Gouraud colours are interpolated without perspective, like the CPU device; flat shading takes
// the provoking vertex's colour.
const char* ColourQualifier(const CombinerKey& key) { return key.flatShading ? "flat" : "noperspective"; }

bool IsLinear(uint32_t filter) { return filter == kGpuFilterLinear || filter == kGpuFilterAnisotropic; }

// Modes beyond the interface's clamp as the CPU device does.
uint8_t AddressOf(uint32_t mode) {
    // Any mode outside Wrap..MirrorOnce (1..5) is stored as Clamp.
    return mode >= kGpuAddressWrap && mode <= kGpuAddressMirrorOnce ? uint8_t(mode) : uint8_t(kGpuAddressClamp);
}

void SetSampling(const GpuCore::SamplerRecord& sampler, StageKey* stage) {
    stage->addressU = AddressOf(sampler.addressU);
    stage->addressV = AddressOf(sampler.addressV);
    const uint32_t mip = sampler.mip;
    // The result packs mip none as 0, point as 4 and linear as 8. Linear magnification, point
    // minification and a linear mip filter give 1 | 0 | 8 = 9.
    stage->filters = uint8_t((IsLinear(sampler.magnification) ? 1 : 0) | (IsLinear(sampler.minification) ? 2 : 0) |
                             (mip == kGpuFilterNone ? 0 : IsLinear(mip) ? 8 : 4));
}

const char* AddressFunction(uint8_t mode) {
    switch (mode) {
        case kGpuAddressWrap: return "Wrap";
        case kGpuAddressMirror: return "Mirror";
        case kGpuAddressBorder: return "Border";
        case kGpuAddressMirrorOnce: return "MirrorOnce";
        default: return "Clamp";
    }
}

// Stage n's sampling: SampleLevelN for one level, point or linear, and SampleN
// choosing the level and filter by the CPU device's rules.
std::string SamplingSource(const StageKey& stage, int n) {
    const std::string number = std::to_string(n), image = "stage" + number;
    const std::string u = AddressFunction(stage.addressU), v = AddressFunction(stage.addressV);
    // Coordinates become 1/256-texel integers. Point sampling takes c >> 8. Linear sampling
    // subtracts 128 (half a texel) so the weights are measured from texel centres. The four
    // weights total 65536, and adding 32768 rounds once. Example: c.x = 384 gives p = 256, first =
    // 1, f = 0, so texel 1 gets the whole weight. Fetch returns the border colour for the -1 index
    // that Border produces.
    std::string source =
        "ivec4 Fetch" + number + "(int level, int x, int y) {\n"
        "    return x < 0 || y < 0 ? borderColours[" + number + "] : Channels(texelFetch(" + image +
        ", ivec2(x, y), level));\n"
        "}\n"
        "ivec4 SampleLevel" + number + "(int level, vec2 uv, bool linear) {\n"
        "    ivec2 size = textureSize(" + image + ", level);\n"
        "    ivec2 c = ivec2(floor(uv * vec2(size) * 256.0 + 1.0 / 64.0));\n"
        "    if (!linear) return Fetch" + number + "(level, " + u + "(c.x >> 8, size.x), " + v + "(c.y >> 8, size.y));\n"
        "    ivec2 p = c - 128, first = p >> 8, f = p & 255;\n"
        "    int x0 = " + u + "(first.x, size.x), x1 = " + u + "(first.x + 1, size.x);\n"
        "    int y0 = " + v + "(first.y, size.y), y1 = " + v + "(first.y + 1, size.y);\n"
        "    ivec4 top = Fetch" + number + "(level, x0, y0) * (256 - f.x) + Fetch" + number + "(level, x1, y0) * f.x;\n"
        "    ivec4 bottom = Fetch" + number + "(level, x0, y1) * (256 - f.x) + Fetch" + number +
        "(level, x1, y1) * f.x;\n"
        "    return (top * (256 - f.y) + bottom * f.y + 32768) >> 16;\n"
        "}\n";
    const bool magnificationLinear = stage.filters & 1, minificationLinear = stage.filters & 2;
    const int mip = stage.filters >> 2;
    source += "ivec4 Sample" + number + "(vec2 uv) {\n";
    // With no mip filter and the same filter both ways, the level of detail cannot change the
    // result, so no derivatives are taken.
    if (mip == 0 && magnificationLinear == minificationLinear) {
        // One filter whatever the level of detail.
        source += std::string("    return SampleLevel") + number + "(0, uv, " + (magnificationLinear ? "true" : "false") +
                  ");\n}\n";
        return source;
    }
    // lod is log2 of the longest screen-space step in texels, in 1/256 units (half of log2 of the
    // squared length). A zero footprint counts as fully magnified. The clamp keeps the
    // float-to-int conversion in range.
    source +=
        "    vec2 size = vec2(textureSize(" + image + ", 0));\n"
        "    vec2 dx = dFdx(uv * size), dy = dFdy(uv * size);\n"
        "    float footprint = max(dot(dx, dx), dot(dy, dy));\n"
        "    int lod = footprint > 0.0 ? int(clamp(floor(0.5 * log2(footprint) * 256.0), -1048576.0, 1048576.0))\n"
        "                              : -1048576;\n"
        "    bool magnified = lod <= 0;\n"
        "    bool linear = magnified ? " + std::string(magnificationLinear ? "true" : "false") + " : " +
        (minificationLinear ? "true" : "false") + ";\n"
        "    int last = levelCounts[" + number + "] - 1;\n";
    if (mip == 0) {
        source += "    return SampleLevel" + number + "(0, uv, linear);\n}\n";
        return source;
    }
    // When magnified, or when the texture has a single level, level 0 is sampled whatever the mip
    // filter.
    source += "    if (magnified || last <= 0) return SampleLevel" + number + "(0, uv, linear);\n";
    if (mip == 1) {
        // Point mip filtering rounds to the nearest level: lod 384 (1.5) gives (384 + 128) >> 8 =
        // 2, capped at the last level.
        source += "    return SampleLevel" + number + "(min((lod + 128) >> 8, last), uv, linear);\n}\n";
        return source;
    }
    // Linear mip filtering blends the floor level with the next one by the 8-bit fraction. lod 320
    // gives level 1, weight 64, and near * 192 + far * 64 rounded.
    source +=
        "    int level = min(lod >> 8, last), weight = lod & 255;\n"
        "    ivec4 near = SampleLevel" + number + "(level, uv, linear);\n"
        "    if (level >= last || weight == 0) return near;\n"
        "    ivec4 far = SampleLevel" + number + "(level + 1, uv, linear);\n"
        "    return (near * (256 - weight) + far * weight + 128) >> 8;\n"
        "}\n";
    return source;
}

}  // namespace

// Byte comparison works because the static_assert in KeyOf rules out padding and every field has a
// default value.
bool CombinerKey::operator==(const CombinerKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }

size_t CombinerKeyHash::operator()(const CombinerKey& key) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
    size_t hash = 1469598103934665603u;
    // FNV-1a over every byte of the key, matching the bytewise equality above.
    for (size_t i = 0; i < sizeof key; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
    return hash;
}

CombinerKey KeyOf(const GpuCore::StateRecord& states, const uint8_t targetMax[4]) {
    // 3 single bytes + 4 targetMax = 7, and 11 bytes per stage; any padding would make memcmp and
    // the hash see unset bytes.
    static_assert(sizeof(StageKey) == 11 && sizeof(CombinerKey) == 7 + 11 * kGpuStageCount, "keys are compared as bytes");
    CombinerKey key;
    key.flatShading = states.render.shade == kGpuShadeFlat;
    key.specular = states.render.specularEnable;
    std::memcpy(key.targetMax, targetMax, sizeof key.targetMax);
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        const GpuCore::StageRecord& in = states.stages[stage];
        // Stages after the first non-operation are left at their defaults, whatever they hold. If
        // stage 0 stops the chain, stageCount stays 0 and the fragment program outputs the diffuse
        // colour.
        if (!IsOperation(in.colourOperation)) break;
        StageKey& out = key.stages[stage];
        SetOperation(in.colourOperation, in.colourArgument1, in.colourArgument2, &out.colourOperation,
                     out.colourArguments);
        if (IsOperation(in.alphaOperation))
            SetOperation(in.alphaOperation, in.alphaArgument1, in.alphaArgument2, &out.alphaOperation,
                         out.alphaArguments);
        else
            SetOperation(kGpuOpSelectArgument1, kGpuArgCurrent, 0, &out.alphaOperation, out.alphaArguments);
        // The result goes to temp only when the result argument selects temp; otherwise it
        // replaces current.
        out.toTemp = Select(in.resultArgument) == kGpuArgTemp;
        // Stages that do not sample keep texCoordSet 0xFF and zero sampling fields, so unused
        // sampler states do not split keys.
        if (ReadsTexture(out)) {
            out.texCoordSet = uint8_t(in.texCoordIndex);
            SetSampling(states.samplers[stage], &out);
        }
        key.stageCount = uint8_t(stage + 1);
    }
    return key;
}

// Positions are already in target pixels: toClip scales them to clip space, and depth plus
// depthBias is clamped to 0..1, then mapped to GL's -1..1.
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
    // Indexed by coordinate set, so a set that several stages share is declared as an attribute
    // once, at location 3 + set, after position, diffuse and specular.
    bool declared[kGpuStageCount] = {};
    std::string copies;
    for (int stage = 0; stage < key.stageCount; ++stage) {
        const int set = key.stages[stage].texCoordSet;
        if (set == 0xFF) continue;
        const std::string n = std::to_string(stage), input = "texCoordIn" + std::to_string(set);
        if (!declared[set])
            source += "layout(location = " + std::to_string(3 + set) + ") in vec2 " + input + ";\n";
        declared[set] = true;
        source += "uniform sampler2D stage" + n + ";\n";
        source += "noperspective out vec2 texCoord" + n + ";\n";
        // Coordinates at the vertices in whole 1/256 texels, as the CPU device takes them.
        copies += "    vec2 texels" + n + " = vec2(textureSize(stage" + n + ", 0)) * 256.0;\n";
        // Rounds each vertex coordinate to 1/256 texel of level 0. For a 64-texel texture, texels
        // = 16384 and 0.3 becomes floor(4915.7) / 16384.
        copies += "    texCoord" + n + " = floor(" + input + " * texels" + n + " + 0.5) / texels" + n + ";\n";
    }
    // Positions snap to 1/256 pixel; device pixel centres are integers, GL's half-integers.
    source +=
        "void main() {\n"
        "    vec2 snapped = floor(position.xy * 256.0 + 0.5) / 256.0;\n"
        "    gl_Position = vec4((snapped + 0.5) * toClip - 1.0,\n"
        "                       clamp(position.z + depthBias, 0.0, 1.0) * 2.0 - 1.0, 1.0);\n"
        "    vertexDiffuse = diffuseIn;\n"
        "    vertexSpecular = specularIn;\n" +
        copies + "}\n";
    return source;
}

// Sampling by the CPU device's rules: coordinates in whole 1/256 texels of the
// level, the address modes on texel indices (without integer division,
// which the software driver runs lane by lane), the level of detail from the
// screen gradients, bilinear weights of 8 bits, one rounding.
constexpr const char* kAddressing = R"(
uniform int levelCounts[8];
uniform ivec4 borderColours[8];
int Wrap(int index, int size) {
    int remainder = index - int(floor(float(index) / float(size))) * size;
    return remainder < 0 ? remainder + size : remainder >= size ? remainder - size : remainder;
}
int Mirror(int index, int size) {
    int period = Wrap(index, 2 * size);
    return period < size ? period : 2 * size - 1 - period;
}
int Border(int index, int size) { return index >= 0 && index < size ? index : -1; }
int MirrorOnce(int index, int size) { return min(index < 0 ? -index - 1 : index, size - 1); }
int Clamp(int index, int size) { return clamp(index, 0, size - 1); }
)";

// Declares the same stageN and texCoordN names as VertexSource for sampling stages, then runs the
// stages in order. Each stage takes rgb from its colour operation and a from its alpha operation,
// and both are clamped to 0..255 before the next stage reads current or temp.
std::string FragmentSource(const CombinerKey& key) {
    std::string source = "#version 330 core\n";
    source += std::string(ColourQualifier(key)) + " in vec4 vertexDiffuse;\n";
    source += std::string(ColourQualifier(key)) + " in vec4 vertexSpecular;\n";
    for (int stage = 0; stage < key.stageCount; ++stage) {
        if (key.stages[stage].texCoordSet == 0xFF) continue;
        source += "uniform sampler2D stage" + std::to_string(stage) + ";\n";
        source += "noperspective in vec2 texCoord" + std::to_string(stage) + ";\n";
    }
    // Mul is x * y / 255 rounded without division: 255 * 255 gives t = 65153, t >> 8 = 254, and
    // (65153 + 254) >> 8 = 255. Blend rounds each of its two products separately.
    source +=
        "uniform ivec4 textureFactor;\n"
        "uniform ivec4 stageConstants[8];\n"
        "uniform int alphaReference;\n"
        "uniform int alphaPasses;  // bit 0 below the reference, 1 equal, 2 above\n"
        "out vec4 colourOut;\n"
        "ivec4 Channels(vec4 value) { return ivec4(floor(value * 255.0 + 0.5)); }\n"
        "ivec4 Mul(ivec4 x, ivec4 y) { ivec4 t = x * y + 128; return (t + (t >> 8)) >> 8; }\n"
        "ivec4 Blend(ivec4 x, ivec4 y, int a) { return Mul(x, ivec4(a)) + Mul(y, ivec4(255 - a)); }\n";
    // The address functions must come before the sampling functions that call them by name.
    source += kAddressing;
    for (int stage = 0; stage < key.stageCount; ++stage)
        if (key.stages[stage].texCoordSet != 0xFF) source += SamplingSource(key.stages[stage], stage);
    source +=
        "void main() {\n"
        "    ivec4 diffuse = Channels(vertexDiffuse);\n"
        "    ivec4 specular = Channels(vertexSpecular);\n"
        "    ivec4 current = diffuse;\n"
        "    ivec4 temp = ivec4(0);\n";
    for (int stage = 0; stage < key.stageCount; ++stage) {
        const StageKey& s = key.stages[stage];
        const std::string n = std::to_string(stage);
        if (s.texCoordSet != 0xFF)
            source += "    ivec4 " + Texel(stage) + " = Sample" + n + "(texCoord" + n + ");\n";
        // Clamping happens per stage, e.g. AddSigned on 50 and 20 gives -58, which stores 0.
        source += "    ivec4 result" + n + " = ivec4(clamp(" + Operation(s.colourOperation, s.colourArguments, stage) +
                  ", 0, 255).rgb, clamp(" + Operation(s.alphaOperation, s.alphaArguments, stage) + ", 0, 255).a);\n";
        source += std::string("    ") + (s.toTemp ? "temp" : "current") + " = result" + n + ";\n";
    }
    // Specular is added after the last stage and saturates at 255.
    if (key.specular) source += "    current.rgb = min(current.rgb + specular.rgb, 255);\n";
    // alphaPasses is a mask of the outcomes that pass, e.g. greater-or-equal is 2 | 4 = 6; never
    // is 0, so every pixel is discarded.
    source +=
        "    int passed = (current.a < alphaReference ? 1 : 0) | (current.a == alphaReference ? 2 : 0) |\n"
        "                 (current.a > alphaReference ? 4 : 0);\n"
        "    if ((passed & alphaPasses) == 0) discard;\n" +
        Output(key) + "}\n";
    return source;
}

// ---- Compiling ------------------------------------------------------------------------

namespace {

// Returns 0 when compilation fails, after printing the info log (at most 1023 characters) and
// deleting the shader.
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

GlProgram Link(const GlFunctions& gl, const CombinerKey& key) {
    GlProgram program;
    GLuint vertex = Compile(gl, GL_VERTEX_SHADER, VertexSource(key));
    GLuint fragment = Compile(gl, GL_FRAGMENT_SHADER, FragmentSource(key));
    // A program is only made when both shaders compiled. A failed link leaves name 0.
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
    // Shaders are deleted whether or not linking succeeded; GL defers deleting one while it is
    // attached to a program.
    if (vertex) gl.DeleteShader(vertex);
    if (fragment) gl.DeleteShader(fragment);
    if (!program.name) return program;
    // A uniform the program does not use gets location -1, which GL's uniform calls ignore.
    program.toClip = gl.GetUniformLocation(program.name, "toClip");
    program.depthBias = gl.GetUniformLocation(program.name, "depthBias");
    program.textureFactor = gl.GetUniformLocation(program.name, "textureFactor");
    program.stageConstants = gl.GetUniformLocation(program.name, "stageConstants");
    program.alphaReference = gl.GetUniformLocation(program.name, "alphaReference");
    program.alphaPasses = gl.GetUniformLocation(program.name, "alphaPasses");
    program.levelCounts = gl.GetUniformLocation(program.name, "levelCounts");
    program.borderColours = gl.GetUniformLocation(program.name, "borderColours");
    // Stage n samples texture unit n.
    gl.UseProgram(program.name);
    for (int stage = 0; stage < key.stageCount; ++stage)
        gl.Uniform1i(gl.GetUniformLocation(program.name, ("stage" + std::to_string(stage)).c_str()), stage);
    return program;
}

}  // namespace

const GlProgram* GlPrograms::Find(const GlFunctions& gl, const CombinerKey& key) {
    auto found = programs_.find(key);
    // A failed link is cached too, with name 0, so a refused key is not compiled again on every
    // draw; Find returns null for it each time.
    if (found == programs_.end()) found = programs_.emplace(key, Link(gl, key)).first;
    return found->second.name ? &found->second : nullptr;
}

void GlPrograms::Release(const GlFunctions& gl) {
    // Entries whose link failed hold no GL program. After clear, Find links each key again on
    // first use.
    for (auto& [key, program] : programs_)
        if (program.name) gl.DeleteProgram(program.name);
    programs_.clear();
}

}  // namespace Platform::GpuGl
