// Font files a program loads: their family draws from the file's own
// outlines, from a loose file and from an archive, and files that are no
// font are refused without harm. The file is a system face renamed here, so
// that only the loaded bytes can answer to its family name.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text_testing.h"

namespace {

using namespace Velkor;
using namespace TextTesting;
namespace fs = std::filesystem;
using Bytes = std::vector<char>;

constexpr char kSystemFamily[] = "DejaVu Sans Mono";
constexpr char kRenamedFamily[] = "Velkor Test Mono";  // as long as the system's name
static_assert(sizeof kSystemFamily == sizeof kRenamedFamily);
const fs::path kSystemFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

Bytes ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every spelling of the family in the name table, one byte a character and
// two (big-endian), replaced in place: the table keeps its layout.
int Rename(Bytes& font, const std::string& from, const std::string& to) {
    auto wide = [](const std::string& text) {
        std::string units;
        for (char c : text) units += {'\0', c};
        return units;
    };
    int replaced = 0;
    for (auto [a, b] : {std::pair{from, to}, std::pair{wide(from), wide(to)}}) {
        for (auto at = std::search(font.begin(), font.end(), a.begin(), a.end()); at != font.end();
             at = std::search(at + 1, font.end(), a.begin(), a.end())) {
            std::copy(b.begin(), b.end(), at);
            ++replaced;
        }
    }
    return replaced;
}

class FontFile : public LibraryTest {
protected:
    // The text in a new font of the family, as presented.
    std::vector<uint32_t> Drawn(const char* family) {
        int font = CreateFontToHandle(family, 24, 4, FontType::Antialiased, -1, -1, 0);  // the file's own weight, 400
        EXPECT_NE(font, -1) << family;
        ClearDrawTarget(nullptr);
        DrawTextWithFont(10, 10, "Mono 0123 iiWW", Colour::White, font, 0, 0);
        DeleteFont(font);
        return Present().pixels;
    }
};

TEST_F(FontFile, LoadedFamilyDrawsTheFilesOutlinesFromLooseFilesAndArchives) {
    Bytes font = ReadBytes(kSystemFile);
    ASSERT_FALSE(font.empty()) << kSystemFile;
    ASSERT_GT(Rename(font, kSystemFamily, kRenamedFamily), 0);
    WriteBytes(Folder() / "renamed-mono.ttf", font);
    WriteBytes(Folder() / "packed" / "renamed-mono.ttf", font);
    ASSERT_EQ(system(("cd '" + Folder().string() + "' && zip -q -r PACKED.VKA packed && rm -r packed").c_str()), 0);
    StartDrawing();
    const std::vector<uint32_t> system = Drawn(kSystemFamily);
    ASSERT_NE(Drawn(kRenamedFamily), system) << "the renamed family is unknown until loaded";

    for (const char* path : {"renamed-mono.ttf", "packed\\renamed-mono.ttf"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(LoadFontFile(path), 0);
        EXPECT_EQ(Drawn(kRenamedFamily), system);
        EndLibrary();
        StartDrawing();
        EXPECT_NE(Drawn(kRenamedFamily), system) << "EndLibrary forgets the loaded faces";
    }
}

TEST_F(FontFile, FilesThatAreNoFontAreRefused) {
    Bytes font = ReadBytes(kSystemFile);
    ASSERT_FALSE(font.empty());
    WriteBytes(Folder() / "text.ttf", Bytes{'n', 'o', ' ', 'f', 'o', 'n', 't'});
    WriteBytes(Folder() / "truncated.ttf", Bytes(font.begin(), font.begin() + 4096));
    WriteBytes(Folder() / "empty.ttf", Bytes{});
    EXPECT_EQ(LoadFontFile("text.ttf"), -1) << "before StartLibrary";
    StartDrawing();
    struct Case {
        const char* path;
        const char* line;
    };
    for (const Case& c : {Case{"missing.ttf", "LoadFontFile: \"missing.ttf\" cannot be opened"},
                          Case{"text.ttf", "LoadFontFile: \"text.ttf\" holds no TrueType or OpenType face"},
                          Case{"truncated.ttf", "LoadFontFile: \"truncated.ttf\" holds no TrueType or OpenType face"},
                          Case{"empty.ttf", "LoadFontFile: \"empty.ttf\" has 0 bytes, no font's size"}}) {
        SCOPED_TRACE(c.path);
        TakeLog();
        EXPECT_EQ(LoadFontFile(c.path), -1);
        EXPECT_NE(TakeLog().find(std::string(c.line) + "\n"), std::string::npos);
    }
    EXPECT_EQ(LoadFontFile(nullptr), -1);
}

}  // namespace
