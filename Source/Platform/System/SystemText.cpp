// Code page 932 conversions at the edge of the system, through iconv.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "Platform/System/System.h"

namespace Platform {
namespace {

// One conversion descriptor per thread and direction: iconv descriptors keep
// shift state and may not be shared between threads.
class Converter {
public:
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
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        output->clear();
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char chunk[1024];
        while (inLeft > 0) {
            char* out = chunk;
            size_t outLeft = sizeof chunk;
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

}  // namespace

bool Cp932ToUtf8(std::string_view cp932, std::string* utf8) {
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Convert(cp932, utf8);
}

bool Utf8ToCp932(std::string_view utf8, std::string* cp932) {
    thread_local Converter converter("CP932", "UTF-8");
    return converter.Convert(utf8, cp932);
}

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
    size_t written = converter.ConvertReplacing(units, sizeof(wchar_t), '?', buffer, size - 1);
    buffer[written] = '\0';
    return written;
}

}  // namespace Platform
