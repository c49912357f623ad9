/*
 * Turns the device's draws and clears into GL calls on the shared context. The constructor makes
 * one vertex array, one streaming vertex buffer and a 1 by 1 white texture, and fixes state that
 * no draw changes. Each Draw makes the context current, binds the target and depth surfaces, and
 * sets the viewport and scissor. It then chooses and feeds the combiner program, sets blend, cull,
 * fill, depth and colour-mask state, uploads the vertices and draws, turning lines into points
 * first. GL state lingers between calls, so each call sets every state it relies on, as the clears
 * do with their write masks.
 */
#include "Platform/Gpu/Gl/GpuGlDraw.h"

#include "Platform/Gpu/Gl/GpuGlLines.h"

namespace Platform::GpuGl {
namespace {

// These are the attribute locations that SetVertices fills; texture coordinate set n goes to
// location 3 + n, one per stage.
constexpr GLuint kPosition = 0, kDiffuse = 1, kSpecular = 2, kFirstTexCoord = 3;

// Any other value gives GL_ALWAYS.
GLenum CompareOf(uint32_t function) {
    switch (function) {
        case kGpuCompareNever: return GL_NEVER;
        case kGpuCompareLess: return GL_LESS;
        case kGpuCompareEqual: return GL_EQUAL;
        case kGpuCompareLessEqual: return GL_LEQUAL;
        case kGpuCompareGreater: return GL_GREATER;
        case kGpuCompareNotEqual: return GL_NOTEQUAL;
        case kGpuCompareGreaterEqual: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// Bits of the alpha test's passing sides: below, equal, above the reference.
int PassesOf(uint32_t function) {
    // Less-equal passes below and equal, 1 + 2 = 3, and not-equal passes below and above, 1 + 4 =
    // 5. Any other value gives 7, all three sides, and UseProgram also sends 7 when there is no
    // alpha test.
    switch (function) {
        case kGpuCompareNever: return 0;
        case kGpuCompareLess: return 1;
        case kGpuCompareEqual: return 2;
        case kGpuCompareLessEqual: return 3;
        case kGpuCompareGreater: return 4;
        case kGpuCompareNotEqual: return 5;
        case kGpuCompareGreaterEqual: return 6;
        default: return 7;
    }
}

// Any value not listed gives GL_ONE.
GLenum FactorOf(uint32_t factor) {
    switch (factor) {
        case kGpuBlendZero: return GL_ZERO;
        case kGpuBlendSourceColour: return GL_SRC_COLOR;
        case kGpuBlendInverseSourceColour: return GL_ONE_MINUS_SRC_COLOR;
        case kGpuBlendSourceAlpha: return GL_SRC_ALPHA;
        case kGpuBlendInverseSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kGpuBlendDestinationAlpha: return GL_DST_ALPHA;
        case kGpuBlendInverseDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kGpuBlendDestinationColour: return GL_DST_COLOR;
        case kGpuBlendInverseDestinationColour: return GL_ONE_MINUS_DST_COLOR;
        case kGpuBlendSourceAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
        case kGpuBlendFactor: return GL_CONSTANT_COLOR;
        case kGpuBlendInverseFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ONE;
    }
}

// The two factors, the "both" source factors setting the destination too.
void FactorsOf(uint32_t source, uint32_t destination, GLenum* sourceFactor, GLenum* destinationFactor) {
    // With a "both" factor the destination argument is ignored. Both-source-alpha gives source
    // alpha and one minus source alpha, and the inverse form swaps the two.
    if (source == kGpuBlendBothSourceAlpha) {
        *sourceFactor = GL_SRC_ALPHA;
        *destinationFactor = GL_ONE_MINUS_SRC_ALPHA;
    } else if (source == kGpuBlendBothInverseSourceAlpha) {
        *sourceFactor = GL_ONE_MINUS_SRC_ALPHA;
        *destinationFactor = GL_SRC_ALPHA;
    } else {
        *sourceFactor = FactorOf(source);
        *destinationFactor = FactorOf(destination);
    }
}

// Any other operation gives GL_FUNC_ADD.
GLenum EquationOf(uint32_t operation) {
    switch (operation) {
        case kGpuBlendSubtract: return GL_FUNC_SUBTRACT;
        case kGpuBlendReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case kGpuBlendMinimum: return GL_MIN;
        case kGpuBlendMaximum: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

// Draw turns line lists and strips into points before calling this, so the default serves triangle
// lists and any other unlisted type.
GLenum PrimitiveOf(GpuPrimitive type) {
    switch (type) {
        case GpuPrimitive::PointList: return GL_POINTS;
        case GpuPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
        case GpuPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

// Splits 0xAARRGGBB into red, green, blue and alpha, each 0 to 255: 0x80FF4000 gives 255, 64, 0,
// 128.
void ChannelsOf(uint32_t argb, GLint channels[4]) {
    channels[0] = GLint(argb >> 16 & 0xFF);
    channels[1] = GLint(argb >> 8 & 0xFF);
    channels[2] = GLint(argb & 0xFF);
    channels[3] = GLint(argb >> 24);
}

// Each channel is divided by 255, so alpha 0x80 becomes 128 / 255, about 0.502.
void FloatChannelsOf(uint32_t argb, GLfloat channels[4]) {
    GLint integers[4];
    ChannelsOf(argb, integers);
    for (int i = 0; i < 4; ++i) channels[i] = GLfloat(integers[i]) / 255.0f;
}

// A texture a stage can sample: in GL and not depth.
bool IsSampled(GlTexture* texture) { return texture && texture->Name() && !texture->Level(0)->Format().depth; }

}  // namespace

GlDrawer::GlDrawer(SharedGl shared) : shared_(std::move(shared)) {
    // The objects below are created in whichever context is current, so the shared context is made
    // current first.
    const GlFunctions& gl = shared_->Use();
    gl.GenVertexArrays(1, &vertexArray_);
    gl.GenBuffers(1, &vertexBuffer_);
    const uint32_t white = 0xFFFFFFFF;
    gl.GenTextures(1, &white_);
    gl.BindTexture(GL_TEXTURE_2D, white_);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    // With only level 0 allowed, the single-pixel texture is complete under GL's default minifying
    // filter, which otherwise expects a full mipmap chain.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Fixed for every draw: the first vertex gives a triangle its flat colour,
    // depth is clamped instead of clipped, nothing is dithered.
    gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    gl.Enable(GL_DEPTH_CLAMP);
    gl.Disable(GL_DITHER);
}

GlDrawer::~GlDrawer() {
    // The context is made current again before deleting, because GL deletes names in the current
    // context.
    const GlFunctions& gl = shared_->Use();
    programs_.Release(gl);
    gl.DeleteTextures(1, &white_);
    gl.DeleteBuffers(1, &vertexBuffer_);
    gl.DeleteVertexArrays(1, &vertexArray_);
}

void GlDrawer::Draw(const DrawInputs& inputs, const GpuCore::VertexLayout& layout, GpuPrimitive type,
                    uint32_t primitiveCount, const void* vertices) {
    const GlFunctions& gl = shared_->Use();
    shared_->BindDraw(inputs.target, inputs.depth);
    const GpuRect target = inputs.target->Bounds();
    // The viewport spans the whole target, with right and bottom as its width and height, while
    // the scissor alone limits drawing to the clip. A clip from 10 to 50 across gives a scissor 40
    // pixels wide starting at x 10.
    gl.Viewport(0, 0, target.right, target.bottom);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(inputs.clip.left, inputs.clip.top, inputs.clip.right - inputs.clip.left,
               inputs.clip.bottom - inputs.clip.top);
    UseProgram(inputs, gl);
    SetRasterStates(inputs, gl);
    if (type == GpuPrimitive::LineList || type == GpuPrimitive::LineStrip) {
        // Lines are rebuilt as the points they cover, written into linePoints_, which is reused
        // from draw to draw; whether shading is flat is passed on.
        LinePoints(layout, type, primitiveCount, vertices, inputs.clip, inputs.states.render.shade == kGpuShadeFlat,
                   linePoints_);
        SetVertices(layout, linePoints_.size(), linePoints_.data(), gl);
        // The point count is the bytes made divided by the stride: 280 bytes at a stride of 28
        // give 10 points.
        gl.DrawArrays(GL_POINTS, 0, GLsizei(linePoints_.size() / size_t(layout.stride)));
        return;
    }
    // Other primitives are sent as given, the byte count being the vertex count times the stride.
    const uint64_t count = GpuVertexCount(type, primitiveCount);
    SetVertices(layout, size_t(count) * size_t(layout.stride), vertices, gl);
    gl.DrawArrays(PrimitiveOf(type), 0, GLsizei(count));
}

void GlDrawer::UseProgram(const DrawInputs& inputs, const GlFunctions& gl) {
    const GpuCore::RenderRecord& render = inputs.states.render;
    // The key comes from the states and from the target's channel maxima. The same states can
    // therefore pick different programs on targets of different formats.
    const CombinerKey key = KeyOf(inputs.states, inputs.target->Format().channelMax);
    const GlProgram* program = programs_.Find(gl, key);
    // When Find gives no program, no uniform or texture is set for this draw.
    if (!program) return;
    gl.UseProgram(program->name);
    const GpuRect target = inputs.target->Bounds();
    // Scales pixel coordinates to clip space's span of 2: a 640 by 480 target gives 2 / 640 =
    // 0.003125 and 2 / 480, about 0.00417.
    gl.Uniform2f(program->toClip, 2.0f / float(target.right), 2.0f / float(target.bottom));
    gl.Uniform1f(program->depthBias, render.depthBias);
    GLint factor[4];
    ChannelsOf(render.textureFactor, factor);
    gl.Uniform4iv(program->textureFactor, 1, factor);
    // Every stage's constant is sent in one call, four integers per stage, whether or not the key
    // uses that stage.
    GLint constants[4 * kGpuStageCount];
    for (int stage = 0; stage < kGpuStageCount; ++stage)
        ChannelsOf(inputs.states.stages[stage].constant, constants + 4 * stage);
    gl.Uniform4iv(program->stageConstants, kGpuStageCount, constants);
    gl.Uniform1i(program->alphaReference, GLint(render.alphaReference));
    // With the alpha test off, 7 passes every side, so no pixel is dropped.
    gl.Uniform1i(program->alphaPasses, render.alphaTest ? PassesOf(render.alphaFunction) : 7);
    BindTextures(inputs, key, *program, gl);
}

void GlDrawer::BindTextures(const DrawInputs& inputs, const CombinerKey& key, const GlProgram& program,
                            const GlFunctions& gl) {
    GLint levels[kGpuStageCount] = {}, borders[4 * kGpuStageCount] = {};
    // Only the key's stages are bound. A stage whose texture coordinate set is 0xFF gets no
    // binding, and its level count and border stay 0.
    for (int stage = 0; stage < key.stageCount; ++stage) {
        if (key.stages[stage].texCoordSet == 0xFF) continue;
        // A stage without a texture reads white.
        GlTexture* texture = inputs.textures[stage];
        const bool sampled = IsSampled(texture);
        gl.ActiveTexture(GL_TEXTURE0 + GLenum(stage));
        gl.BindTexture(GL_TEXTURE_2D, sampled ? texture->Name() : white_);
        // A sampled texture reports its own level count, and the white texture has one.
        levels[stage] = sampled ? GLint(texture->GetLevelCount()) : 1;
        ChannelsOf(inputs.states.samplers[stage].borderColour, borders + 4 * stage);
    }
    // Leaves unit 0 active, whatever stages were bound.
    gl.ActiveTexture(GL_TEXTURE0);
    // Both arrays are sent for every stage, zeros included.
    gl.Uniform1iv(program.levelCounts, kGpuStageCount, levels);
    gl.Uniform4iv(program.borderColours, kGpuStageCount, borders);
}

void GlDrawer::SetRasterStates(const DrawInputs& inputs, const GlFunctions& gl) const {
    const GpuCore::RenderRecord& render = inputs.states.render;
    if (render.blend) {
        gl.Enable(GL_BLEND);
        GLenum source, destination, sourceAlpha, destinationAlpha;
        FactorsOf(render.sourceBlend, render.destinationBlend, &source, &destination);
        GLenum equation = EquationOf(render.blendOperation), equationAlpha = equation;
        sourceAlpha = source;
        destinationAlpha = destination;
        // Without separate alpha blending, alpha uses the colour factors and equation.
        if (render.separateAlphaBlend) {
            FactorsOf(render.sourceBlendAlpha, render.destinationBlendAlpha, &sourceAlpha, &destinationAlpha);
            equationAlpha = EquationOf(render.blendOperationAlpha);
        }
        gl.BlendFuncSeparate(source, destination, sourceAlpha, destinationAlpha);
        gl.BlendEquationSeparate(equation, equationAlpha);
        GLfloat constant[4];
        FloatChannelsOf(render.blendFactor, constant);
        gl.BlendColor(constant[0], constant[1], constant[2], constant[3]);
    } else {
        gl.Disable(GL_BLEND);
    }
    // Clockwise on the device's screen is counter-clockwise, GL's front, in
    // GL's window coordinates.
    const uint32_t cull = render.cull;
    if (cull == kGpuCullClockwise || cull == kGpuCullCounterClockwise) {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(cull == kGpuCullClockwise ? GL_FRONT : GL_BACK);
    } else {
        gl.Disable(GL_CULL_FACE);
    }
    const uint32_t fill = render.fill;
    // Point fill draws the vertices, wireframe draws the edges, and any other value fills.
    gl.PolygonMode(GL_FRONT_AND_BACK, fill == kGpuFillPoint ? GL_POINT : fill == kGpuFillWireframe ? GL_LINE : GL_FILL);
    // No depth surface means no depth test or depth write, whatever the depth states say.
    if (inputs.depth) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(CompareOf(render.depthFunction));
        gl.DepthMask(render.depthWrite ? GL_TRUE : GL_FALSE);
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
    const uint32_t mask = render.colourWriteMask;
    // Bit 1 is red, 2 green, 4 blue and 8 alpha, so a mask of 7 writes colour but keeps alpha.
    gl.ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                 mask & 8 ? GL_TRUE : GL_FALSE);
}

void GlDrawer::SetVertices(const GpuCore::VertexLayout& layout, size_t bytes, const void* vertices,
                           const GlFunctions& gl) const {
    gl.BindVertexArray(vertexArray_);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // The buffer's storage is given anew for each draw, sized to exactly these bytes.
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
    const GLsizei stride = layout.stride;
    auto at = [](int offset) { return reinterpret_cast<const void*>(uintptr_t(offset)); };
    gl.EnableVertexAttribArray(kPosition);
    // Positions are four floats at the layout's position offset in each vertex.
    gl.VertexAttribPointer(kPosition, 4, GL_FLOAT, GL_FALSE, stride, at(layout.position));
    // Colours are 0xAARRGGBB, a missing diffuse white and a missing specular black.
    auto colour = [&](GLuint location, int offset, float missing) {
        // A negative offset means the vertex has no such colour, so the array is turned off and a
        // constant takes its place.
        if (offset < 0) {
            gl.DisableVertexAttribArray(location);
            gl.VertexAttrib4f(location, missing, missing, missing, missing);
            return;
        }
        gl.EnableVertexAttribArray(location);
        // GL_BGRA as the size reads the four bytes in blue, green, red, alpha order. It hands the
        // shader red, green, blue, alpha, each normalized to 0 to 1.
        gl.VertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offset));
    };
    colour(kDiffuse, layout.diffuse, 1.0f);
    colour(kSpecular, layout.specular, 0.0f);
    for (int set = 0; set < kGpuStageCount; ++set) {
        const GLuint location = kFirstTexCoord + GLuint(set);
        // Sets past the layout's count read the constant (0, 0, 0, 1) instead of an array.
        if (set < layout.texCoordCount) {
            gl.EnableVertexAttribArray(location);
            gl.VertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, stride, at(layout.texCoord[set]));
        } else {
            gl.DisableVertexAttribArray(location);
            gl.VertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
}

void GlDrawer::ClearColour(GlSurface& target, const GpuRect& area, uint32_t colour) {
    const GlFunctions& gl = shared_->Use();
    shared_->BindDraw(&target, nullptr);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    // All four channels are made writable, because a draw's colour mask lingers and the clear
    // obeys it, as it obeys the scissor.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // On the target's own levels, quantized as the CPU device stores colours.
    GLint channels[4];
    ChannelsOf(colour, channels);
    const uint8_t* max = target.Format().channelMax;
    GLfloat levels[4];
    // Take a 5-bit channel, max 31, and value 0x80: (128 * 31 + 127) / 255 = 16 in integers, and
    // 16 / 31 gives about 0.516.
    for (int i = 0; i < 4; ++i) levels[i] = GLfloat((channels[i] * max[i] + 127) / 255) / GLfloat(max[i]);
    gl.ClearColor(levels[0], levels[1], levels[2], levels[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

void GlDrawer::ClearDepth(GlSurface& depth, const GpuRect& area, float z) {
    const GlFunctions& gl = shared_->Use();
    shared_->BindDraw(nullptr, &depth);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    // Depth writes are turned on because the clear obeys the depth mask, which a draw may have
    // left off.
    gl.DepthMask(GL_TRUE);
    gl.ClearDepth(z);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
}

}  // namespace Platform::GpuGl
