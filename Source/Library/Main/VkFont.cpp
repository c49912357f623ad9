// Font handles. A font is one platform font at one size and style, made a
// little taller when its face has leading, with a glyph cache of its own
// (VkFontCache); the default font follows the default-font settings.
#include "Library/Main/VkFont.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

using Platform::GlyphFormat;

// The face taken when no face is named; DefaultFaceName gives the same name in UTF-8 when program
// texts are UTF-8.
constexpr char kDefaultFaceName[] = "ＭＳ ゴシック";
// Upper limit on font handles passed to RegisterHandleType.
constexpr int kMostFontHandles = 40;

// What -1 takes for each parameter (the character set: the library's).
constexpr int kDefaultSize = 16, kDefaultThickness = 6, kDefaultEdgeSize = 1;
constexpr int kCharacterSets = 5;  // 0 default, 1 Shift-JIS, 2 Hangul, 3 Big5, 4 GB2312
// A thickness is a tenth of the platform's weight.
constexpr int kWeightPerThickness = 100, kMostThickness = 10;

// Settings of the default font; -1 (or an empty face) takes the default.
struct DEFAULT_FONT_SETTINGS {
    // An empty face name means the default face.
    char faceName[kFontFaceNameSize] = {};
    int size = -1, thickness = -1, fontType = -1, characterSetIndex = -1, edgeSize = -1, italic = -1;
    // Spacing is copied to the default font on creation, not resolved with the other parameters.
    int spacing = 0;
};

struct FONT_SYSTEM {
    bool started = false;
    // The default font's handle. WatchHandleDeletion sets it to -1 when the handle is deleted,
    // which makes EnsureDefaultFont make a new one.
    int defaultFont = -1;  // watched: -1 once the font is deleted
    DEFAULT_FONT_SETTINGS settings;
};
FONT_SYSTEM fontSystem;

// ---- Parameters -----------------------------------------------------------------------------------

constexpr int SupersamplingOf(int type) {
    // The 8-bit flag wins when both supersampling flags are set.
    return type & kFontSupersample8Bit ? 8 : type & kFontSupersample4Bit ? 4 : 1;
}

// The character set indexes of the table in the header.
constexpr int kShiftJisIndex = 1, kHangulIndex = 2, kBig5Index = 3, kGb2312Index = 4;

// Japanese, and any set not listed, maps to the Shift-JIS index.
int LibraryCharacterSetIndex() {
    switch (QueryCharacterSet()) {
        case CharacterSet::SimplifiedChinese: return kGb2312Index;
        case CharacterSet::Korean: return kHangulIndex;
        case CharacterSet::TraditionalChinese: return kBig5Index;
        case CharacterSet::Japanese: break;
    }
    return kShiftJisIndex;
}

Platform::FontCharset PlatformCharset(int characterSetIndex) {
    constexpr Platform::FontCharset kCharsets[] = {
        Platform::FontCharset::Default, Platform::FontCharset::ShiftJis, Platform::FontCharset::Hangul,
        Platform::FontCharset::ChineseBig5, Platform::FontCharset::Gb2312};
    // The index must be 0 to 4; ResolveParameters brings out-of-table indexes back to 0.
    return kCharsets[characterSetIndex];
}

// A face name too long for the field is dropped, leaving the default face. Any negative edgeSize
// becomes 1, not only -1.
FONT_PARAMETERS ResolveParameters(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                                  int edgeSize, int italic) {
    FONT_PARAMETERS parameters{};
    if (faceName && strlen(faceName) < sizeof parameters.faceName) strcpy(parameters.faceName, faceName);
    parameters.size = size == -1 ? kDefaultSize : size;
    parameters.thickness = thickness == -1 ? kDefaultThickness : thickness;
    parameters.fontType = fontType == -1 ? FontType::Plain : fontType;
    parameters.characterSetIndex = characterSetIndex == -1 ? LibraryCharacterSetIndex() : characterSetIndex;
    // An index outside the table has no character set of its own.
    if (parameters.characterSetIndex < 0 || parameters.characterSetIndex >= kCharacterSets)
        parameters.characterSetIndex = 0;
    parameters.edgeSize = edgeSize < 0 ? kDefaultEdgeSize : edgeSize;
    parameters.italic = italic == -1 ? 0 : italic;
    // Example: edgeSize 3 with fontType Plain adds kFontEdgeBit; edgeSize 0 or 1 leaves the type
    // as given.
    if (parameters.edgeSize > kDefaultEdgeSize) parameters.fontType |= kFontEdgeBit;
    return parameters;
}

