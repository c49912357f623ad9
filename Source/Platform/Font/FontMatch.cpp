// Which installed face a font request gets, and the families of a character
// set, through fontconfig.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "Platform/Font/FontInternal.h"
#include "Platform/System/System.h"

namespace Platform {
namespace {

// Faces the library names that no installed family carries, and the face
// that stands in for each (fontconfig has no alias for them).
struct FaceSubstitute {
    // Compared with SameFamily, so a request matches this whatever its ASCII case or spaces.
    const char* name;
    // The installed family asked of fontconfig in the name's place; EnumerateFontFamilies lists
    // the name only when this family is installed.
    const char* face;
};
// Substituted takes the first entry whose name matches, so order matters if two entries could
// match the same request.
constexpr FaceSubstitute kFaceSubstitutes[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
};

// The language a face must cover to serve a character set; null for the
// default set.
const char* LanguageOf(FontCharset charset) {
    // Each charset needs a fontconfig language tag; Default falls out of the switch to null, which
    // means no language is required anywhere below.
    switch (charset) {
        case FontCharset::ShiftJis: return "ja";
        case FontCharset::Hangul: return "ko";
        case FontCharset::ChineseBig5: return "zh-tw";
        case FontCharset::Gb2312: return "zh-cn";
        case FontCharset::Default: break;
    }
    return nullptr;
}

// The system's code page is 932: unnamed faces lean towards Japanese.
constexpr const char* kSystemLanguage = "ja";

// Fontconfig takes unsigned FcChar8 strings; the same bytes are passed without copying.
const FcChar8* Text(const char* text) { return reinterpret_cast<const FcChar8*>(text); }

std::string Substituted(const std::string& name) {
    for (const FaceSubstitute& substitute : kFaceSubstitutes)
        if (SameFamily(name.c_str(), substitute.name)) return substitute.face;
    return name;
}

// Every fontconfig call here runs under this lock, and ChooseMemoryFace and MemoryFamilies take
// the memory-face lock while it is held, so that lock must never be held when this one is taken.
std::mutex& FontconfigMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with the mutex held.
bool FontconfigReady() {
    // Runs once; if FcInit fails, ready stays false for the process and every later ChooseFace and
    // EnumerateFontFamilies gives nothing, with no retry.
    static const bool ready = [] {
        if (!FcInit()) return false;
        // Fontconfig frees what reading its configuration took only when
        // finished; unfinished, the leak checker reports it at every exit.
        std::atexit([] { FcFini(); });
        return true;
    }();
    return ready;
}

using PatternPointer = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// An empty family or a null language leaves that element out; weight goes from the 1 to 1000 scale
// through fontconfig's OpenType conversion, and the default pitch adds no spacing.
PatternPointer RequestPattern(const FontRequest& request, const std::string& family, const char* language) {
    PatternPointer pattern(FcPatternCreate(), FcPatternDestroy);
    if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, Text(family.c_str()));
    if (language) FcPatternAddString(pattern.get(), FC_LANG, Text(language));
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(RequestedWeight(request)));
    FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (request.pitch == FontPitch::Fixed) FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO);
    if (request.pitch == FontPitch::Variable) FcPatternAddInteger(pattern.get(), FC_SPACING, FC_PROPORTIONAL);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    // Configuration substitutions, then defaults, must follow every added element and precede
    // FcFontMatch, which expects a fully substituted pattern.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// The result code is dropped; a null pattern is the only failure callers see, and each checks it.
PatternPointer BestMatch(const FcPattern* request) {
    FcResult result;
    return PatternPointer(FcFontMatch(nullptr, const_cast<FcPattern*>(request), &result), FcPatternDestroy);
}

// A match can carry several family names, read by index from 0; any one equal under SameFamily
// counts, since fontconfig returns its nearest face even when no face has the family.
bool HasFamily(const FcPattern* font, const std::string& family) {
    FcChar8* name;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (SameFamily(reinterpret_cast<const char*>(name), family.c_str())) return true;
    return false;
}

// Only an exact language match counts; a face whose language set lacks FC_LANG, or has the
// language for another territory, does not cover.
bool Covers(const FcPattern* font, const char* language) {
    FcLangSet* languages;
    return FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, Text(language)) == FcLangEqual;
}

