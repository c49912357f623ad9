// Programs that speak UTF-8 (SetTextEncoding): text read back from the
// presented frames (characters CP932 lacks, broken sequences, a string cut
// at the end of readable memory), face names, paths of files and archives,
// dropped paths, the caption and the message box, and typed characters.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/VkFont.h"
#include "PictureFiles.h"
#include "Platform/Window/Window.h"
#include "text_testing.h"

namespace {

using namespace Velkor;
using namespace TextTesting;
namespace fs = std::filesystem;

// Sources are compiled to CP932: UTF-8 texts are written as u8 literals.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Fixture for the UTF-8 tests: SetUp switches the library to UTF-8 and stops the test if that call
// does not return 0, and TearDown always sets CP932 back, so a test that changes the encoding
// partway still leaves CP932 behind for whatever runs next.
class Utf8Text : public LibraryTest {
protected:
    void SetUp() override { ASSERT_EQ(SetTextEncoding(TextEncoding::Utf8), 0); }
    void TearDown() override { SetTextEncoding(TextEncoding::Cp932); }

    // The frame of the text alone, drawn at (10, 10) in the font.
    static Testing::WindowFrame Drawn(const std::string& text, int font = Font::Default) {
        // Clearing first leaves only this text in the frame, so two frames are equal only when the
        // same pixels were drawn.
        ClearDrawTarget(nullptr);
        EXPECT_EQ(DrawTextWithFont(10, 10, text.c_str(), Colour::White, font, 0, 0), 0);
        return Present();
    }
    // Any nonzero pixel counts; a frame that stays all zero after the clear means nothing was
    // drawn.
    static bool ShowsSomething(const Testing::WindowFrame& frame) {
        return std::any_of(frame.pixels.begin(), frame.pixels.end(), [](uint32_t p) { return p != 0; });
    }
};

TEST_F(Utf8Text, EachCharacterDrawsItsOwnGlyphAsWhenDrawnAlone) {
    StartDrawing();
    const std::u32string characters = U"éßΩ日本ä";
    std::string text;
    // The whole string is the UTF-8 encodings of the characters, appended one after another.
    for (char32_t c : characters) Platform::AppendUtf8(c, &text);
    Testing::WindowFrame whole = Drawn(text);

    ClearDrawTarget(nullptr);
    // The pen starts at the same x of 10 that Drawn uses and moves by each cached glyph's advance,
    // so the characters drawn one at a time line up exactly where the whole string put them.
    int pen = 10;
    for (char32_t c : characters) {
        std::string one;
        Platform::AppendUtf8(c, &one);
        ASSERT_EQ(DrawTextLine(pen, 10, one.c_str(), Colour::White, 0), 0);
        // The lookup key is the code point c, not its UTF-8 bytes, so a null result means the
        // character was not cached under its code point.
        const GLYPH_CACHE_ENTRY* glyph = FindCachedGlyph(FontRecord(Font::Default), c);
        ASSERT_NE(glyph, nullptr) << "U+" << std::hex << uint32_t(c) << " is cached by its code point";
        pen += glyph->advance;
    }
    Testing::WindowFrame apart = Present();
    // Equal pixels mean drawing the whole string advanced and placed every glyph just as the
    // separate draws did.
    EXPECT_TRUE(whole.pixels == apart.pixels);
    for (char32_t c : characters) {
        std::string one;
        Platform::AppendUtf8(c, &one);
        EXPECT_TRUE(ShowsSomething(Drawn(one))) << "U+" << std::hex << uint32_t(c);
        // "?" is the fallback drawing, so each character must draw more than nothing and also
        // differ from that fallback.
        EXPECT_FALSE(Drawn(one).pixels == Drawn("?").pixels) << "U+" << std::hex << uint32_t(c);
    }
}

TEST_F(Utf8Text, CharactersCp932HasDrawAsTheirCp932Forms) {
    StartDrawing();
    Testing::WindowFrame utf8 = Drawn(Utf8(u8"日本語のΩと Ａ１ｱ"));
    // The switch happens partway through the test; TearDown later sets CP932 again, which is
    // harmless.
    SetTextEncoding(TextEncoding::Cp932);
    Testing::WindowFrame cp932 = Drawn("日本語のΩと Ａ１ｱ");
    EXPECT_TRUE(ShowsSomething(cp932));
    EXPECT_TRUE(utf8.pixels == cp932.pixels);
}

TEST_F(Utf8Text, BrokenSequencesDrawTheReplacementCharacter) {
    StartDrawing();
    struct Case {
        const char* what;
        std::string broken, replaced;
    };
    // The expected strings fix how many U+FFFD each fault gives: a cut sequence (E6 97) gives one,
    // the surrogate ED A0 80 gives three, and the overlong C0 AF gives two.
    const std::string fffd = Utf8(u8"\uFFFD");
    const Case cases[] = {
        {"a byte no sequence starts with", "A\xFF" "B", "A" + fffd + "B"},
        {"a sequence cut short", "A\xE6\x97" "B", "A" + fffd + "B"},
        {"a surrogate", "A\xED\xA0\x80" "B", "A" + fffd + fffd + fffd + "B"},
        {"an overlong slash", "A\xC0\xAF" "B", "A" + fffd + fffd + "B"},
    };
    // A face that has U+FFFD draws it; the default face has none and draws "?".
    int withReplacement = CreateFontToHandle("DejaVu Sans", 24, -1, FontType::Plain, -1, -1, 0);
    // -1 is the failure value of CreateFontToHandle.
    ASSERT_NE(withReplacement, -1);
    // If this face drew U+FFFD the same way as "?", the comparisons below could not tell a
    // replacement from a question mark, so the test stops here.
    ASSERT_FALSE(Drawn("A" + fffd + "B", withReplacement).pixels == Drawn("A?B", withReplacement).pixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Drawn(c.broken, withReplacement).pixels == Drawn(c.replaced, withReplacement).pixels);
        std::string questions = c.replaced;
        // Each pass searches from the start again, and the loop ends once no U+FFFD is left; the
        // default face is expected to draw "?" wherever the other face draws U+FFFD.
        for (size_t at; (at = questions.find(fffd)) != std::string::npos;) questions.replace(at, fffd.size(), "?");
        EXPECT_TRUE(Drawn(c.broken).pixels == Drawn(questions).pixels);
    }
}

