// Code page 932 conversions at the edge of the system, through iconv.
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include "Platform/System/System.h"

namespace Platform {
namespace {

// One conversion descriptor per thread and direction: iconv descriptors keep
// shift state and may not be shared between threads.
class Converter {
public:
    // iconv_open returns (iconv_t)-1 on failure; that value is kept, and it makes Convert return
    // false and ConvertReplacing return 0.
    Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~Converter() {
        if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends the converted bytes; false when the input holds a character
    // the other side cannot represent, or a broken sequence.
    bool Convert(std::string_view input, std::string* output) {
        if (descriptor_ == reinterpret_cast<iconv_t>(-1)) return false;
        // Calling iconv with null input resets the shift state, so text left unfinished by an
        // earlier call on this thread cannot change this result.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        output->clear();
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char chunk[1024];
        while (inLeft > 0) {
            char* out = chunk;
            size_t outLeft = sizeof chunk;
            // E2BIG only means the 1024-byte chunk is full: its bytes are appended and the loop
            // resumes where iconv stopped; any other error ends it with false.
            size_t result = iconv(descriptor_, &in, &inLeft, &out, &outLeft);
            output->append(chunk, out - chunk);
            if (result == size_t(-1) && errno != E2BIG) return false;
            // A character iconv replaced because the other side lacks it.
            if (result != size_t(-1) && result > 0) return false;
        }
        return true;
    }

    // Converts into a buffer of `capacity` bytes while whole characters fit;
    // each input unit of `unitSize` bytes the other side lacks becomes
    // `replacement`. The bytes written.
    size_t ConvertReplacing(std::string_view input, size_t unitSize, char replacement,
                            char* output, size_t capacity) {
        if (descriptor_ == reinterpret_cast<iconv_t>(-1)) return 0;
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* out = output;
        size_t outLeft = capacity;
        // With 4-byte units, a wide character the target lacks gives EILSEQ: one replacement byte
        // is written and four input bytes are skipped. A full output, a broken tail or a finished
        // conversion ends the loop.
        while (inLeft >= unitSize) {
            if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) != size_t(-1)) break;
            // E2BIG: the next character does not fit; EINVAL: a broken tail.
            if (errno != EILSEQ || outLeft == 0) break;
            *out++ = replacement;
            --outLeft;
            in += unitSize;
            inLeft -= unitSize;
        }
        return size_t(out - output);
    }

private:
    iconv_t descriptor_;
};

// Read on every call of the narrow-text functions, so switching it changes how later calls read
// narrow text but not results already converted.
std::atomic<NarrowEncoding> narrowEncoding{NarrowEncoding::Cp932};

bool IsCp932Lead(uint32_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// Every one- and two-byte code of CP932 to its character, made once: text
// is drawn character by character, and one conversion each would cost more
// than the drawing.
const std::unique_ptr<char32_t[]>& Cp932Characters() {
    static std::unique_ptr<char32_t[]> table;
    static std::once_flag made;
    // call_once builds the table once per process even when several threads draw text at the same
    // moment.
    std::call_once(made, [] {
        // Single bytes sit at their own value (0x00 to 0xFF) and two-byte codes at lead << 8 |
        // trail, which is at least 0x8140 because leads start at 0x81, so the two ranges never
        // overlap; codes iconv cannot turn into exactly one character stay kNoCharacter.
        table.reset(new char32_t[0x10000]);
        std::fill_n(table.get(), 0x10000, kNoCharacter);
        std::u32string characters;
        auto note = [&](uint32_t code, const char* bytes, size_t size) {
            if (Cp932ToUtf32(std::string_view(bytes, size), &characters) && characters.size() == 1)
                table[code] = characters[0];
        };
        for (uint32_t lead = 0; lead < 0x100; ++lead) {
            char bytes[2] = {char(lead), 0};
            if (!IsCp932Lead(lead)) {
                note(lead, bytes, 1);
                continue;
            }
            // Trail bytes 0x40 to 0xFC are tried for each lead; pairs that do not convert stay
            // unset.
            for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
                bytes[1] = char(trail);
                note(lead << 8 | trail, bytes, 2);
            }
        }
    });
    return table;
}

// Bytes that may follow the first byte of a sequence as its second one.
bool FitsSecond(unsigned char first, unsigned char second) {
    // Continuation bytes lie in 0x80 to 0xBF; after E0 and F0 the range narrows to exclude
    // overlong forms, after ED and F4 to exclude surrogates and values past U+10FFFF.
    if (second < 0x80 || second > 0xBF) return false;
    if (first == 0xE0) return second >= 0xA0;
    if (first == 0xED) return second <= 0x9F;  // no surrogates
    if (first == 0xF0) return second >= 0x90;
    if (first == 0xF4) return second <= 0x8F;  // nothing beyond U+10FFFF
    return true;
}

}  // namespace

