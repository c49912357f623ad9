// The GL device's surfaces and textures: GL textures with CPU shadows where
// they may be locked, and the moves of pixels between the two.
#include <algorithm>
#include <cstring>

#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Gl/GpuGl.h"

namespace Platform::GpuGl {
namespace {

// Surfaces and textures created in these pools get no GL texture of their own, so their shadow is
// their only storage.
bool InSystemMemory(GpuPool pool) { return pool == GpuPool::SystemMemory || pool == GpuPool::Scratch; }

// The bytes of the rectangle's whole blocks, rows packed one after another.
std::vector<uint8_t> PackBlocks(const PixelBuffer& from, const GpuRect& rectangle) {
    // For block formats the described bytesPerPixel is used as the bytes of one 4 x 4 block, and
    // the rectangle widens outward to whole blocks: left 5 and right 10 give block column 1 and
    // two columns.
    const int blockBytes = GpuPixels::DescribeFormat(from.format).bytesPerPixel;
    const int left = rectangle.left / 4, top = rectangle.top / 4;
    const int columns = (rectangle.right + 3) / 4 - left, rows = (rectangle.bottom + 3) / 4 - top;
    std::vector<uint8_t> blocks(size_t(columns) * size_t(rows) * size_t(blockBytes));
    // from.pitch is stepped once per row of blocks, so the source buffer's pitch is counted per
    // block row.
    for (int row = 0; row < rows; ++row)
        std::memcpy(blocks.data() + size_t(row) * size_t(columns) * size_t(blockBytes),
                    from.pixels + ptrdiff_t(top + row) * from.pitch + ptrdiff_t(left) * blockBytes,
                    size_t(columns) * size_t(blockBytes));
    return blocks;
}

int BytesPerPixel(GpuFormat format) { return GpuPixels::DescribeFormat(format).bytesPerPixel; }

}  // namespace

// ---- The shared context --------------------------------------------------------------------

GlShared::GlShared(std::unique_ptr<GlContext> context, const AdapterFacts& facts)
    : context_(std::move(context)), facts_(facts) {
    // The two framebuffers are made once and reused for every read and draw; each bind swaps their
    // attachments instead of making new ones.
    const GlFunctions& gl = Use();
    gl.GenFramebuffers(1, &readFramebuffer_);
    gl.GenFramebuffers(1, &drawFramebuffer_);
}

GlShared::~GlShared() {
    const GlFunctions& gl = Use();
    gl.DeleteFramebuffers(1, &readFramebuffer_);
    gl.DeleteFramebuffers(1, &drawFramebuffer_);
}

// Makes the context current before handing out its functions, so every GL call here goes through
// Use first.
const GlFunctions& GlShared::Use() {
    context_->Use();
    return context_->Gl();
}

bool GlShared::BindRead(const GlSurface& surface) {
    // Only a surface with a GL texture and an attachable format can be a framebuffer source; false
    // tells callers to use another path.
    if (!surface.InGl() || !surface.Format().colourAttachable) return false;
    const GlFunctions& gl = Use();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    // Attaches the surface's own mip level, so a texture level is read in place without being
    // copied out.
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface.Texture(),
                            surface.Level());
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    return gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GlShared::BindDraw(const GlSurface* colour, const GlSurface* depth) {
    const GlFunctions& gl = Use();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    // Texture 0 detaches, so a null colour or depth clears whatever the previous bind attached;
    // depth always attaches level 0.
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour ? colour->Texture() : 0,
                            colour ? colour->Level() : 0);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth ? depth->Texture() : 0, 0);
    // With no colour the draw buffer is set to none, which lets a depth-only framebuffer be
    // complete.
    gl.DrawBuffer(colour ? GL_COLOR_ATTACHMENT0 : GL_NONE);
}

bool GlShared::Blit(const GlSurface& from, const GpuRect& area, GlSurface& to, const GpuRect& landing, bool linear) {
    if (!to.InGl() || !to.Format().colourAttachable || !BindRead(from)) return false;
    const GlFunctions& gl = Use();
    BindDraw(&to, nullptr);
    // Blits are clipped by the scissor, so it is turned off here and stays off for whatever draws
    // next.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BlitFramebuffer(area.left, area.top, area.right, area.bottom, landing.left, landing.top, landing.right,
                       landing.bottom, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
    // Lets a mirrored destination copy the landing area back into its shadow.
    to.Drawn(landing);
    return true;
}

