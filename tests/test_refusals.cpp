// Refused calls return -1 with one line naming the call and the value, seen
// through the log callback. The library's original operations keep their
// Log.txt as it was (the line goes only beside it); the others, and the
// lines those operations already had, are written to Log.txt too. Before
// StartLibrary the line still reaches the callback.
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"

namespace {

using namespace Velkor;

// The handle value used in every bad-handle case. The expected lines spell it out as 12345.
constexpr int kBadHandle = 12345;

// BesideLogFile: the line reaches the callback only and Log.txt stays byte for byte the same.
// AlsoInLogFile: the line is also appended to Log.txt.
enum class Written { BesideLogFile, AlsoInLogFile };

struct Case {
    std::function<int()> call;
    std::string line;  // UTF-8, as the callback receives it
    Written written;
};

class Refusals : public testing::Test {
protected:
    // The callback is set before each test body, so even calls made before StartLibrary are
    // caught. The destructor body runs before lines_ is destroyed, so the callback is removed
    // while its vector still exists.
    Refusals() { SetLogCallback(Collect, &lines_); }
    ~Refusals() override { SetLogCallback(nullptr, nullptr); }

    // Casts the user data back to the vector that was installed with it and appends the line.
    static void Collect(const char* line, void* lines) {
        static_cast<std::vector<std::string>*>(lines)->push_back(line);
    }
    // Reads the whole Log.txt. If the file is missing, the stream fails to open and the result is
    // an empty string.
    std::string LogFile() const {
        std::ifstream file(headless_.Folder() / "Log.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // Each call refused with exactly its line, in Log.txt or not as the case says.
    void ExpectRefusals(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            // Cleared before each call, so only that call's lines are compared.
            lines_.clear();
            std::string before = LogFile();
            EXPECT_EQ(c.call(), -1);
            // Exactly one line, and equal to the expected one.
            EXPECT_EQ(lines_, std::vector<std::string>{c.line});
            std::string after = LogFile();
            if (c.written == Written::BesideLogFile) {
                // Byte for byte the same as before the call.
                EXPECT_EQ(after, before);
            } else {
                // The file grew and its old content is an unchanged prefix, so the line was
                // appended.
                EXPECT_GT(after.size(), before.size());
                EXPECT_EQ(after.compare(0, before.size(), before), 0);
            }
        }
    }

    HeadlessGraphics headless_{"refusals"};
    std::vector<std::string> lines_;
};

TEST_F(Refusals, CallsBeforeStartLibraryNameTheirOperation) {
    // A valid 256-byte buffer, so the refusal before StartLibrary cannot be blamed on the pointer.
    unsigned char keys[256];
    ExpectRefusals({
        {[] { return DrawGraphic(0, 0, kBadHandle, 1); }, "DrawGraphic: needs StartLibrary", Written::BesideLogFile},
        {[] { return SelectDrawTarget(DrawTarget::BackBuffer); }, "SelectDrawTarget: needs StartLibrary",
         Written::BesideLogFile},
        {[] { return StartSound(kBadHandle, PlayType::Background, 1); }, "StartSound: needs StartLibrary",
         Written::BesideLogFile},
        {[] { return DrawCircle(5, 5, 3, 0, 1); }, "DrawCircle: needs StartLibrary", Written::BesideLogFile},
        {[&] { return ReadKeyboardState(keys); }, "ReadKeyboardState: needs StartLibrary", Written::BesideLogFile},
        {[] { return LoadFontFile("a.ttf"); }, "LoadFontFile: needs StartLibrary", Written::BesideLogFile},
    });
    // None of these refused calls creates Log.txt before the library is started.
    EXPECT_FALSE(std::filesystem::exists(headless_.Folder() / "Log.txt"));
}

TEST_F(Refusals, BadHandlesAreNamedBesideTheFixedLogFile) {
    // The manual audio output lets StartLibrary succeed without a sound device.
    Platform::Testing::UseAudioOutput(Platform::Testing::AudioOutput::Manual);
    ASSERT_EQ(StartLibrary(), 0);
    // These output variables are never read. They only give the queries valid pointers.
    int width, height, red;
    char face[256];
    // Builds "<operation>: 12345 is not a <kind> handle".
    auto bad = [](const char* operation, const char* what) {
        return std::string(operation) + ": " + std::to_string(kBadHandle) + " is not a " + what + " handle";
    };
    const Written quiet = Written::BesideLogFile;
    ExpectRefusals({
        {[] { return DeleteGraphic(kBadHandle); }, bad("DeleteGraphic", "graphic"), quiet},
        {[&] { return QueryGraphicSize(kBadHandle, &width, &height); }, bad("QueryGraphicSize", "graphic"), quiet},
        {[] { return DrawGraphic(0, 0, kBadHandle, 1); }, bad("DrawGraphic", "graphic"), quiet},
        {[] { return DrawGraphicRotated(50, 50, 1.0, 0.5, kBadHandle, 1, 0); }, bad("DrawGraphicRotated", "graphic"),
         quiet},
        {[] { return DrawGraphicRect(0, 0, 0, 0, 4, 4, kBadHandle, 1, 0); }, bad("DrawGraphicRect", "graphic"), quiet},
        {[] { return DrawGraphicRect(0, 0, 0, 0, 0, 4, kBadHandle, 1, 0); },
         "DrawGraphicRect: 0 x 4 is not a size of a rectangle", quiet},
        {[] { return DeriveGraphic(0, 0, 4, 4, kBadHandle); }, bad("DeriveGraphic", "graphic"), quiet},
        {[] { return SetBlendGraphic(kBadHandle, 0, 255, 0); }, bad("SetBlendGraphic", "graphic"), quiet},
        {[] { return MakeGraphicFromSoftImage(kBadHandle); }, bad("MakeGraphicFromSoftImage", "soft image"), quiet},
        {[&] { return QuerySoftImageSize(kBadHandle, &width, &height); }, bad("QuerySoftImageSize", "soft image"),
         quiet},
        {[&] { return ReadSoftImagePixel(kBadHandle, 0, 0, &red, nullptr, nullptr, nullptr); },
         bad("ReadSoftImagePixel", "soft image"), quiet},
        {[] { return ReleaseSoftImage(kBadHandle); }, bad("ReleaseSoftImage", "soft image"), quiet},
        {[] { return LoadSoftImageFile("missing.png"); }, "LoadSoftImageFile: \"missing.png\" is missing or no picture",
         quiet},
        {[] { return DeleteFont(kBadHandle); }, bad("DeleteFont", "font"), quiet},
        {[] { return QueryFontSize(kBadHandle); }, bad("QueryFontSize", "font"), quiet},
        {[] { return QueryFontSpacing(kBadHandle); }, bad("QueryFontSpacing", "font"), quiet},
        {[] { return SetFontSpacing(2, kBadHandle); }, bad("SetFontSpacing", "font"), quiet},
        {[&] { return QueryFontState(kBadHandle, face, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         bad("QueryFontState", "font"), quiet},
        {[&] { return WatchFontDeletion(kBadHandle, &red); }, bad("WatchFontDeletion", "font"), quiet},
        {[] { return StartSound(kBadHandle, PlayType::Background, 1); }, bad("StartSound", "sound"), quiet},
        {[] { return HaltSound(kBadHandle); }, bad("HaltSound", "sound"), quiet},
        {[] { return QuerySoundPlaying(kBadHandle); }, bad("QuerySoundPlaying", "sound"), quiet},
        {[] { return ReleaseSound(kBadHandle); }, bad("ReleaseSound", "sound"), quiet},
        // The lines these calls have always written to Log.txt.
        {[] { return SelectDrawTarget(kBadHandle); },
         "SelectDrawTarget: 12345 is neither a screen target nor a drawable graphic", Written::AlsoInLogFile},
        {[] { return DrawTextWithFont(0, 0, "a", Colour::White, kBadHandle, 0, 0); },
         reinterpret_cast<const char*>(u8"フォントハンドル値が異常です"), Written::AlsoInLogFile},
    });
}

TEST_F(Refusals, NullPointersAndNegativeSizesAreRefusedNotFollowed) {
    Platform::Testing::UseAudioOutput(Platform::Testing::AudioOutput::Manual);
    ASSERT_EQ(StartLibrary(), 0);
    // 2 x 2 pixels at 4 bytes each, all zero.
    const unsigned char pixels[4 * 4] = {};
    // A real graphic, so the UpdateGraphicPixels case is refused only for its null pixels.
    const int graphic = MakeGraphicFromPixels(pixels, 2, 2);
    ASSERT_NE(graphic, -1);
    char buffer[16];
    // A valid record, so the LoadPictureFile case with a null path is refused only for the path.
    PICTURE_PIXELS picture;
    const Written logged = Written::AlsoInLogFile;
    ExpectRefusals({
        // The sound load's own line: a null image is no sound file.
        {[] { return LoadSoundFromMemory(nullptr, 44, -1); },
         reinterpret_cast<const char*>(u8"音声ファイルのＰＣＭへの変換に失敗しました"), logged},
        {[] { return LoadGraphicFromMemory(nullptr, 44, 0); },
         "LoadGraphicFromMemory: the picture's bytes are null (size 44)", logged},
        {[&] { return LoadGraphicFromMemory(pixels, -1, 0); }, "LoadGraphicFromMemory: -1 is not a size of a picture",
         logged},
        {[] { return MakeGraphicFromPixels(nullptr, 2, 2); }, "MakeGraphicFromPixels: the pixels of 2 x 2 are null",
         logged},
        {[&] { return MakeGraphicFromPixels(pixels, -2, 2); },
         "MakeGraphicFromPixels: -2 x 2 is not a size of a graphic", logged},
        {[&] { return UpdateGraphicPixels(graphic, nullptr); },
         "UpdateGraphicPixels: the pixels for graphic " + std::to_string(graphic) + " are null", logged},
        {[] { return WriteFileFromMemory("out.bin", nullptr, 4); },
         "WriteFileFromMemory: the 4 bytes for \"out.bin\" are null", logged},
        {[&] { return WriteFileFromMemory("out.bin", pixels, -1); }, "WriteFileFromMemory: size -1 is negative",
         logged},
        {[&] { return PopDroppedFilePathBounded(buffer, -1); },
         "PopDroppedFilePathBounded: buffer size -1 is negative", logged},
        {[] { return ReadKeyboardState(nullptr); }, "ReadKeyboardState: keys is null", logged},
        {[] { return ReadPadState(0, nullptr); }, "ReadPadState: state is null", logged},
        {[&] { return LoadPictureFile(nullptr, &picture); }, "LoadPictureFile: no path", logged},
        {[] { return LoadPictureFile("a.png", nullptr); }, "LoadPictureFile: the record for \"a.png\" is null",
         logged},
        {[] { return ReleasePicture(nullptr); }, "ReleasePicture: the record is null", logged},
    });
    // Neither refused WriteFileFromMemory call creates the file.
    EXPECT_FALSE(std::filesystem::exists(headless_.Folder() / "out.bin"));
}

}  // namespace
