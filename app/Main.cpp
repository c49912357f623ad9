// Tonvia's entry point. A file manager opening a picture with Tonvia passes
// its path: the picture is then loaded as if it had been dropped.
#include <string>

#include "Platform/System/System.h"
#include "TonviaApp.h"

int main(int argc, char** argv) {
    // The command line is UTF-8 and the library's paths CP932.
    std::string picture;
    if (argc > 1 && !Platform::Utf8ToCp932(argv[1], &picture)) picture.clear();
    return Tonvia::RunTonvia(picture);
}