// Surfaces keep row 0 at GL row 0, the window shows GL's last row at the top.
void GlShared::ShowOnWindow(const GlSurface& image) {
    if (!BindRead(image)) return;
    const GlFunctions& gl = Use();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.DrawBuffer(GL_BACK);
    gl.Disable(GL_SCISSOR_TEST);
    const GpuRect whole = image.Bounds();
    // Destination y runs from the image height down to 0, flipping rows so surface row 0 lands in
    // GL's last row, the window's top.
    gl.BlitFramebuffer(0, 0, whole.right, whole.bottom, 0, whole.bottom, whole.right, 0, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
}

GLuint MakeGlTexture(const GlFunctions& gl, const GlFormat& format, uint32_t width, uint32_t height,
                     uint32_t levels, GpuFormat deviceFormat) {
    GLuint name = 0;
    // Clears any earlier error so the check at the end sees only errors raised while building this
    // texture.
    gl.GetError();
    gl.GenTextures(1, &name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // The max level limits the texture to the levels made, so a chain shorter than the full one is
    // still complete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
    gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
    // Decoded blocks arrive as 8-bit ARGB.
    const int unit = format.decoded ? 4 : BytesPerPixel(deviceFormat);
    // One zero buffer sized for level 0 serves every level, because no smaller level needs more
    // bytes; a 64 x 32 A8R8G8B8 texture needs 8192.
    const size_t largest = format.compressed ? size_t(GpuPixels::RowBytes(deviceFormat, int(width))) *
                                                   size_t(GpuPixels::RowCount(deviceFormat, int(height)))
                                             : size_t(width) * size_t(height) * size_t(unit);
    const std::vector<uint8_t> zeros(largest, 0);
    // Alignment 1 keeps GL from padding rows to 4 bytes, which would misread a 3-pixel R5G6B5 row
    // of 6 bytes.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t level = 0; level < levels; ++level) {
        // Each level halves and clamps at 1: a 64 x 16 base is 8 x 2 at level 3 and 1 x 1 at level
        // 6.
        const GLsizei w = GLsizei(std::max(width >> level, 1u)), h = GLsizei(std::max(height >> level, 1u));
        if (format.compressed) {
            const GLsizei bytes = GpuPixels::RowBytes(deviceFormat, w) * GpuPixels::RowCount(deviceFormat, h);
            gl.CompressedTexImage2D(GL_TEXTURE_2D, GLint(level), format.internalFormat, w, h, 0, bytes, zeros.data());
        } else {
            gl.TexImage2D(GL_TEXTURE_2D, GLint(level), GLint(format.internalFormat), w, h, 0, format.format,
                          format.type, zeros.data());
        }
    }
    // Any error from the calls above deletes the texture and returns 0, which every caller treats
    // as failure.
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// ---- Surfaces -------------------------------------------------------------------------------

GlSurface* GlSurface::Make(SharedGl shared, const GpuSurfaceDescription& description, bool lockable) {
    auto* surface = new GlSurface(nullptr, std::move(shared), description, lockable, 0, 0);
    if (!surface->Allocate()) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

GlSurface::GlSurface(GlTexture* owner, SharedGl shared, const GpuSurfaceDescription& description, bool lockable,
                     GLuint texture, int level)
    : DescribedSurface(owner, description), shared_(std::move(shared)), lockable_(lockable), texture_(texture),
      level_(level) {
    DescribeGlFormat(description.format, shared_->Facts().blocksInGl, &format_);
}

GlSurface::~GlSurface() {
    // A level shares its owning texture's name and leaves deleting it to that texture.
    if (!IsLevel() && texture_) shared_->Use().DeleteTextures(1, &texture_);
}

bool GlSurface::Allocate() {
    // A standalone surface in a GL pool gets its own one-level texture; a level uses the name it
    // was given.
    if (!IsLevel() && !InSystemMemory(description_.pool)) {
        texture_ = MakeGlTexture(shared_->Use(), format_, description_.width, description_.height, 1,
                                 description_.format);
        if (!texture_) return false;
    }
    // A shadow is made for system-memory surfaces, as their storage, and for mirrored levels,
    // whose CPU copy is kept equal to GL.
    if (InSystemMemory(description_.pool) || Mirrored()) {
        shadowMade_ = shadow_.Allocate(description_.format, int(description_.width), int(description_.height));
        return shadowMade_;
    }
    return true;
}

bool GlSurface::Mirrored() const {
    // A lockable texture level in a GL pool that is not a render target: its shadow is kept
    // current, so locking it needs no read-back.
    return IsLevel() && lockable_ && !InSystemMemory(description_.pool) && !(description_.usage & kGpuUsageRenderTarget);
}

// Null when the GL texture is the only current copy: a shadow made by an earlier lock is not
// handed out, as GL may have changed since.
const PixelBuffer* GlSurface::Shadow() { return shadowMade_ && (Mirrored() || !InGl()) ? &shadow_.Buffer() : nullptr; }

// Surfaces GL draws into are read into their shadow when locked.
GpuResult GlSurface::LockRect(GpuLockedRect* locked, const GpuRect* rectangle, uint32_t flags) {
    // Only one lock at a time; StepFails can force this call to fail.
    if (!locked || !lockable_ || locked_ || GpuCore::StepFails(Testing::GpuStep::LockRect)) return kGpuErrorInvalidCall;
    // Surfaces that had no shadow, such as GL render targets, get one on their first lock.
    if (!shadowMade_) {
        shadowMade_ = shadow_.Allocate(description_.format, int(description_.width), int(description_.height));
        if (!shadowMade_) return kGpuErrorOutOfMemory;
    }
    GpuRect area;
    if (!GpuRules::LockArea(shadow_.Buffer(), rectangle, locked, &area)) return kGpuErrorInvalidCall;
    // Non-mirrored GL surfaces read the locked area back first; a discard lock skips that since
    // the caller will overwrite the area.
    if (InGl() && !Mirrored() && !(flags & kGpuLockDiscard) && !Read(area, shadow_.Buffer(), {area.left, area.top}))
        return kGpuErrorInvalidCall;
    locked_ = true;
    lockedRect_ = area;
    lockFlags_ = flags;
    return kGpuOk;
}

GpuResult GlSurface::UnlockRect() {
    if (!locked_) return kGpuErrorInvalidCall;
    locked_ = false;
    // Writes the locked rectangle from the shadow back to the same place in GL, unless the lock
    // was read-only.
    if (InGl() && !(lockFlags_ & kGpuLockReadOnly))
        Upload(shadow_.Buffer(), lockedRect_, {lockedRect_.left, lockedRect_.top});
    return kGpuOk;
}

bool GlSurface::Read(const GpuRect& rectangle, const PixelBuffer& into, GpuPoint at) {
    if (!InGl()) {
        GpuPixels::CopyRect(shadow_.Buffer(), rectangle, into, at);
        return true;
    }
    // GL holds no device-format bytes for decoded formats, and block and depth formats are not
    // read back here; false tells the caller.
    if (format_.compressed || format_.decoded || format_.depth) return false;
    const GlFunctions& gl = shared_->Use();
    const int unit = BytesPerPixel(description_.format);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Row length in pixels lets GL write straight into the caller's buffer at its pitch: a
    // 2560-byte pitch with 4-byte pixels is 640.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, into.pitch / unit);
    uint8_t* start = into.pixels + ptrdiff_t(at.y) * into.pitch + ptrdiff_t(at.x) * unit;
    const GLsizei width = rectangle.right - rectangle.left, height = rectangle.bottom - rectangle.top;
    if (shared_->BindRead(*this)) {
        // Rows are read at rectangle.top unflipped, since surface row 0 is GL row 0.
        gl.ReadPixels(rectangle.left, rectangle.top, width, height, format_.format, format_.type, start);
    } else {
        // A format no framebuffer takes: its whole level, then the rectangle.
        PixelStore whole;
        // The fallback reads a full level into a temporary buffer for every read, whatever the
        // rectangle's size.
        if (!whole.Allocate(description_.format, int(description_.width), int(description_.height))) return false;
        gl.PixelStorei(GL_PACK_ROW_LENGTH, whole.Buffer().pitch / unit);
        gl.BindTexture(GL_TEXTURE_2D, texture_);
        gl.GetTexImage(GL_TEXTURE_2D, level_, format_.format, format_.type, whole.Buffer().pixels);
        GpuPixels::CopyRect(whole.Buffer(), rectangle, into, at);
    }
    // Row length goes back to 0 so later reads from GL use tight rows.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    return true;
}

void GlSurface::Write(const PixelBuffer& from, const GpuRect& rectangle, GpuPoint at) {
    // Shadow first, then GL, so both hold the same pixels; a surface with no shadow handed out
    // gets only the upload.
    if (const PixelBuffer* shadow = Shadow()) GpuPixels::CopyRect(from, rectangle, *shadow, at);
    if (InGl()) Upload(from, rectangle, at);
}

void GlSurface::Drawn(const GpuRect& rectangle) {
    // Called after GL draws into the surface; a mirrored surface reads the drawn area back so its
    // shadow matches GL.
    if (Mirrored()) Read(rectangle, shadow_.Buffer(), {rectangle.left, rectangle.top});
}

void GlSurface::Upload(const PixelBuffer& from, const GpuRect& rectangle, GpuPoint at) {
    const GlFunctions& gl = shared_->Use();
    gl.BindTexture(GL_TEXTURE_2D, texture_);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The area is clipped to the surface's right and bottom edges: a 10-wide area at x 60 on a
    // 64-wide surface uploads 4 columns.
    const GLsizei width = std::min(rectangle.right - rectangle.left, int32_t(description_.width) - at.x);
    const GLsizei height = std::min(rectangle.bottom - rectangle.top, int32_t(description_.height) - at.y);
    if (format_.compressed) {
        // Blocks are taken from the source rectangle widened to whole blocks, while the width and
        // height passed to GL stay in pixels.
        const std::vector<uint8_t> blocks = PackBlocks(from, rectangle);
        gl.CompressedTexSubImage2D(GL_TEXTURE_2D, level_, at.x, at.y, width, height, format_.internalFormat,
                                   GLsizei(blocks.size()), blocks.data());
    } else if (format_.decoded) {
        // Decoding writes 4 bytes per texel into a tight buffer, matching the RGBA8 texture and
        // BGRA upload described for decoded formats.
        std::vector<uint32_t> texels(size_t(width) * size_t(height));
        GpuPixels::DecodeRect(from, {rectangle.left, rectangle.top, rectangle.left + width, rectangle.top + height},
                              texels.data(), width * 4);
        gl.TexSubImage2D(GL_TEXTURE_2D, level_, at.x, at.y, width, height, format_.format, format_.type,
                         texels.data());
    } else {
        const int unit = BytesPerPixel(from.format);
        // Row length in pixels lets GL take rows straight from the source at its pitch; it is
        // reset to 0 after the upload.
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, from.pitch / unit);
        gl.TexSubImage2D(GL_TEXTURE_2D, level_, at.x, at.y, width, height, format_.format, format_.type,
                         from.pixels + ptrdiff_t(rectangle.top) * from.pitch + ptrdiff_t(rectangle.left) * unit);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
}

// ---- Textures ---------------------------------------------------------------------------

GlTexture::GlTexture(SharedGl shared) : shared_(std::move(shared)) { ++GpuCore::TheCounters().textures; }

GlTexture::~GlTexture() {
    // Levels are destroyed before the GL name is deleted, and they never delete it themselves.
    levels_.clear();
    if (name_) shared_->Use().DeleteTextures(1, &name_);
    --GpuCore::TheCounters().textures;
}

GlTexture* GlTexture::Make(SharedGl shared, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           GpuFormat format, GpuPool pool) {
    // A level count of zero, or one above the full chain, means the full chain.
    uint32_t chain = GpuCore::FullChainLevels(width, height);
    if (levels == 0 || levels > chain) levels = chain;
    auto* texture = new GlTexture(shared);
    if (!InSystemMemory(pool)) {
        GlFormat glFormat;
        // A system-memory texture gets no GL name, so its levels carry texture 0 and hold only
        // their shadows.
        DescribeGlFormat(format, shared->Facts().blocksInGl, &glFormat);
        texture->name_ = MakeGlTexture(shared->Use(), glFormat, width, height, levels, format);
        if (!texture->name_) {
            texture->Release();
            return nullptr;
        }
    }
    // Lockability depends only on pool and usage, so it is worked out once for every level.
    bool lockable = GpuRules::IsLevelLockable(pool, usage);
    for (uint32_t level = 0; level < levels; ++level) {
        GpuSurfaceDescription description = GpuRules::LevelDescription(width, height, level, usage, format, pool);
        auto surface = std::make_unique<GlSurface>(texture, shared, description, lockable, texture->name_, int(level));
        if (!surface->Allocate()) {
            // A failed level releases the whole texture, along with any levels already made and
            // its GL texture.
            texture->Release();
            return nullptr;
        }
        texture->levels_.push_back(std::move(surface));
    }
    return texture;
}

}  // namespace Platform::GpuGl
