// Rebuilding graphics after the device was made again: the sources kept for
// it (a file path, a file image or a copied picture), the textures released
// and made again, and the pixels put back in.
#include "Library/Main/VkGraphicInternal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

// ---- Restore sources -------------------------------------------------------------------------

size_t AlignedSize(size_t bytes) { return (bytes + 15) & ~size_t(15); }

// One zeroed allocation holds the header, padded to a multiple of 16 bytes, and then dataBytes of
// payload. When it fails, the given line goes to the log and null is returned.
RESTORE_SOURCE* AllocateRestoreSource(size_t dataBytes, const char* failureLine) {
    size_t headerBytes = AlignedSize(sizeof(RESTORE_SOURCE));
    auto* source =
        static_cast<RESTORE_SOURCE*>(AllocateZeroedMemory(headerBytes + dataBytes, kGraphicSourceName, __LINE__));
    if (!source) {
        AddLogText(failureLine);
        return nullptr;
    }
    // block is the start of that single allocation, so ReleaseRestoreSource frees the header and
    // every copied byte with one call.
    source->block = source;
    return source;
}

// The payload begins right after the header rounded up to 16 bytes, which is the same offset
// AllocateRestoreSource reserved room after.
uint8_t* RestoreData(RESTORE_SOURCE* source) {
    return reinterpret_cast<uint8_t*>(source) + AlignedSize(sizeof(RESTORE_SOURCE));
}