// Compares resolved parameters, used to tell whether the default font still matches its settings.
bool SameParameters(const FONT_PARAMETERS& a, const FONT_PARAMETERS& b) {
    return strcmp(a.faceName, b.faceName) == 0 && a.size == b.size && a.thickness == b.thickness &&
           a.fontType == b.fontType && a.characterSetIndex == b.characterSetIndex && a.edgeSize == b.edgeSize &&
           a.italic == b.italic;
}

struct FAMILY_SEARCH {
    const char* name;
    bool found;
};

// The callback returns false on the first exact name match, and found holds the result of the last
// family compared.
bool IsInstalledFamily(const char* faceName, int characterSetIndex) {
    FAMILY_SEARCH search{faceName, false};
    Platform::EnumerateFontFamilies(
        PlatformCharset(characterSetIndex),
        [](const char* family, void* context) {
            auto* wanted = static_cast<FAMILY_SEARCH*>(context);
            wanted->found = strcmp(family, wanted->name) == 0;
            return !wanted->found;
        },
        &search);
    return search.found;
}

// The character set a font is made with: a named face the set has no face
// of falls back to the default set.
int CharacterSetForFace(const FONT_PARAMETERS& parameters, int givenIndex) {
    // An explicit set, or no face at all, is kept; only a -1 set with a named face is checked
    // against installed families.
    if (givenIndex != -1 || parameters.faceName[0] == '\0') return parameters.characterSetIndex;
    return IsInstalledFamily(parameters.faceName, parameters.characterSetIndex) ? parameters.characterSetIndex : 0;
}

// ---- Platform fonts ---------------------------------------------------------------------------------

Platform::Font* CreatePlatformFont(const char* faceName, int height, const FONT_PARAMETERS& parameters,
                                   int characterSetIndex) {
    Platform::FontRequest request;
    request.height = height;
    // Thickness is clamped to 0 to 10 and scaled, e.g. the default 6 asks for weight 600.
    request.weight = std::clamp(parameters.thickness, 0, kMostThickness) * kWeightPerThickness;
    request.italic = parameters.italic != 0;
    request.charset = PlatformCharset(characterSetIndex);
    request.quality = Platform::FontQuality::NonAntialiased;
    request.pitch = Platform::FontPitch::Fixed;
    request.faceName = faceName;
    return Platform::CreateFont(request);
}

// The default face's name in the encoding of program texts, which face
// names are read in.
const char* DefaultFaceName() { return IsUtf8Text() ? reinterpret_cast<const char*>(u8"ＭＳ ゴシック") : kDefaultFaceName; }

// A named face in its character set, the default set, then Shift-JIS; the
// default face in the font's set, the default set, then no face at all.
Platform::Font* CreateFontWithRetries(const FONT_PARAMETERS& parameters, int characterSetIndex, int height) {
    // For a named face, the given set, then 0, then Shift-JIS is tried. Null after all three, with
    // a log line.
    const char* face = parameters.faceName;
    if (face[0] != '\0') {
        for (int index : {characterSetIndex, 0, kShiftJisIndex})
            if (Platform::Font* font = CreatePlatformFont(face, height, parameters, index)) return font;
        AddLogText("指定のフォントの作成に失敗しました\n");
        return nullptr;
    }
    if (Platform::Font* font = CreatePlatformFont(DefaultFaceName(), height, parameters, characterSetIndex)) return font;
    if (Platform::Font* font = CreatePlatformFont(DefaultFaceName(), height, parameters, 0)) return font;
    // Last resort: no face name, default set.
    if (Platform::Font* font = CreatePlatformFont(nullptr, height, parameters, 0)) return font;
    AddLogText("フォントの作成に失敗しました\n");
    return nullptr;
}

// A memory context holding the font; null when it cannot be made.

struct MADE_FONT {
    Platform::Font* font;
    Platform::TextMetrics metrics;
    bool outlineAvailable;
};

