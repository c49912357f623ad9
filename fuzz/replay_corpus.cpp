// Replays the committed fuzz corpus through the readers in the normal build:
// replay_corpus CORPUS_DIR, whose sub-folders are named after the readers.
// Exits non-zero when a folder is missing or empty.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ReaderHarness.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: replay_corpus CORPUS_DIR\n");
        return 2;
    }
    int failures = 0;
    for (const char* name : {"bmp", "jpeg", "png", "raw", "tga", "dds"}) {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / name;
        int files = 0, accepted = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            ++files;
            if (FuzzHarness::RunReader(FuzzHarness::ReaderNamed(name), bytes.data(), bytes.size()) == 0) ++accepted;
        }
        printf("%s: %d inputs replayed, %d accepted\n", name, files, accepted);
        if (files == 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