// A match without FC_OUTLINE counts as having no outlines.
bool HasOutlines(const FcPattern* font) {
    FcBool outline = FcFalse;
    return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline;
}

// When FC_INDEX is absent the index stays 0.
bool Describe(const FcPattern* font, FaceChoice* choice) {
    FcChar8* file;
    if (!HasOutlines(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
    choice->file = reinterpret_cast<const char*>(file);
    choice->index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &choice->index);
    return true;
}

}  // namespace

// Only ASCII spaces are dropped and only A to Z lowered; every other byte, UTF-8 included, must
// match exactly, so "Ms Gothic" equals "msgothic".
bool SameFamily(const char* a, const char* b) {
    auto fold = [](const char* text) {
        std::string folded;
        for (; *text; ++text)
            if (*text != ' ') folded += char(*text >= 'A' && *text <= 'Z' ? *text - 'A' + 'a' : *text);
        return folded;
    };
    return fold(a) == fold(b);
}

// Memory faces come first, then the named installed family, then the best face for the language.
bool ChooseFace(const FontRequest& request, const std::string& faceName, FaceChoice* choice) {
    std::lock_guard lock(FontconfigMutex());
    if (!FontconfigReady()) return false;
    const char* language = LanguageOf(request.charset);
    std::string family = Substituted(faceName);
    if (!family.empty() && ChooseMemoryFace(request, family, language, choice)) return true;
    if (!family.empty()) {
        // The named query carries no language, so the language cannot pull the match to another
        // family.
        PatternPointer named = BestMatch(RequestPattern(request, family, nullptr).get());
        if (named && HasFamily(named.get(), family) && HasOutlines(named.get())) {
            // A named face without the charset's language refuses the request rather than falling
            // back.
            if (language && !Covers(named.get(), language)) return false;
            return Describe(named.get(), choice);
        }
    }
    // No such face installed: the set (or the system's language) decides.
    PatternPointer best = BestMatch(RequestPattern(request, family, language ? language : kSystemLanguage).get());
    // With the Default charset nothing is checked, so the system language only steers the choice.
    if (!best || (language && !Covers(best.get(), language))) return false;
    return Describe(best.get(), choice);
}

// A null callback does no work; names are collected under the lock and handed out after it is
// released, so a callback may call ChooseFace without blocking on this non-recursive mutex.
void EnumerateFontFamilies(FontCharset charset, FontFamilyCallback callback, void* context) {
    if (!callback) return;
    std::set<std::string> families;  // narrow text, each once, in a stable order
    {
        std::lock_guard lock(FontconfigMutex());
        if (!FontconfigReady()) return;
        PatternPointer pattern(FcPatternCreate(), FcPatternDestroy);
        if (const char* language = LanguageOf(charset)) FcPatternAddString(pattern.get(), FC_LANG, Text(language));
        FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
        // Only the family is asked for, so each listed pattern carries family names alone.
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects);
        FcObjectSetDestroy(objects);
        std::set<std::string> utf8Families;
        for (int f = 0; fonts && f < fonts->nfont; ++f) {
            FcChar8* name;
            for (int i = 0; FcPatternGetString(fonts->fonts[f], FC_FAMILY, i, &name) == FcResultMatch; ++i)
                utf8Families.insert(reinterpret_cast<const char*>(name));
        }
        if (fonts) FcFontSetDestroy(fonts);
        for (const FaceSubstitute& substitute : kFaceSubstitutes)
            if (utf8Families.count(substitute.face)) utf8Families.insert(substitute.name);
        // Memory faces pass the same language filter as installed ones.
        for (std::string& name : MemoryFamilies(LanguageOf(charset))) utf8Families.insert(std::move(name));
        for (const std::string& name : utf8Families) {
            std::string narrow;
            // Names starting with '@' and names with no narrow form are skipped; the set drops
            // duplicates the conversion creates and orders the rest byte by byte.
            if (!name.empty() && name[0] != '@' && Utf8ToNarrow(name, &narrow)) families.insert(narrow);
        }
    }
    // Enumeration stops at the first false from the callback.
    for (const std::string& family : families)
        if (!callback(family.c_str(), context)) return;
}

}  // namespace Platform