// On failure the font is not deleted here; the caller deletes it. Outlines count as available when
// a bitmap outline of a space can be queried.
bool ProbeFont(Platform::Font* font, MADE_FONT* made) {
    Platform::DrawingContext* context = ContextWithFont(font);
    if (!context || !Platform::GetTextMetrics(context, &made->metrics)) {
        Platform::DeleteMemoryContext(context);
        AddLogText("ＤＣの取得に失敗しました\n");
        return false;
    }
    Platform::GlyphMetrics metrics;
    made->outlineAvailable = Platform::GetGlyphOutline(context, kSpace, GlyphFormat::Bitmap, &metrics, 0, nullptr,
                                                       &Platform::kIdentityGlyphMatrix) != Platform::kGlyphOutlineError;
    Platform::DeleteMemoryContext(context);
    made->font = font;
    return true;
}

// The font at the requested height, made once more a little taller when
// the face has leading, so that the characters themselves get the height.
bool MakePlatformFont(FONT_RECORD& record, int characterSetIndex, int height, MADE_FONT* made) {
    Platform::Font* font = CreateFontWithRetries(record.request, characterSetIndex, height);
    if (!font) return false;
    if (!ProbeFont(font, made)) {
        Platform::DeleteFont(font);
        return false;
    }
    record.extraHeight = 0;
    Platform::TextMetrics first = made->metrics;
    int leading = first.internalLeading + first.externalLeading;
    // Leading of the whole height or more leaves nothing to correct.
    if (leading < 1 || leading >= first.height) return true;
    // Example: height 16 whose metrics show height 16 and leading 4: 16 / (1 − 4/16) = 21.33, so
    // extra 5 and the font is remade at 21.
    float corrected = float(height) / (1.0f - float(leading) / float(first.height));
    int extra = int(corrected) - height;
    Platform::DeleteFont(font);
    font = CreateFontWithRetries(record.request, characterSetIndex, height + extra);
    if (!font) return false;
    if (!ProbeFont(font, made)) {
        Platform::DeleteFont(font);
        return false;
    }
    // Example: remade height 21 against first height 16 at supersampling 1 gives extraHeight 5; at
    // supersampling 4 the difference is divided by 4.
    record.extraHeight = (made->metrics.height - first.height) / record.supersampling;
    return true;
}

// ---- Creation ---------------------------------------------------------------------------------------------

// The font's type as glyphs are rendered: a type without bitmaps sizes as
// plain, and without outlines antialiased types fall back to their plain
// forms before the cache takes a format for them.
int RenderingTypeOf(int fontType, bool outlineAvailable) {
    // Unknown types render as Plain.
    if (!IsKnownFontType(fontType)) return FontType::Plain;
    if (outlineAvailable) return fontType;
    return fontType & kFontEdgeBit;
}

// Beyond the platform's largest height it is refused like any other height
// too large.
int ScaledHeight(int size, int supersampling) {
    // The product is taken in 64 bits so a huge size cannot overflow int. It is clamped to one
    // past the platform's limit either way, so the platform still refuses it.
    int64_t height = int64_t(size) * supersampling;
    return int(std::clamp<int64_t>(height, -Platform::kFontHeightMax - 1, Platform::kFontHeightMax + 1));
}

// First pass assumes outlines exist to pick the supersampling. The rendering type is then reset
// from what the probe found.
int BuildFont(int handle, const FONT_PARAMETERS& request, int characterSetIndex) {
    auto* record = FindValidRecord<FONT_RECORD>(handle, kFontHandle);
    if (!record) return -1;
    record->request = request;
    record->characterSetIndex = characterSetIndex;
    record->renderingType = RenderingTypeOf(request.fontType, true);
    record->supersampling = SupersamplingOf(record->renderingType);
    MADE_FONT made{};
    if (!MakePlatformFont(*record, characterSetIndex, ScaledHeight(request.size, record->supersampling), &made))
        return -1;
    if (!made.outlineAvailable && record->supersampling > 1) {
        // Glyphs drawn as text are not reduced: the font is wanted at its size.
        Platform::DeleteFont(made.font);
        record->supersampling = 1;
        if (!MakePlatformFont(*record, characterSetIndex, request.size, &made)) return -1;
    }
    record->font = made.font;
    record->outlineUnavailable = !made.outlineAvailable;
    record->renderingType = RenderingTypeOf(request.fontType, made.outlineAvailable);
    record->edgeSize = HasEdge(*record) ? request.edgeSize : 0;
    // The glyph texture cache is used only with hardware drawing; its depth is 32 for antialiased
    // types and 16 otherwise.
    record->textureCache = IsHardwareDrawing() ? 1 : 0;
    record->textureDepth = record->textureCache && IsAntialiased(*record) ? 32 : 16;
    if (CreateGlyphCache(*record, made.metrics) == -1) return -1;
    record->deletionFlag = nullptr;
    return 0;
}

