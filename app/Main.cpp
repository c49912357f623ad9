// Tonvia's entry point. A file manager opening a picture with Tonvia passes
// its path: the picture is then loaded as if it had been dropped.
#include <Velkor/Velkor.h>

#include <string>

#include "TonviaApp.h"

int main(int argc, char** argv) {
    // The command line is UTF-8 and Tonvia's paths CP932.
    std::string picture;
    if (argc > 1) {
        using Velkor::TextEncoding::Cp932, Velkor::TextEncoding::Utf8;
        int size = Velkor::ConvertTextEncoding(argv[1], Utf8, Cp932, nullptr, 0);
        if (size > 0) {
            picture.resize(size_t(size));
            if (Velkor::ConvertTextEncoding(argv[1], Utf8, Cp932, picture.data(), size) != 0) size = 0;
            picture.resize(size > 0 ? size_t(size - 1) : 0);
        }
    }
    return Tonvia::RunTonvia(picture);
}