TEST_F(Utf8Text, AStringCutInsideASequenceIsNeverReadPast) {
    StartDrawing();
    // The string ends with its terminator on the last byte of a page whose
    // next page cannot be read: any read past the terminator faults.
    long page = sysconf(_SC_PAGESIZE);
    // Two pages are mapped: the string goes at the end of the first, and the second is made
    // unreadable.
    auto* memory = static_cast<char*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    // With the second page set to PROT_NONE, a read of any byte past the first page faults and
    // ends the test run.
    ASSERT_EQ(mprotect(memory + page, size_t(page), PROT_NONE), 0);
    for (const char* cut : {"A\xE6\x97", "A\xF0\x9F\x8E", "A\xC3", "A\xF0", "A\xE6"}) {
        // The string is placed so its terminator sits on the last readable byte. For "A\xE6\x97",
        // strlen is 3, so the text starts at page - 4 and its zero byte is at page - 1.
        char* text = memory + page - strlen(cut) - 1;
        memcpy(text, cut, strlen(cut) + 1);
        // An incomplete sequence cut off by the terminator draws as a single "?" after the "A",
        // the same as the default face's fallback.
        EXPECT_TRUE(Drawn(text).pixels == Drawn("A?").pixels);
        // The screen log must also stop at the terminator instead of reading the missing
        // continuation bytes.
        EXPECT_EQ(AddScreenLogText(text), 0);
    }
    // Both pages are unmapped, including the protected one.
    munmap(memory, size_t(page) * 2);
}