// The path is made full now, against the current directory at the time it is kept, and copied with
// its terminating zero (size + 1).
RESTORE_SOURCE* KeepFilePath(const char* path) {
    std::string full = FullPathOfFile(path);
    RESTORE_SOURCE* source = AllocateRestoreSource(
        full.size() + 1, "転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
    if (!source) return nullptr;
    source->filePath = reinterpret_cast<char*>(RestoreData(source));
    memcpy(source->filePath, full.c_str(), full.size() + 1);
    return source;
}

RESTORE_SOURCE* KeepFileImages(const RESTORE_REQUEST& request) {
    // Layout: the file image padded to 16 bytes, then the alpha image. For example, a 1000-byte
    // file image puts the alpha copy at payload offset 1008.
    RESTORE_SOURCE* source =
        AllocateRestoreSource(AlignedSize(request.fileImageSize) + request.alphaFileImageSize,
                              "転送する画像データを保存するメモリ領域の確保に失敗しました\n");
    if (!source) return nullptr;
    uint8_t* data = RestoreData(source);
    memcpy(data, request.fileImage, request.fileImageSize);
    source->fileImage = data;
    source->fileImageSize = request.fileImageSize;
    if (request.alphaFileImage) {
        uint8_t* alpha = data + AlignedSize(request.fileImageSize);
        memcpy(alpha, request.alphaFileImage, request.alphaFileImageSize);
        source->alphaFileImage = alpha;
        source->alphaFileImageSize = request.alphaFileImageSize;
    }
    return source;
}

// A null picture or a negative data size counts as 0 bytes, so the size sums in KeepPictures never
// go below zero.
int64_t PixelBytes(const PIXEL_IMAGE* picture) { return picture ? std::max<int64_t>(ImageDataSize(*picture), 0) : 0; }

// A picture record and its pixels copied to `at`; gives the bytes taken.
size_t CopyPicture(const PIXEL_IMAGE& picture, uint8_t* at, PIXEL_IMAGE** kept) {
    // The record copy sits at `at`, and its pixels follow it at the record's 16-aligned size.
    auto* record = reinterpret_cast<PIXEL_IMAGE*>(at);
    size_t recordBytes = AlignedSize(sizeof(PIXEL_IMAGE));
    size_t pixelBytes = size_t(PixelBytes(&picture));
    *record = picture;
    // The kept record points at its own copied pixels, so it no longer depends on the caller's
    // memory.
    record->pixels = at + recordBytes;
    memcpy(record->pixels, picture.pixels, pixelBytes);
    *kept = record;
    // The aligned total is returned so that a following picture also starts on a 16-byte boundary.
    return recordBytes + AlignedSize(pixelBytes);
}

RESTORE_SOURCE* KeepPictures(const RESTORE_REQUEST& request) {
    size_t recordBytes = AlignedSize(sizeof(PIXEL_IMAGE));
    // The size has to match what CopyPicture takes: for each picture, an aligned record plus its
    // aligned pixels.
    size_t bytes = recordBytes + AlignedSize(size_t(PixelBytes(request.picture)));
    if (request.alphaPicture) bytes += recordBytes + AlignedSize(size_t(PixelBytes(request.alphaPicture)));
    RESTORE_SOURCE* source =
        AllocateRestoreSource(bytes, "転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
    if (!source) return nullptr;
    uint8_t* at = RestoreData(source);
    // Advancing `at` by the bytes taken places the alpha picture directly after the main one.
    at += CopyPicture(*request.picture, at, &source->picture);
    if (request.alphaPicture) CopyPicture(*request.alphaPicture, at, &source->alphaPicture);
    return source;
}

// A new source, the graphic its only user; -1 when none could be made.
int AdoptRestoreSource(GRAPHIC_RECORD& record, RESTORE_SOURCE* source, int mirror) {
    // A null source means allocation failed or there was nothing usable to keep. The count starts
    // at 1, and KeepRestoreSource raises it for every graphic that shares the source.
    if (!source) return -1;
    source->mirror = mirror;
    source->referenceCount = 1;
    record.restoreSource = source;
    return 0;
}

// ---- Rebuilding ------------------------------------------------------------------------------

// The pictures decoded for the graphic before, reused by the next graphic
// from the same file or file image.
struct DECODED_SOURCE {
    // held: the fields describe a decode attempt. loaded: that attempt gave a picture. hasAlpha:
    // it also gave an alpha picture.
    bool held;
    bool loaded;
    std::string path;
    const void* fileImage;
    uint32_t fileImageSize;
    int mirror;
    PIXEL_IMAGE picture, alphaPicture;
    bool hasAlpha;
};

// Zeroing clears held, so the next graphic decodes afresh.
void DiscardDecoded(DECODED_SOURCE& decoded) {
    DiscardImage(&decoded.picture);
    DiscardImage(&decoded.alphaPicture);
    decoded = {};
}

bool DecodesAgain(const DECODED_SOURCE& decoded, const RESTORE_SOURCE& source) {
    // A decode is reused only when the mirror matches and the key matches. For a path, the key is
    // the path string. For a file image, it is the kept bytes' address and size, which match when
    // graphics share one source through sourceGraphic.
    if (!decoded.held || decoded.mirror != source.mirror) return true;
    if (source.filePath) return decoded.path != source.filePath;
    return decoded.fileImage != source.fileImage || decoded.fileImageSize != source.fileImageSize;
}

void Decode(DECODED_SOURCE& decoded, const RESTORE_SOURCE& source) {
    // The key is recorded before loading, so a failed decode is remembered too. The next graphic
    // with the same source then logs the failure without trying again.
    DiscardDecoded(decoded);
    decoded.held = true;
    decoded.path = source.filePath ? source.filePath : "";
    decoded.fileImage = source.fileImage;
    decoded.fileImageSize = source.fileImageSize;
    decoded.mirror = source.mirror;
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    int result = LoadPixelImageWithAlpha(params, source.filePath, source.fileImage, source.fileImageSize,
                                         source.filePath ? 0 : 1, source.alphaFileImage, source.alphaFileImageSize,
                                         source.filePath ? 0 : 1, &decoded.picture, &decoded.alphaPicture,
                                         source.mirror);
    // A result of -1 is a failure. A result of 0 gave an alpha picture as well; any other result
    // gave the picture without alpha.
    decoded.loaded = result != -1;
    decoded.hasAlpha = result == 0;
}

void RestoreGraphic(int handle, DECODED_SOURCE& decoded) {
    GRAPHIC_RECORD* graphic = FindGraphic(handle);
    // Graphics with no source or no texture set are left as they are.
    if (!graphic || !graphic->restoreSource || !graphic->textureSet) return;
    const RESTORE_SOURCE& source = *graphic->restoreSource;
    PIXEL_IMAGE* picture = source.picture;
    PIXEL_IMAGE* alpha = source.alphaPicture;
    // A kept picture goes straight in; otherwise the file or file image is decoded, or the
    // previous decode is reused.
    if (!picture) {
        if (DecodesAgain(decoded, source)) Decode(decoded, source);
        if (!decoded.loaded) {
            if (source.filePath)
                AddLogFormatted("ファイル:%s がロードできませんでした", source.filePath);
            else
                AddLogText("メモリからの画像データのローができませんでした\n");
            return;
        }
        picture = &decoded.picture;
        alpha = decoded.hasAlpha ? &decoded.alphaPicture : nullptr;
    }
    // restoreX, restoreY and the set's transparentTest put the pixels at the same offset and under
    // the same test as when they first went in.
    TransferImageToGraphic(picture, alpha, graphic->restoreX, graphic->restoreY, handle,
                           graphic->textureSet->transparentTest);
}

}  // namespace

// ---- Restore sources -------------------------------------------------------------------------

void ReleaseRestoreSource(RESTORE_SOURCE*& source) {
    // Only the last user frees the block. The caller's pointer is nulled in every case, so it
    // never dangles.
    if (source && --source->referenceCount == 0) FreeMemory(source->block);
    source = nullptr;
}

int KeepRestoreSource(int graphic, const RESTORE_REQUEST& request) {
    // With the setting on, nothing is released or kept, and the graphic's existing source stays.
    if (GraphicCreateSettings().keepNoRestoreSource) return 0;
    GRAPHIC_RECORD* record = FindGraphic(graphic, HandleUse::EvenWhileLoading);
    if (!record) return -1;
    // The old source is let go first, so a failure below leaves the graphic with no source rather
    // than the old one.
    ReleaseRestoreSource(record->restoreSource);
    RESTORE_SOURCE* source = nullptr;
    // A shared source keeps its own mirror; request.mirror applies only to new sources.
    if (request.sourceGraphic != -1) {
        GRAPHIC_RECORD* from = FindGraphic(request.sourceGraphic, HandleUse::EvenWhileLoading);
        source = from ? from->restoreSource : nullptr;
        if (source) ++source->referenceCount;
        record->restoreSource = source;
        return source ? 0 : -1;
    }
    // Precedence is file path, then file image, then a usable picture. Anything else leaves source
    // null and gives -1.
    if (request.filePath)
        source = KeepFilePath(request.filePath);
    else if (request.fileImage)
        source = KeepFileImages(request);
    else if (IsUsablePicture(request.picture))
        source = KeepPictures(request);
    return AdoptRestoreSource(*record, source, request.mirror);
}

// keepNoRestoreSource is not consulted here, and the copy is kept unmirrored.
int KeepOwnPixels(int graphic, const PIXEL_IMAGE& picture) {
    GRAPHIC_RECORD* record = FindGraphic(graphic, HandleUse::EvenWhileLoading);
    if (!record || !IsUsablePicture(&picture)) return -1;
    ReleaseRestoreSource(record->restoreSource);
    RESTORE_REQUEST request;
    request.picture = &picture;
    return AdoptRestoreSource(*record, KeepPictures(request), 0);
}

// ---- Rebuilding ------------------------------------------------------------------------------

int ReleaseAllGraphicTextures() {
    // The staging entries go before the textures they fill.
    ReleaseStagingCache();
    for (int handle = NextHandleInSlotOrder(kGraphicHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kGraphicHandle, handle)) {
        GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
        // A device that still works gives what was drawn since the last copy.
        if (graphic && graphic->origin == GraphicOrigin::Drawable) KeepDrawableContents(handle);
        if (graphic) ReleaseSetTextures(graphic->textureSet);
    }
    return 0;
}

// Only the textures are made again; they must exist before RestoreAllGraphics puts pixels back in.
int RecreateAllGraphicTextures() {
    for (int handle = NextHandleInSlotOrder(kGraphicHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kGraphicHandle, handle)) {
        GRAPHIC_RECORD* graphic = FindGraphic(handle, HandleUse::EvenWhileLoading);
        if (graphic && graphic->textureSet) CreateTextureSetTextures(graphic->textureSet);
    }
    return 0;
}

int RestoreAllGraphics() {
    AddLogText("グラフィックを復帰します\n");
    // One decode cache lives across the whole walk, so graphics next to each other in slot order
    // that share a file or file image are decoded once.
    DECODED_SOURCE decoded{};
    for (int handle = NextHandleInSlotOrder(kGraphicHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kGraphicHandle, handle))
        RestoreGraphic(handle, decoded);
    DiscardDecoded(decoded);
    AddLogText("グラフィックの復帰が完了しました\n");
    return 0;
}

}  // namespace Velkor
