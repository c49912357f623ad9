// Graphic handles: the handle type, the settings graphics are made with,
// and making graphics from files, soft images and other graphics. The
// textures, the staging cache, the transfer of pixels and the rebuilding
// after a device loss are the module's other files (VkGraphicTexture,
// VkGraphicStaging, VkGraphicTransfer, VkGraphicRestore).
#include "Library/Main/VkGraphicInternal.h"

#include <algorithm>
#include <string>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/VkSoftImage.h"

namespace Velkor {
namespace {

// The capacity the graphic handle type is registered with below.
constexpr int kMaxGraphics = 32768;

// State shared by every graphic call: the creation settings that each make call copies at its
// start, the count of live graphics, and the watch told of deletions.
struct GRAPHIC_STATE {
    // Zero-initialised apart from the alpha test and managed textures, so the transparent colour
    // starts in use, with colour depth, mip levels and maximum texture size all 0.
    GRAPHIC_CREATE_SETTINGS settings = DefaultGraphicCreateSettings();
    // The staging cache goes with the last graphic, before the device does.
    int liveGraphics = 0;
    // Called with each deleted graphic's handle while its texture set is still held; null turns it
    // off.
    GraphicDeletionWatch deletionWatch = nullptr;
};
GRAPHIC_STATE graphicState;

// ---- Creation from pictures ------------------------------------------------------------------

uint32_t TopLeftColour(PIXEL_IMAGE* picture) {
    // Only colour is read (alpha is not asked for), packed as 0xRRGGBB: red 255, green 128, blue 0
    // give 0xFF8000.
    int red = 0, green = 0, blue = 0;
    ReadPixel(picture, 0, 0, &red, &green, &blue, nullptr);
    return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

// Pictures made along the way (expanded, or with alpha from the transparent
// colour); freed when the graphic is made.
struct WORK_PICTURES {
    // Both start zeroed and are discarded by CreateGraphicFromImages whether or not the build
    // succeeds.
    PIXEL_IMAGE expanded, alphaMade;
};

// May overwrite settings.transparentColour, which is why it gets a copy. Each later step works on
// whichever picture the earlier step left: the original, the expanded copy, or the copy with made
// alpha.
int BuildGraphicFromImages(GRAPHIC_CREATE_SETTINGS& settings, int handle, PIXEL_IMAGE* picture,
                           PIXEL_IMAGE* alphaPicture, WORK_PICTURES& work) {
    if (!IsUsablePicture(picture) || (alphaPicture && !alphaPicture->pixels)) return -1;
    bool readsPixels = settings.transparentFromTopLeft || settings.alphaFromTransparentColour;
    // Pixels are read here only from a picture of format type 0; any other type is first copied
    // expanded into work.expanded.
    if (readsPixels && picture->format.formatType != 0) {
        if (MakeExpandedCopy(*picture, &work.expanded) != 0) return -1;
        picture = &work.expanded;
    }
    // Taken before the alpha is made, so the made alpha is cut by the top-left colour rather than
    // by the set one.
    if (settings.transparentFromTopLeft) settings.transparentColour = TopLeftColour(picture);
    // With the transparent colour turned off, no alpha is made from it even when asked.
    if (settings.alphaFromTransparentColour && !settings.transparentColourOff) {
        if (MakeAlphaFromTransparentColour(picture, settings.transparentColour, &work.alphaMade) != 0) {
            AddLogText("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
            return -1;
        }
        picture = &work.alphaMade;
    }
    ComputeUnusedMask(&picture->format);
    if (alphaPicture) ComputeUnusedMask(&alphaPicture->format);
    if (!AreGraphicsStarted()) return -1;
    // A separate alpha picture must match the colour picture exactly in width and height.
    if (alphaPicture && (alphaPicture->width != picture->width || alphaPicture->height != picture->height)) return -1;
    // An alpha channel is asked for when the picture has alpha bits or a separate alpha picture is
    // given.
    bool alphaChannel = picture->format.alphaWidth != 0 || alphaPicture;
    TEXTURE_FORMAT_REQUEST request = MakeFormatRequest(settings, alphaChannel, picture->width, picture->height,
                                                       picture->mipLevels, picture->format.formatType);
    if (SetUpTextures(settings, handle, request, picture->width, picture->height) != 0) return -1;
    // The last argument is 0 when the transparent colour is off and 1 otherwise.
    return TransferImageToGraphic(picture, alphaPicture, 0, 0, handle, settings.transparentColourOff ? 0 : 1);
}

// ---- The handle type -------------------------------------------------------------------------

int OnGraphicCreated(HANDLE_HEADER* header) {
    // -1 marks no movie, so the deletion below deletes a movie handle only when one was set.
    static_cast<GRAPHIC_RECORD*>(header)->movie = -1;
    // Counted so that the deletion of the last graphic can release the staging cache.
    ++graphicState.liveGraphics;
    return 0;
}

// Order matters: the watch hears of the graphic before its texture set is released, and the notice
// is set only after everything the graphic held is freed.
int OnGraphicDeleted(HANDLE_HEADER* header) {
    auto* graphic = static_cast<GRAPHIC_RECORD*>(header);
    if (graphic->movie != -1) DeleteHandle(graphic->movie);
    if (graphicState.deletionWatch) graphicState.deletionWatch(graphic->handle);
    ReleaseTextureSet(graphic->textureSet);
    graphic->textureSet = nullptr;
    for (void*& buffer : graphic->workBuffers) {
        FreeMemory(buffer);
        buffer = nullptr;
    }
    ReleaseRestoreSource(graphic->restoreSource);
    if (graphic->deleteNotice) *graphic->deleteNotice = 1;
    // The staging cache goes once the count falls back to zero, e.g. when the only remaining
    // graphic is deleted.
    if (--graphicState.liveGraphics == 0) ReleaseStagingCache();
    return 0;
}

// Stores and returns 0, so each setter below is one return line.
template <class Value>
int StoreSetting(Value& setting, Value value) {
    setting = value;
    return 0;
}

}  // namespace

// Resolves the path against the directory the file operations report; the missing-file log line
// shows this full path.
std::string FullPathOfFile(const char* path) {
    char directory[kDirectoryBufferSize] = {};
    FileAccessOps().QueryDirectory(directory);
    return FullPathOf(path, directory, false);
}

// ---- Settings --------------------------------------------------------------------------------

GRAPHIC_CREATE_SETTINGS DefaultGraphicCreateSettings() {
    GRAPHIC_CREATE_SETTINGS settings{};
    settings.alphaTestForTransparentColour = true;
    settings.managedTextures = true;
    return settings;
}

// The live settings, not a copy: changes reach every graphic made afterwards.
GRAPHIC_CREATE_SETTINGS& GraphicCreateSettings() { return graphicState.settings; }

int SetTransparentColour(int red, int green, int blue) {
    // Each component is clamped to 0-255 before packing, so (300, -5, 16) gives 255, 0, 16, that
    // is 0xFF0010.
    graphicState.settings.transparentColour =
        uint32_t(std::clamp(red, 0, 255)) << 16 | uint32_t(std::clamp(green, 0, 255)) << 8 |
        uint32_t(std::clamp(blue, 0, 255));
    return 0;
}

// Stored inverted: flag 0 sets transparentColourOff.
int SetUseTransparentColour(int flag) { return StoreSetting(graphicState.settings.transparentColourOff, flag == 0); }
int SetTransparentColourFromTopLeft(int flag) {
    return StoreSetting(graphicState.settings.transparentFromTopLeft, flag != 0);
}
int SetAlphaFromTransparentColour(int flag) {
    return StoreSetting(graphicState.settings.alphaFromTransparentColour, flag != 0);
}
int SetUseAlphaTest(int flag) { return StoreSetting(graphicState.settings.alphaTestForTransparentColour, flag != 0); }
int SetManagedTextures(int flag) { return StoreSetting(graphicState.settings.managedTextures, flag != 0); }
// Also inverted: flag 0 sets keepNoRestoreSource.
int SetKeepGraphicSource(int flag) { return StoreSetting(graphicState.settings.keepNoRestoreSource, flag == 0); }

int SetGraphicColourBits(int colourBits) {
    // Only 0, 16 and 32 are taken; any other value returns -1 unlogged and leaves the setting as
    // it was.
    if (colourBits != 0 && colourBits != 16 && colourBits != 32) return -1;
    return StoreSetting(graphicState.settings.colourDepth, colourBits);
}
int SetGraphicMipLevels(int levels) {
    // -1 and above are accepted; anything lower is refused.
    if (levels < -1) return -1;
    return StoreSetting(graphicState.settings.mipLevels, levels);
}
int SetMaxTextureSize(int size) {
    if (size < 0) return -1;
    return StoreSetting(graphicState.settings.maximumTextureSize, size);
}

// ---- The handle type -------------------------------------------------------------------------

int RegisterGraphicHandleType() {
    ListStagingOnNextFailure();
    // Records of GRAPHIC_RECORD size, up to kMaxGraphics of them, with the hooks above run on each
    // creation and deletion.
    return RegisterHandleType(kGraphicHandle, sizeof(GRAPHIC_RECORD), kMaxGraphics, OnGraphicCreated,
                              OnGraphicDeleted, "グラフィック");
}

void SetGraphicDeletionWatch(GraphicDeletionWatch watch) { graphicState.deletionWatch = watch; }

// ---- Making graphics -------------------------------------------------------------------------

int LoadGraphicFile(const char* path, int /*flag: the same graphic whatever its value*/) {
    if (!path) return -1;
    // Copied before the wait, so the settings in force at the call are the ones used.
    GRAPHIC_CREATE_SETTINGS settings = graphicState.settings;
    WaitWhileInactive();
    // The handle exists before loading; each failure path after this point deletes it.
    int handle = AllocateHandle(kGraphicHandle, -1);
    if (handle == -1) return -1;
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    PIXEL_IMAGE picture{}, alpha{};
    // -1 is failure; 0 means the alpha picture was filled and is passed on, while any other result
    // makes the graphic without it.
    int loaded = LoadPixelImageWithAlpha(params, path, nullptr, 0, 0, nullptr, 0, 0, &picture, &alpha, 0);
    if (loaded == -1) {
        // A file that opens but is no picture would be a movie; movies are
        // not played here.
        STREAM_HANDLE stream = params.fileAccess.OpenStream(path, 0, 1, 0);
        // Tells a file that opens but holds no picture from one that cannot be opened; each case
        // gets its own log line.
        if (stream) {
            params.fileAccess.CloseStream(stream);
            AddLogTextFormatted("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
        } else {
            AddLogFormatted("画像ファイル %s がありません", FullPathOfFile(path).c_str());
        }
        DeleteHandle(handle);
        return -1;
    }
    // On failure CreateGraphicFromImages has already deleted the handle, so it is not deleted
    // again here.
    int result = CreateGraphicFromImages(settings, handle, &picture, loaded == 0 ? &alpha : nullptr, 0);
    if (result == 0) {
        RESTORE_REQUEST request;
        request.filePath = path;
        // The file path is kept as the restore source, only when the graphic was made.
        KeepRestoreSource(handle, request);
    }
    // Both pictures are discarded on success and on failure alike.
    DiscardImage(&picture);
    DiscardImage(&alpha);
    return result == 0 ? handle : -1;
}

GRAPHIC_RECORD* FindGraphicForCall(const char* operation, int graphic, HandleUse use) {
    GRAPHIC_RECORD* record = FindGraphic(graphic, use);
    // A bad handle is logged quietly under the calling operation's name.
    if (!record) LogRefusalQuietly(operation, "%d is not a graphic handle", graphic);
    return record;
}

int MakeGraphicFromSoftImage(int softImage) {
    if (!FindSoftImagePixels(softImage))
        return LogRefusalQuietly("MakeGraphicFromSoftImage", "%d is not a soft image handle", softImage);
    GRAPHIC_CREATE_SETTINGS settings = graphicState.settings;
    WaitWhileInactive();
    // Looked up again after the wait; a handle is allocated only when the soft image is still
    // found.
    PIXEL_IMAGE* picture = FindSoftImagePixels(softImage);
    int handle = picture ? AllocateHandle(kGraphicHandle, -1) : -1;
    if (handle == -1 || CreateGraphicFromImages(settings, handle, picture, nullptr, 0) != 0) return -1;
    RESTORE_REQUEST request;
    // The restore source is the soft image's picture pointer.
    request.picture = picture;
    KeepRestoreSource(handle, request);
    return handle;
}

int CreateGraphicFromImages(const GRAPHIC_CREATE_SETTINGS& settings, int graphic, PIXEL_IMAGE* picture,
                            PIXEL_IMAGE* alphaPicture, int /*async: loads run on the caller's thread*/) {
    // Copied so that the top-left colour found while building never reaches the caller's settings.
    GRAPHIC_CREATE_SETTINGS options = settings;
    WORK_PICTURES work{};
    int result = BuildGraphicFromImages(options, graphic, picture, alphaPicture, work);
    DiscardImage(&work.expanded);
    DiscardImage(&work.alphaMade);
    // The handle is deleted on failure, so callers must not delete it again.
    if (result != 0) DeleteHandle(graphic);
    return result;
}

int MakeEmptyGraphic(const GRAPHIC_CREATE_SETTINGS& settings, int width, int height) {
    WaitWhileInactive();
    int handle = AllocateHandle(kGraphicHandle, -1);
    if (handle == -1) return -1;
    // No restore source is kept for an empty graphic; a bad size, graphics not started, or a
    // failed texture setup each delete the new handle.
    if (!IsUsableSize(width, height) || !AreGraphicsStarted() ||
        SetUpTextures(settings, handle, MakeFormatRequest(settings, settings.alphaChannel, width, height, 0, 0), width,
                      height) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int DeriveGraphic(int sourceX, int sourceY, int width, int height, int sourceGraphic) {
    GRAPHIC_RECORD* source = FindGraphicForCall("DeriveGraphic", sourceGraphic);
    if (!source) return -1;
    if (sourceX < 0 || sourceY < 0 || sourceX >= source->width || sourceY >= source->height)
        return LogRefusalQuietly("DeriveGraphic", "corner %d, %d lies outside graphic %d of %d x %d", sourceX, sourceY,
                                 sourceGraphic, source->width, source->height);
    // A source with no texture set gives -1 without a log line.
    int handle = source->textureSet ? AllocateHandle(kGraphicHandle, -1) : -1;
    if (handle == -1) return -1;
    source = FindGraphic(sourceGraphic);
    GRAPHIC_RECORD* graphic = FindGraphic(handle);
    graphic->textureSet = source->textureSet;
    // The texture set is shared; the reference taken here is released through ReleaseTextureSet
    // when either graphic is deleted.
    ++graphic->textureSet->referenceCount;
    // Offsets add up through chains: a source at x 10 derived from at sourceX 5 places the new
    // graphic at x 15.
    graphic->x = source->x + sourceX;
    graphic->y = source->y + sourceY;
    graphic->restoreX = source->restoreX + sourceX;
    graphic->restoreY = source->restoreY + sourceY;
    // E.g. a source 100 wide, sourceX 80 and width 50 give width 20.
    graphic->width = std::min(width, source->width - sourceX);
    graphic->height = std::min(height, source->height - sourceY);
    RESTORE_REQUEST request;
    request.sourceGraphic = sourceGraphic;
    KeepRestoreSource(handle, request);
    if (BuildDrawPieces(handle) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int SetGraphicDeleteNotice(int graphic, int* notice) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!record) return -1;
    record->deleteNotice = notice;
    // The notice reads 0 from now until the graphic is deleted, when it becomes 1; null stops
    // notices.
    if (notice) *notice = 0;
    return 0;
}

int QueryGraphicSize(int graphic, int* width, int* height) {
    int foundWidth, foundHeight;
    // The back and front buffers report the screen size; any other handle must be a graphic, still
    // loading or not.
    if (graphic == kBackBuffer || graphic == kFrontBuffer) {
        foundWidth = QueryScreenSettings().width;
        foundHeight = QueryScreenSettings().height;
    } else {
        GRAPHIC_RECORD* record = FindGraphicForCall("QueryGraphicSize", graphic, HandleUse::EvenWhileLoading);
        if (!record) return -1;
        foundWidth = record->width;
        foundHeight = record->height;
    }
    // Either out pointer may be null.
    if (width) *width = foundWidth;
    if (height) *height = foundHeight;
    return 0;
}

int DeleteGraphic(int graphic) {
    // Checked even while loading, so a graphic can be deleted before its load ends.
    if (!FindGraphicForCall("DeleteGraphic", graphic, HandleUse::EvenWhileLoading)) return -1;
    return DeleteHandle(graphic);
}

}  // namespace Velkor