TEST_F(Utf8Text, FaceNamesAreUtf8) {
    StartDrawing();
    const std::string face = Utf8(u8"IPAゴシック");
    int named = CreateFontToHandle(face.c_str(), 16, 6, FontType::Plain, -1, -1, 0);
    ASSERT_NE(named, -1);
    // QueryFontState writes the face name into this buffer of kFontFaceNameSize bytes; it starts
    // zeroed, and the comparison reads it as a C string.
    char queried[kFontFaceNameSize] = {};
    ASSERT_EQ(QueryFontState(named, queried, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(queried, face);
    // The default face stands for the same face.
    const std::string text = Utf8(u8"漢字とAé");
    // The handle was made at size 16. Equal pixels therefore need the default font to have this
    // face and size as well.
    EXPECT_TRUE(Drawn(text, named).pixels == Drawn(text).pixels);
    // The UTF-8 face name must also be accepted when setting the default font; the size 24 is then
    // checked through QueryFontSize.
    ASSERT_EQ(ConfigureDefaultFont(face.c_str(), 24, -1, -1, -1, -1, -1), 0);
    ASSERT_EQ(QueryFontState(Font::Default, queried, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(queried, face);
    EXPECT_EQ(QueryFontSize(Font::Default), 24);
}

// ---- Files ---------------------------------------------------------------------------------------------

TEST_F(Utf8Text, PathsCp932CannotHoldLoadFromFilesAndArchives) {
    using TestPictures::BmpBytes;
    using TestPictures::ColourPattern;
    const std::string folder = Utf8(u8"bilder_ß");
    // Folder() is the base that relative paths are resolved against. The folder name uses ß, which
    // CP932 cannot hold.
    fs::create_directories(Folder() / folder);
    const std::string loose = folder + "/" + Utf8(u8"grüße_Ω.bmp");
    TestPictures::WriteFile(loose, BmpBytes(5, 3, ColourPattern(1)));
    // An archive named after a folder that is not there.
    const std::string packed = Utf8(u8"pack_é");
    // Only "source" holds the folder on disk. The zip is written next to it as pack_é.VKA, and no
    // pack_é folder exists, so loading below must go through the archive.
    fs::create_directories(Folder() / "source" / Utf8(u8"ωmega"));
    TestPictures::WriteFile("source/" + Utf8(u8"ωmega/ñ.bmp"), BmpBytes(7, 2, ColourPattern(2)));
    // The single quotes keep the UTF-8 name as one word for the shell, and zip stores the paths
    // inside relative to "source".
    ASSERT_EQ(system(("cd source && zip -q -r ../'" + packed + ".VKA' .").c_str()), 0);
    // Inside an archive the path uses backslashes, with the archive's name in place of the folder.
    const std::string inArchive = packed + "\\" + Utf8(u8"ωmega\\ñ.bmp");

    PICTURE_PIXELS picture{};
    // Loading a picture file already decodes UTF-8 names before StartDrawing.
    ASSERT_EQ(LoadPictureFile(loose.c_str(), &picture), 0) << "before start-up too";
    EXPECT_EQ(picture.width, 5);
    ReleasePicture(&picture);
    StartDrawing();
    struct Case {
        // A reference is enough here, because loose and inArchive outlive the loop.
        const std::string& path;
        int width, height;
    };
    for (const Case& c : {Case{loose, 5, 3}, Case{inArchive, 7, 2}}) {
        SCOPED_TRACE(c.path);
        int graphic = LoadGraphicFile(c.path.c_str(), 0);
        ASSERT_NE(graphic, -1);
        int width = 0, height = 0;
        QueryGraphicSize(graphic, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // The soft-image loader goes through the same UTF-8 path handling and releases what it
        // loaded.
        int softImage = LoadSoftImageFile(c.path.c_str());
        EXPECT_NE(softImage, -1);
        ReleaseSoftImage(softImage);
    }
    SetTextEncoding(TextEncoding::Cp932);
    // After the switch, the same bytes are decoded as CP932 and name a file that does not exist,
    // so the load fails.
    EXPECT_EQ(LoadGraphicFile(loose.c_str(), 0), -1) << "the same bytes read as CP932 name another file";
}

TEST_F(Utf8Text, FilesAreWrittenUnderTheirUtf8Names) {
    const std::string name = Utf8(u8"résumé_Ж.wav");
    ASSERT_EQ(WriteFileFromMemory(name.c_str(), "data", 4), 0);
    // The file is read back through std::filesystem under the same UTF-8 name, which proves the
    // name was not converted on the way to disk.
    std::ifstream written(Folder() / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "data");
}

// ---- The window ----------------------------------------------------------------------------------------

TEST_F(Utf8Text, DroppedPathsComeBackWhole) {
    // File dropping is enabled only after the library has started.
    ASSERT_EQ(StartLibrary(), 0);
    SetFileDropEnabled(1);
    const std::string path = Utf8(u8"/home/ユーザー/Straße/ℓ画像 €.png");
    Testing::InjectDroppedUtf8Files({path});
    while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    // A null buffer asks only for the size, which includes the terminator; the second call then
    // copies the path and returns 0.
    int size = PopDroppedFilePath(nullptr);
    ASSERT_EQ(size, int(path.size()) + 1);
    std::vector<char> buffer(static_cast<size_t>(size));
    ASSERT_EQ(PopDroppedFilePath(buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data()), path);
}

TEST_F(Utf8Text, CaptionAndMessageBoxAreUtf8) {
    const std::string caption = Utf8(u8"Tonvia — ßéΩ 日本");
    // The caption is set before the window exists and must reach the window created by
    // StartLibrary unchanged.
    ASSERT_EQ(SetWindowCaption(caption.c_str()), 0);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(Platform::WindowCaption(QueryMainWindow()), caption);
    const std::string text = Utf8(u8"Gespeichert: grüße.wav"), title = Utf8(u8"Ω");
    ASSERT_EQ(ShowMessageBox(text.c_str(), title.c_str()), 0);
    // The Testing hooks record the text and caption last passed to the message box.
    EXPECT_EQ(Testing::LastMessageBoxText(), text);
    EXPECT_EQ(Testing::LastMessageBoxCaption(), title);
}

// Typed text reaches the program in its encoding, apart from the keys'
// control codes, and characters CP932 lacks are skipped in CP932 mode.
TEST_F(Utf8Text, TypedCharactersComeInTheProgramsEncoding) {
    struct Case {
        int encoding;
        std::vector<int> popped;
    };
    // CP932 mode yields CP932 codes and drops € and é, which it cannot hold. UTF-8 mode yields
    // code points: 0x20AC, 0xE9, 0x65E5 and 0xFF71 are €, é, 日 and ｱ.
    const Case cases[] = {
        {TextEncoding::Cp932, {'a', 'B', 0x93FA, 0xB1}},
        {TextEncoding::Utf8, {'a', 'B', 0x20AC, 0xE9, 0x65E5, 0xFF71}},
    };
    ASSERT_EQ(StartLibrary(), 0);
    // Nothing has been typed yet; 0 also ends the popping loop below.
    EXPECT_EQ(PopTypedCharacter(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        SetTextEncoding(c.encoding);
        // Enter is held down before each pass's text and released at the end of it, so it adds a
        // control code to the character buffer once per pass.
        Testing::InjectKey(13, true);  // Enter types no character
        Testing::InjectTypedText(Utf8(u8"aB€é日ｱ"));
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
        std::vector<int> popped;
        while (int character = PopTypedCharacter()) popped.push_back(character);
        EXPECT_EQ(popped, c.popped);
        Testing::InjectKey(13, false);
    }
    // Two passes leave two Enter control codes in the character buffer. Characters CP932 cannot
    // hold added no bytes there, even in CP932 mode.
    EXPECT_EQ(CountBufferedCharacters(), 2) << "the character buffer keeps Enter's control code, and no byte of a "
                                                "text CP932 cannot hold";
}

TEST_F(Utf8Text, SettingRefusesOtherEncodings) {
    // Only the two known encodings are accepted; any other value returns -1.
    EXPECT_EQ(SetTextEncoding(2), -1);
    EXPECT_EQ(SetTextEncoding(-1), -1);
    // The refused calls leave the UTF-8 set by SetUp in place.
    EXPECT_EQ(Platform::QueryNarrowEncoding(), Platform::NarrowEncoding::Utf8) << "kept";
}

}  // namespace

namespace {

// A command line's UTF-8 path made CP932 and back, and what cannot be.
TEST(ConvertTextEncoding, ConvertsWhatBothHoldAndRefusesTheRest) {
    // The same path is written in both encodings, so each case can convert in either direction and
    // compare the bytes.
    const std::string japaneseUtf8 = Utf8(u8"絵/ｶﾅ.png"), japaneseCp932 = "\x8a\x47/\xb6\xc5.png";
    struct Case {
        std::string text;
        int from, to;
        int result;
        std::string converted;
    };
    const Case cases[] = {
        {japaneseUtf8, TextEncoding::Utf8, TextEncoding::Cp932, 0, japaneseCp932},
        {japaneseCp932, TextEncoding::Cp932, TextEncoding::Utf8, 0, japaneseUtf8},
        {japaneseUtf8, TextEncoding::Utf8, TextEncoding::Utf8, 0, japaneseUtf8},
        {"", TextEncoding::Utf8, TextEncoding::Cp932, 0, ""},
        {Utf8(u8"café"), TextEncoding::Utf8, TextEncoding::Cp932, -1, ""},  // CP932 has no é
        {"\xe7\xb5", TextEncoding::Utf8, TextEncoding::Utf8, -1, ""},       // cut inside a character
        {"\x8a", TextEncoding::Cp932, TextEncoding::Utf8, -1, ""},          // a lead byte alone
        {"a", TextEncoding::Utf8, 7, -1, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filling the buffer with '#' means a missing terminator or a stray write shows up in the
        // comparison.
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ConvertTextEncoding(c.text.c_str(), c.from, c.to, buffer, sizeof buffer), c.result) << c.text;
        // The buffer is compared only on success; a refusal promises nothing about its contents.
        if (c.result == 0) {
            EXPECT_EQ(std::string(buffer), c.converted) << c.text;
        }
    }
}

TEST(ConvertTextEncoding, TellsTheSizeItNeedsAndWritesNothingShort) {
    const std::string text = Utf8(u8"日本語");  // six bytes in CP932
    // A null buffer of size 0 returns the size needed: six CP932 bytes plus the terminator, which
    // makes 7.
    EXPECT_EQ(ConvertTextEncoding(text.c_str(), TextEncoding::Utf8, TextEncoding::Cp932, nullptr, 0), 7);
    char buffer[7];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ConvertTextEncoding(text.c_str(), TextEncoding::Utf8, TextEncoding::Cp932, buffer, 6), 7);
    EXPECT_EQ(std::string(buffer, 7), "#######");
    EXPECT_EQ(ConvertTextEncoding(text.c_str(), TextEncoding::Utf8, TextEncoding::Cp932, buffer, 7), 0);
    EXPECT_EQ(std::string(buffer), "\x93\xfa\x96\x7b\x8c\xea");
    // A null source text is refused with -1.
    EXPECT_EQ(ConvertTextEncoding(nullptr, TextEncoding::Utf8, TextEncoding::Cp932, buffer, 7), -1);
}

}  // namespace
