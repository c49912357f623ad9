// Tonvia's set-up, frame loop, drop handling, buttons and saving.
#include "TonviaApp.h"

#include <memory>
#include <string>
#include <vector>

#include <Velkor/Velkor.h>

#include "ToneSynthesis.h"

namespace Tonvia {
namespace {

using namespace Velkor;

constexpr int kDroppedPathLength = 100;

struct Button {
    int graphic = -1;
    // A picture that failed to load has no size: the button is then the
    // single point at its anchor, and draws nothing.
    int width = 0, height = 0;
    int x = 0, y = 0;

    // Both edges count, so the column and row just past the picture hit.
    bool Contains(int pointX, int pointY) const {
        return x <= pointX && pointX <= x + width && y <= pointY && pointY <= y + height;
    }
    void Draw() const { DrawGraphic(x, y, graphic, 0); }
};

struct MouseState {
    int x = 0, y = 0;
    bool buttonHeld = false;
    bool clicked = false;
};

struct Picture {
    int softImage = -1;
    int width = 0, height = 0;
    int graphic = -1;
    int sound = -1;
    bool loaded = false;
    bool playing = false;
    std::string outputName;
    WaveImage wave;
    // Why the last drop was refused, shown under the drop prompt.
    std::string refusal;
};

Button LoadButton(const std::string& path) {
    Button button;
    button.graphic = LoadGraphicFile(path.c_str(), 0);
    QueryGraphicSize(button.graphic, &button.width, &button.height);
    return button;
}

// Where an installed Tonvia keeps its button pictures, from its program's
// folder; empty when the folder cannot be read.
std::string InstalledDataFolder() {
    int size = ReadProgramFolder(nullptr, 0);
    if (size <= 0) return {};
    std::string folder(size_t(size), '\0');
    if (ReadProgramFolder(folder.data(), size) != 0) return {};
    folder.resize(size_t(size - 1));
    return folder + TONVIA_DATA_FROM_PROGRAM;
}

// A click is the frame in which the left button is released.
void UpdateMouse(MouseState& mouse) {
    ReadMousePosition(&mouse.x, &mouse.y);
    bool down = (ReadMouseButtons() & MouseButton::Left) != 0;
    if (down) {
        mouse.clicked = false;
        mouse.buttonHeld = true;
    } else if (mouse.buttonHeld) {
        mouse.buttonHeld = false;
        mouse.clicked = true;
    } else {
        mouse.clicked = false;
    }
}

// The newest dropped path, whatever its length; false when none was dropped.
bool TakeDroppedPath(std::string* path) {
    std::vector<char> buffer(kDroppedPathLength);
    int result = PopDroppedFilePathBounded(buffer.data(), int(buffer.size()));
    if (result > 0) {  // too long for the buffer: it stays in the list
        buffer.resize(size_t(result));
        result = PopDroppedFilePathBounded(buffer.data(), int(buffer.size()));
    }
    if (result != 0) return false;
    *path = buffer.data();
    return true;
}

// Reads every pixel through the library, rows top to bottom.
std::vector<uint8_t> ReadPixels(int softImage, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int red = 0, green = 0, blue = 0, alpha = 0;
            ReadSoftImagePixel(softImage, x, y, &red, &green, &blue, &alpha);
            rgb[at++] = uint8_t(red);
            rgb[at++] = uint8_t(green);
            rgb[at++] = uint8_t(blue);
        }
    }
    return rgb;
}

void ReleasePictureHandles(Picture& picture) {
    if (picture.softImage != -1) ReleaseSoftImage(picture.softImage);
    if (picture.graphic != -1) DeleteGraphic(picture.graphic);
    picture.softImage = picture.graphic = -1;
}

std::string RefusalText(WaveResult result, int width, int height) {
    char text[160];
    if (result == WaveResult::TooLarge)
        snprintf(text, sizeof text, "画像が大きすぎます（%dx%d、%lluピクセルまで）", width, height,
                 static_cast<unsigned long long>(kMostPixels));
    else
        snprintf(text, sizeof text, "メモリが足りないため音にできません");
    return text;
}

// The drop steps: decode the picture, stop the old sound, build the wave
// image and the sound, and make the picture drawable.
void LoadDroppedPicture(Picture& picture, const std::string& path, const WaveHeader& header) {
    picture.loaded = false;
    // The reason shown belongs to the last drop only, whatever this one is.
    picture.refusal.clear();
    int softImage = LoadSoftImageFile(path.c_str());
    if (softImage == -1) return;

    if (QuerySoundPlaying(picture.sound) == 1) {
        picture.playing = false;
        HaltSound(picture.sound);
    }
    // The old picture is replaced: none of its handles is needed any more.
    if (picture.sound != -1) ReleaseSound(picture.sound);
    picture.sound = -1;
    ReleasePictureHandles(picture);
    picture.softImage = softImage;

    DrawTextLine(0, 0, "読み込み中・・・", Colour::White, 0);
    PresentFrame();

    picture.outputName = OutputBaseName(path);
    picture.width = picture.height = 0;
    QuerySoftImageSize(softImage, &picture.width, &picture.height);
    std::vector<uint8_t> rgb;
    if (uint64_t(picture.width) * uint64_t(picture.height) <= kMostPixels)
        rgb = ReadPixels(softImage, picture.width, picture.height);
    WaveResult result =
        BuildWaveImage(header, {picture.width, picture.height, rgb.data()}, &picture.wave);
    if (result != WaveResult::Built) {
        picture.refusal = RefusalText(result, picture.width, picture.height);
        picture.outputName.clear();
        ReleasePictureHandles(picture);
        return;
    }

    picture.sound = LoadSoundFromMemory(picture.wave.data(), uint32_t(picture.wave.size()), -1);
    picture.outputName += ".wav";
    picture.graphic = MakeGraphicFromSoftImage(softImage);
    picture.loaded = true;
    ClearDrawTarget(nullptr);
}