bool DecodeUtf8(const char* text, size_t available, char32_t* character, size_t* length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    unsigned char first = bytes[0];
    // Size comes from the lead byte; continuation bytes, C0, C1 and F5 to FF give 0 and fail,
    // since C0 and C1 could only start overlong two-byte forms.
    size_t size = first < 0x80 ? 1 : first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3
                                                                      : first >= 0xF0 && first <= 0xF4 ? 4 : 0;
    *length = 1;
    *character = 0xFFFD;
    if (size == 0) return false;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // Example: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    char32_t value = size == 1 ? first : first & (0xFF >> (size + 1));
    for (size_t i = 1; i < size; ++i) {
        if (i >= available || !(i == 1 ? FitsSecond(first, bytes[1]) : bytes[i] >= 0x80 && bytes[i] <= 0xBF)) {
            *length = i;
            return false;
        }
        value = value << 6 | (bytes[i] & 0x3F);
    }
    *length = size;
    *character = value;
    return true;
}

// Example: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
void AppendUtf8(char32_t character, std::string* utf8) {
    auto put = [utf8](uint32_t byte) { utf8->push_back(char(byte)); };
    if (character < 0x80) {
        put(character);
    } else if (character < 0x800) {
        put(0xC0 | character >> 6);
        put(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        put(0xE0 | character >> 12);
        put(0x80 | (character >> 6 & 0x3F));
        put(0x80 | (character & 0x3F));
    } else {
        put(0xF0 | character >> 18);
        put(0x80 | (character >> 12 & 0x3F));
        put(0x80 | (character >> 6 & 0x3F));
        put(0x80 | (character & 0x3F));
    }
}

// Codes above 0xFFFF lie outside the table; the first call here builds the whole table.
bool Cp932CodeToUnicode(uint32_t code, char32_t* character) {
    if (code > 0xFFFF) return false;
    char32_t found = Cp932Characters()[code];
    if (found == kNoCharacter) return false;
    *character = found;
    return true;
}

// Goes through UTF-8 and iconv; only results of one or two bytes count, and two bytes become lead
// << 8 | trail, the same key Cp932CodeToUnicode looks up.
bool UnicodeToCp932Code(char32_t character, uint32_t* code) {
    std::string utf8, cp932;
    AppendUtf8(character, &utf8);
    if (!Utf8ToCp932(utf8, &cp932) || cp932.empty() || cp932.size() > 2) return false;
    *code = cp932.size() == 2 ? uint32_t(uint8_t(cp932[0])) << 8 | uint8_t(cp932[1]) : uint8_t(cp932[0]);
    return true;
}

void SetNarrowEncoding(NarrowEncoding encoding) { narrowEncoding.store(encoding); }
NarrowEncoding QueryNarrowEncoding() { return narrowEncoding.load(); }

bool IsWellFormedUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        char32_t character;
        size_t length;
        if (!DecodeUtf8(text.data() + at, text.size() - at, &character, &length)) return false;
        at += length;
    }
    return true;
}

// In the UTF-8 setting the text is copied unchanged once it checks well formed; nothing is
// repaired, and malformed input gives false.
bool NarrowToUtf8(std::string_view narrow, std::string* utf8) {
    if (QueryNarrowEncoding() == NarrowEncoding::Cp932) return Cp932ToUtf8(narrow, utf8);
    if (!IsWellFormedUtf8(narrow)) return false;
    utf8->assign(narrow);
    return true;
}

bool Utf8ToNarrow(std::string_view utf8, std::string* narrow) {
    if (QueryNarrowEncoding() == NarrowEncoding::Cp932) return Utf8ToCp932(utf8, narrow);
    if (!IsWellFormedUtf8(utf8)) return false;
    narrow->assign(utf8);
    return true;
}

bool NarrowToUtf32(std::string_view narrow, std::u32string* utf32) {
    if (QueryNarrowEncoding() == NarrowEncoding::Cp932) return Cp932ToUtf32(narrow, utf32);
    utf32->clear();
    for (size_t at = 0; at < narrow.size();) {
        char32_t character;
        size_t length;
        if (!DecodeUtf8(narrow.data() + at, narrow.size() - at, &character, &length)) return false;
        utf32->push_back(character);
        at += length;
    }
    return true;
}

bool Cp932ToUtf8(std::string_view cp932, std::string* utf8) {
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Convert(cp932, utf8);
}

bool Utf8ToCp932(std::string_view utf8, std::string* cp932) {
    thread_local Converter converter("CP932", "UTF-8");
    return converter.Convert(utf8, cp932);
}

// UTF-32LE gives four bytes per character; each group of four becomes one char32_t, so one CP932
// character of one or two bytes turns into one element.
bool Cp932ToUtf32(std::string_view cp932, std::u32string* utf32) {
    thread_local Converter converter("UTF-32LE", "CP932");
    std::string bytes;
    if (!converter.Convert(cp932, &bytes)) return false;
    utf32->resize(bytes.size() / 4);
    memcpy(utf32->data(), bytes.data(), utf32->size() * 4);
    return true;
}

size_t WideToCp932(const wchar_t* wide, char* buffer, size_t size) {
    if (size == 0) return 0;
    thread_local Converter converter("CP932", "WCHAR_T");
    std::string_view units(reinterpret_cast<const char*>(wide ? wide : L""),
                           (wide ? wcslen(wide) : 0) * sizeof(wchar_t));
    // size - 1 leaves room for the terminator: with size 4 and L"abcd", "abc" is written, then the
    // NUL, and 3 is returned. A null string gives an empty result.
    size_t written = converter.ConvertReplacing(units, sizeof(wchar_t), '?', buffer, size - 1);
    buffer[written] = '\0';
    return written;
}

}  // namespace Platform