// On a failed build the handle is deleted, so no half-made font stays allocated.
int CreateFontFromParameters(const FONT_PARAMETERS& request, int characterSetIndex, int wantedHandle) {
    WaitWhileInactive();
    int handle = AllocateHandle(kFontHandle, wantedHandle);
    if (handle == -1) return -1;
    if (BuildFont(handle, request, characterSetIndex) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int PrepareNewFontRecord(HANDLE_HEADER* header) {
    auto* record = static_cast<FONT_RECORD*>(header);
    // Both cache graphics start as none before any glyph cache is built.
    record->cacheGraphic = record->edgeGraphic = -1;
    return 0;
}

// Sets the watcher's flag to 1 after the platform font and glyph cache are released.
int ReleaseFontRecord(HANDLE_HEADER* header) {
    auto* record = static_cast<FONT_RECORD*>(header);
    Platform::DeleteFont(record->font);
    ReleaseGlyphCache(*record);
    if (record->deletionFlag) *record->deletionFlag = 1;
    return 0;
}

// ---- The default font ---------------------------------------------------------------------------------------

FONT_PARAMETERS DefaultFontParameters() {
    const DEFAULT_FONT_SETTINGS& s = fontSystem.settings;
    return ResolveParameters(s.faceName, s.size, s.thickness, s.fontType, s.characterSetIndex, s.edgeSize, s.italic);
}

// A font from the parameters the default font had, or from the settings.
void MakeDefaultFont(const FONT_PARAMETERS& parameters, int characterSetIndex) {
    // The handle is stored even when it is -1; the watch keeps defaultFont in step if the font is
    // deleted later.
    int handle = CreateFontFromParameters(parameters, characterSetIndex, -1);
    fontSystem.defaultFont = handle;
    if (handle == -1) return;
    WatchHandleDeletion(handle, &fontSystem.defaultFont);
    FindValidRecord<FONT_RECORD>(handle, kFontHandle)->spacing = fontSystem.settings.spacing;
}

void MakeDefaultFontFromSettings() {
    FONT_PARAMETERS parameters = DefaultFontParameters();
    MakeDefaultFont(parameters, CharacterSetForFace(parameters, fontSystem.settings.characterSetIndex));
}

// Made again under the same value; whoever watches it keeps watching, and
// learns of it only when it cannot be made again.
void RecreateFont(int handle) {
    // Watch and flag are detached before the delete, so the first delete reports nothing. The font
    // is remade under the same handle value. If that value cannot be taken again, the watchers are
    // told directly.
    auto* old = FindValidRecord<FONT_RECORD>(handle, kFontHandle);
    if (!old) return;
    FONT_PARAMETERS request = old->request;
    int characterSetIndex = old->characterSetIndex, spacing = old->spacing;
    int* watch = old->deletionWatch;
    int* flag = old->deletionFlag;
    old->deletionWatch = nullptr;
    old->deletionFlag = nullptr;
    DeleteHandle(handle);
    if (AllocateHandle(kFontHandle, handle) != handle) {
        if (watch) *watch = -1;
        if (flag) *flag = 1;
        return;
    }
    auto* record = FindValidRecord<FONT_RECORD>(handle, kFontHandle);
    record->deletionWatch = watch;
    record->deletionFlag = flag;
    // A failed build deletes the new record with the watch and flag reattached, so the watchers
    // learn of it then.
    if (BuildFont(handle, request, characterSetIndex) != 0) {
        DeleteHandle(handle);
        return;
    }
    record->spacing = spacing;
}

}  // namespace

// ---- The font system ------------------------------------------------------------------------------------------

int StartFontSystem() {
    // ResetAllFonts(0) makes the default font from the settings, since defaultFont was just set to
    // -1.
    if (fontSystem.started) return -1;
    if (RegisterHandleType(kFontHandle, sizeof(FONT_RECORD), kMostFontHandles, PrepareNewFontRecord, ReleaseFontRecord,
                           "フォント") == -1)
        return -1;
    fontSystem.started = true;
    fontSystem.defaultFont = -1;
    ResetAllFonts(0);
    return 0;
}

int EndFontSystem() {
    // Unlike StartFontSystem, returns 0 when not started.
    if (!fontSystem.started) return 0;
    DeleteAllHandles(kFontHandle, nullptr);
    UnregisterHandleType(kFontHandle);
    fontSystem.started = false;
    fontSystem.defaultFont = -1;
    return 0;
}

// The old default font's request and set are copied before all fonts are deleted, so it can be
// rebuilt unchanged. A nonzero `end` leaves no fonts. Always returns 0.
int ResetAllFonts(int end) {
    AddLogText("フォントの初期化を行います\n");
    IndentLog();
    auto* previous = FindValidRecord<FONT_RECORD>(fontSystem.defaultFont, kFontHandle);
    bool hadDefaultFont = previous != nullptr;
    FONT_PARAMETERS parameters{};
    int characterSetIndex = 0;
    if (hadDefaultFont) {
        parameters = previous->request;
        characterSetIndex = previous->characterSetIndex;
    }
    DeleteAllHandles(kFontHandle, nullptr);
    if (!end) {
        if (hadDefaultFont)
            MakeDefaultFont(parameters, characterSetIndex);
        else
            MakeDefaultFontFromSettings();
    }
    OutdentLog();
    AddLogText("フォントの初期化は正常に終了しました\n");
    return 0;
}

// The next handle is looked up from the one just remade; RecreateFont keeps the same value, so the
// walk goes on from the same slot.
int RecreateAllFonts() {
    for (int handle = NextHandleInSlotOrder(kFontHandle, -1); handle != -1;
         handle = NextHandleInSlotOrder(kFontHandle, handle))
        RecreateFont(handle);
    return 0;
}

// A default font that matches the settings is kept. One rebuilt by ResetAllFonts from parameters
// that differ from the settings is replaced here.
int EnsureDefaultFont() {
    if (!fontSystem.started) return -1;
    auto* current = FindValidRecord<FONT_RECORD>(fontSystem.defaultFont, kFontHandle);
    if (current && SameParameters(current->request, DefaultFontParameters())) return 0;
    if (current) DeleteHandle(fontSystem.defaultFont);
    MakeDefaultFontFromSettings();
    return fontSystem.defaultFont == -1 ? -1 : 0;
}

// Only the settings are reset; the current default font changes at the next EnsureDefaultFont.
void RestoreDefaultFontSettings() { fontSystem.settings = DEFAULT_FONT_SETTINGS(); }

KEPT_FONT_SETTINGS KeepDefaultFontSettings() {
    KEPT_FONT_SETTINGS kept{};
    if (!fontSystem.started) return kept;
    FONT_PARAMETERS& p = kept.parameters;
    // kept stays false when the system is not started or the query fails, so the give-back does
    // nothing.
    kept.kept = QueryFontState(kDefaultFont, p.faceName, &p.size, &p.thickness, &p.fontType, &p.characterSetIndex,
                               &p.edgeSize, &p.italic) == 0;
    kept.spacing = QueryFontSpacing(kDefaultFont);
    return kept;
}

void GiveBackDefaultFontSettings(const KEPT_FONT_SETTINGS& kept) {
    if (!kept.kept) return;
    const FONT_PARAMETERS& p = kept.parameters;
    ConfigureDefaultFont(p.faceName, p.size, p.thickness, p.fontType, p.characterSetIndex, p.edgeSize, p.italic);
    SetDefaultFontSpacing(kept.spacing);
}

// ---- Fonts -------------------------------------------------------------------------------------------------------

FONT_RECORD* FindFont(int font) {
    // Asking for the default font can delete and rebuild it when the settings have changed.
    if (font == kDefaultFont) {
        EnsureDefaultFont();
        font = fontSystem.defaultFont;
    }
    return FindValidRecord<FONT_RECORD>(font, kFontHandle);
}

bool IsKnownFontType(int type) {
    switch (type) {
        case FontType::Plain: case FontType::PlainEdge: case FontType::Antialiased: case FontType::AntialiasedEdge:
        case FontType::Supersampled4: case FontType::Supersampled4Edge: case FontType::Supersampled8:
        case FontType::Supersampled8Edge:
            return true;
        default: return false;
    }
}

namespace {

// The font a program's call names; null after a refusal line beside
// Log.txt, whose lines for fonts are fixed.
FONT_RECORD* FontForCall(const char* operation, int font) {
    FONT_RECORD* record = FindFont(font);
    if (!record) LogRefusalQuietly(operation, "%d is not a font handle", font);
    return record;
}

}  // namespace

int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                       int edgeSize, int italic, int wantedHandle) {
    FONT_PARAMETERS request =
        ResolveParameters(faceName, size, thickness, fontType, characterSetIndex, edgeSize, italic);
    return CreateFontFromParameters(request, CharacterSetForFace(request, characterSetIndex), wantedHandle);
}

