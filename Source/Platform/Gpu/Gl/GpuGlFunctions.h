// The GL functions the GL back end calls, loaded by name through the
// context's own lookup (the window system's or EGL's): no loader library.
#pragma once

#include <GL/glcorearb.h>

#include <string>

namespace Platform::GpuGl {

// X-macro listing every GL entry point the back end calls, each as a pointer type and the name
// without its gl prefix. It is expanded once below to declare the members and once in Load to look
// them up, so adding a line here both declares and loads a function. The pointer type must be the
// matching PFNGL...PROC from glcorearb.h, because Load's reinterpret_cast accepts any type and a
// mismatch would compile and then call with the wrong signature. The order of this list is the
// lookup order, so the name Load reports as missing is the first absent one in this order.
#define VELKOR_GL_FUNCTIONS(X)                                                                          \
    X(PFNGLGETSTRINGPROC, GetString)                                                                    \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                  \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                \
    X(PFNGLGETERRORPROC, GetError)                                                                      \
    X(PFNGLENABLEPROC, Enable)                                                                          \
    X(PFNGLDISABLEPROC, Disable)                                                                        \
    X(PFNGLFINISHPROC, Finish)                                                                          \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                          \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                            \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                  \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                            \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                              \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D)                                        \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                            \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                                          \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage)                                                                \
    X(PFNGLGETCOMPRESSEDTEXIMAGEPROC, GetCompressedTexImage)                                            \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                  \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                  \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                        \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                              \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                          \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                        \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                                                  \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                  \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                  \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                            \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                  \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                  \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                  \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                        \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                        \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                      \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                          \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                              \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                              \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                            \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                      \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                              \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                            \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                              \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                              \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                    \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                            \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                  \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                  \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                    \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                                                  \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                    \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                    \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv)                                                                  \
    X(PFNGLSCISSORPROC, Scissor)                                                                        \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                      \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                  \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                  \
    X(PFNGLCLEARPROC, Clear)                                                                            \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                    \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                    \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                    \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                                            \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                                                  \
    X(PFNGLCULLFACEPROC, CullFace)                                                                      \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                                \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                                                        \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)

// Table of GL entry points for one context. Every member starts null and is set only by Load; a
// failed Load leaves the entries before the missing one filled and the rest null, so the table
// must not be used after Load returns false. Pointers obtained through a context's lookup may be
// valid only for that context, so a table belongs with the context whose lookup filled it.
struct GlFunctions {
// Each list entry becomes a null-initialised pointer member named without the prefix:
// X(PFNGLGETERRORPROC, GetError) yields PFNGLGETERRORPROC GetError = nullptr, which callers invoke
// as gl.GetError().
#define VELKOR_GL_MEMBER(type, name) type name = nullptr;
    // Expands the whole list here; the helper macro is undefined right after so the name does not
    // leak into files that include this header.
    VELKOR_GL_FUNCTIONS(VELKOR_GL_MEMBER)
#undef VELKOR_GL_MEMBER

    // Looks every function up; false with the first missing name.
    bool Load(void* (*lookup)(const char* name), std::string* missing);
};

}  // namespace Platform::GpuGl