void SaveWaveImage(const Picture& picture) {
    bool written = WriteFileFromMemory(picture.outputName.c_str(), picture.wave.data(),
                                       int64_t(picture.wave.size())) == 0;
    ShowMessageBox(written ? "wavファイルを生成しました" : "wavファイルを書き込めませんでした", "Info");
}

void DrawStatus(const Picture& picture) {
    DrawTextFormatted(0, 0, Colour::White, "Now Playing... %s", picture.outputName.c_str());
    DrawTextFormatted(0, 20, Colour::White, "Data Size... %zu", picture.wave.size());
}

// Buttons dim, then bright under the mouse, the play button also while the
// sound plays; a click plays, stops or saves.
void DrawButtons(Picture& picture, const Button& play, const Button& save, const MouseState& mouse) {
    SetDrawTint(128, 128, 128);
    play.Draw();
    DrawGraphic(325, save.y, save.graphic, 0);
    SetDrawTint(255, 255, 255);

    if (play.Contains(mouse.x, mouse.y)) {
        if (mouse.clicked) {
            if (QuerySoundPlaying(picture.sound) == 1) {
                HaltSound(picture.sound);
                picture.playing = false;
                play.Draw();
                return;
            }
            StartSound(picture.sound, PlayType::Background, 1);
            picture.playing = true;
        }
        play.Draw();
        if (picture.playing) play.Draw();
    } else if (save.Contains(mouse.x, mouse.y)) {
        if (mouse.clicked) SaveWaveImage(picture);
        save.Draw();
        if (picture.playing) play.Draw();
    } else if (picture.playing) {
        play.Draw();
    }
}

void DrawLoadedFrame(Picture& picture, const Button& play, const Button& save, const MouseState& mouse) {
    if (QuerySoundPlaying(picture.sound) == 0) picture.playing = false;
    DrawStatus(picture);
    DrawGraphicRotated(320, 240, 300.0 / picture.height, 0.0, picture.graphic, 1, 0);
    DrawButtons(picture, play, save, mouse);
}

void DrawEmptyFrame(const Picture& picture) {
    DrawTextLine(240, 240, "ここに画像をドロップ！", Colour::White, 0);
    if (!picture.refusal.empty()) DrawTextLine(240, 260, picture.refusal.c_str(), Colour::White, 0);
}

}  // namespace

// Everything the program keeps between frames.
struct Program::State {
    Button play, save;
    Picture picture;
    WaveHeader header{};
    MouseState mouse;
    bool running = false;
};

Program::Program() : state_(std::make_unique<State>()) {}
Program::~Program() = default;

int Program::SetUp(const std::string& picture) {
    SetLogFileEnabled(0);
    SetWindowCaption("Tonvia");
    ChangeWindowMode(1);
    if (StartLibrary() == -1) return -1;
    SetRunWhenInactive(1);
    SetFileDropEnabled(1);

    State& s = *state_;
    // Installed, the pictures lie beside the program; run from the build,
    // in data/ of the working directory.
    std::string folder = InstalledDataFolder();
    s.play = LoadButton(folder + "play.jpg");
    if (s.play.graphic == -1) {
        folder = "data\\";
        s.play = LoadButton(folder + "play.jpg");
    }
    s.play.x = 315 - s.play.width;
    s.play.y = 470 - s.play.height;
    s.save = LoadButton(folder + "save.jpg");
    s.save.x = 325;
    s.save.y = 470 - s.save.height;
    s.header = MakeWaveHeaderTemplate();
    SelectDrawTarget(DrawTarget::BackBuffer);
    if (!picture.empty()) LoadDroppedPicture(s.picture, picture, s.header);
    s.running = PumpWindowMessages() == 0;
    return 0;
}

bool Program::IsRunning() const { return state_->running; }

void Program::RunFrame() {
    State& s = *state_;
    if (ClearDrawTarget(nullptr) != 0 || IsKeyDown(Key::Escape)) {
        s.running = false;
        return;
    }
    ClearScreenLog();
    UpdateMouse(s.mouse);

    std::string path;
    if (TakeDroppedPath(&path)) LoadDroppedPicture(s.picture, path, s.header);
    if (s.picture.loaded)
        DrawLoadedFrame(s.picture, s.play, s.save, s.mouse);
    else
        DrawEmptyFrame(s.picture);

    PresentFrame();
    ClearDroppedFiles();
    s.running = PumpWindowMessages() == 0;
}

void Program::ShutDown() { EndLibrary(); }

FrameState Program::Observe() const {
    const Picture& picture = state_->picture;
    return {picture.loaded, picture.playing, picture.outputName, picture.wave.size(), picture.sound,
            picture.refusal};
}

int RunTonvia(const std::string& picture) {
    Program program;
    if (program.SetUp(picture) == -1) return -1;
    while (program.IsRunning()) program.RunFrame();
    program.ShutDown();
    return 0;
}

}  // namespace Tonvia