// Deletes by the record's handle, so kDefaultFont deletes the real default font; defaultFont then
// turns -1 and the next use makes one again.
int DeleteFont(int font) {
    FONT_RECORD* record = FontForCall("DeleteFont", font);
    return record ? DeleteHandle(record->handle) : -1;
}

int ConfigureDefaultFont(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                         int edgeSize, int italic) {
    DEFAULT_FONT_SETTINGS& s = fontSystem.settings;
    // The face is cleared first, so a name too long for the field leaves the default face.
    s.faceName[0] = '\0';
    if (faceName && strlen(faceName) < sizeof s.faceName) strcpy(s.faceName, faceName);
    s.size = size;
    s.thickness = thickness;
    s.fontType = fontType;
    s.characterSetIndex = characterSetIndex;
    s.edgeSize = edgeSize;
    s.italic = italic;
    if (fontSystem.started) EnsureDefaultFont();
    return 0;
}

// Applies at once to the current default font and to any default font made later.
int SetDefaultFontSpacing(int pixels) {
    fontSystem.settings.spacing = pixels;
    if (auto* record = FindValidRecord<FONT_RECORD>(fontSystem.defaultFont, kFontHandle)) record->spacing = pixels;
    return 0;
}

int SetFontSpacing(int pixels, int font) {
    FONT_RECORD* record = FontForCall("SetFontSpacing", font);
    if (!record) return -1;
    record->spacing = pixels;
    return 0;
}

int QueryFontSpacing(int font) {
    FONT_RECORD* record = FontForCall("QueryFontSpacing", font);
    return record ? record->spacing : -1;
}

int QueryFontSize(int font) {
    FONT_RECORD* record = FontForCall("QueryFontSize", font);
    return record ? record->request.size : -1;
}

int QueryFontState(int font, char* faceName, int* size, int* thickness, int* fontType, int* characterSetIndex,
                   int* edgeSize, int* italic) {
    FONT_RECORD* record = FontForCall("QueryFontState", font);
    if (!record) return -1;
    const FONT_PARAMETERS& request = record->request;
    // The buffer must hold the record's face name field, terminator included.
    if (faceName) strcpy(faceName, request.faceName);
    if (size) *size = request.size;
    if (thickness) *thickness = request.thickness;
    if (fontType) *fontType = request.fontType;
    if (characterSetIndex) *characterSetIndex = record->characterSetIndex;
    if (edgeSize) *edgeSize = request.edgeSize;
    if (italic) *italic = request.italic;
    return 0;
}

// One flag per font: a new flag replaces the old one and is reset to 0.
int WatchFontDeletion(int font, int* flag) {
    FONT_RECORD* record = FontForCall("WatchFontDeletion", font);
    if (!record) return -1;
    record->deletionFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

// The default font counts, and checking it can create it.
int IsFontHandle(int font) { return FindFont(font) ? 1 : 0; }

}  // namespace Velkor
