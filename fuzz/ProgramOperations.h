// The operations a fuzzed program is made of: one entry each, a byte of the
// program choosing the entry and the following bytes its arguments. Handles
// come from those the program made (deleted ones stay on the lists, so stale
// handles come up too) or, now and then, are wild values. The platform's
// faults (device loss, failing textures, deactivation, mode changes, a
// library ended and started again) are operations like any other.
#pragma once

#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkSound.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"
#include "ProgramFiles.h"
#include "ProgramInput.h"
#include "ProgramOracles.h"

namespace FuzzHarness {

namespace Testing = Platform::Testing;

// What one program carries between operations: the input cursor, the handle lists the pickers draw
// from, the frames that Present records, and the harness's own copy of blend mode, filter and draw
// target, so that NoteDraw and Clear can decide without asking the library.
struct ProgramState {
    explicit ProgramState(ProgramInput input) : input(input) {}

    ProgramInput input;
    // Handles are appended when made and never removed, so deleted and pre-restart handles stay
    // pickable as stale values.
    std::vector<int> graphics, softImages, fonts, sounds;
    std::vector<PresentedFrame> frames;
    DrawingNotes notes;
    // These match what RestartLibrary resets to; SelectTarget, SetBlend and SetFilter update them
    // only when the library accepts the call.
    int blendMode = 0, filter = 0, drawTarget = -2;
    // False after Deactivate; RunOperation then calls Activate before any operation not marked
    // whileInactive.
    bool active = true;
    // WatchFontDeletion writes here when the font goes, also after the call.
    std::array<int, 8> fontWatches{};
    // Each watch takes the next slot modulo 8, so the ninth watch reuses the first slot while the
    // library may still write to it.
    int nextWatch = 0;

    // A handle of the list, or now and then a wild or stale value.
    int Pick(const std::vector<int>& made) {
        uint8_t b = input.Byte();
        // Bytes below 224 pick a listed handle by modulo, so a list of 3 maps byte 7 to its second
        // entry; an empty list sends every byte to the wild values.
        if (!made.empty() && b < 224) return made[b % made.size()];
        const int first = made.empty() ? 0 : made.front();
        // Each of the 8 wild values is reached by 4 of the bytes 224 to 255; byte 230 gives 230 %
        // 8 = 6, which is first + 1. With no handles, first is 0.
        const int wild[] = {-1, -2, -4, 0, 0x7FFFFFFF, first ^ 0x10000, first + 1, int(0x80000000u)};
        return wild[b % 8];
    }
    void Keep(std::vector<int>& made, int handle) {
        // Only -1 is dropped; any other result, even another negative one, joins the list.
        if (handle != -1) made.push_back(handle);
    }
    // The references stay valid because Files() returns a static object.
    const std::string& PicturePath() { return PickFrom(Files().picturePaths); }
    const std::string& SoundPath() { return PickFrom(Files().soundPaths); }
    const std::vector<uint8_t>& SoundImage() { return PickFrom(Files().soundImages); }
    template <class T>
    const T& PickFrom(const std::vector<T>& list) {
        // The modulo needs a non-empty list; Files() always adds the seed paths and the made wave,
        // so none of the three lists is empty.
        return list[input.Byte() % list.size()];
    }
    // Each channel may come out as -20 or 300 as well as 0 to 255.
    std::array<int, 3> Colour() { return {input.Level(), input.Level(), input.Level()}; }
    std::array<int, 4> Rectangle() {
        return {input.Coordinate(), input.Coordinate(), input.Coordinate(), input.Coordinate()};
    }
    int AnyGraphic() { return Pick(graphics); }
    // Bytes below 40 give the default font without reading further; other bytes are followed by
    // Pick's own byte.
    int AnyFont() { return input.Byte() < 40 ? Velkor::Font::Default : Pick(fonts); }
    int AnySound() { return Pick(sounds); }
    int AnySoftImage() { return Pick(softImages); }
    std::string Text() {
        static const char* const kTexts[] = {"Velkor", "Ag 123 !?", "\x83\x65\x83\x4c\x83\x58\x83\x67",
                                             "\x83\x5c\x95\x5c\\n", "line\none", "\x82"};
        uint8_t b = input.Byte();
        // Bytes below 200 pick one of the six fixed texts by b % 6; higher bytes build a text from
        // the program's following bytes.
        return b < 200 ? kTexts[b % 6] : input.Text();
    }

    // A draw that the back ends may round differently.
    void NoteDraw(bool transparent, bool freeAngle = false) {
        // Only these blend states count as exact: mode 0 on a draw that is not transparent, or
        // mode 6, 7, 8 or 14.
        bool exact = (blendMode == 0 && !transparent) || blendMode == 6 || blendMode == 7 || blendMode == 8 ||
                     blendMode == 14;
        // Every inexact or filtered draw adds one; ExpectMatchingBackEnds turns the count into a
        // per-channel tolerance capped at 4.
        if (!exact || filter != 0) ++notes.blendedDraws;
        // Once set, this stays set until the notes are reset by a full clear of target -2 or by
        // RestartLibrary.
        notes.freeAngle |= freeAngle;
    }
};

inline void PumpAll() {
    // The cap of 64 pumps stops a queue that keeps refilling from looping forever.
    for (int turns = 0; turns < 64 && Platform::CountQueuedMessages() > 0; ++turns) Velkor::PumpWindowMessages();
}

inline void Activate(ProgramState& s) {
    // The window is un-minimized and activated before the pump, so the library handles both before
    // the next operation runs.
    Testing::InjectMinimize(false);
    Testing::InjectActivation(true);
    PumpAll();
    s.active = true;
}

inline void Present(ProgramState& s) {
    Velkor::PresentFrame();
    // Frames past kMaxRecordedFrames are still presented but not kept; every run stops at the same
    // cap, so frame counts stay comparable. Each frame carries the notes as they stood when it was
    // presented.
    if (s.frames.size() < kMaxRecordedFrames) s.frames.push_back({Testing::ReadWindowFrame(), s.notes});
}

inline void Clear(ProgramState& s) {
    // Bytes below 160 clear the whole target, and only that case resets the notes, and only when
    // the target is -2.
    if (s.input.Byte() < 160) {
        Velkor::ClearDrawTarget(nullptr);
        if (s.drawTarget == -2) s.notes = {};
        return;
    }
    // The four coordinates are not ordered, so right may come out left of left.
    auto [left, top, right, bottom] = s.Rectangle();
    Velkor::DRAW_RECT part{left, top, right, bottom};
    Velkor::ClearDrawTarget(&part);
}

inline void SelectTarget(ProgramState& s) {
    // The condition byte is read first; bytes below 200 then read one more byte for -2 down to -5,
    // so byte 7 gives -2 - 3 = -5. Other bytes pick a graphic handle.
    const int target = s.input.Byte() < 200 ? -2 - s.input.Range(0, 3) : s.AnyGraphic();
    if (Velkor::SelectDrawTarget(target) == 0) s.drawTarget = target;
}

// Angles in 64ths of a turn: every 16th a quarter turn, the rest free.
inline void DrawRotated(ProgramState& s) {
    // Arguments are read into locals in declaration order, which fixes the order bytes are
    // consumed; reading them inside the call would leave that order unspecified.
    const int x = s.input.Coordinate(), y = s.input.Coordinate();
    // The scale runs in eighths from 0 up to 5.0 (40 / 8).
    const int eighths = s.input.Range(0, 40);
    const int step = s.input.Byte() % 64;
    const int graphic = s.AnyGraphic(), transparent = s.input.Flag(), turn = s.input.Flag();
    s.NoteDraw(transparent != 0, step % 16 != 0);
    // step * pi / 32 makes 64 steps a full turn, so step 16 is pi / 2; only steps that are
    // multiples of 16 count as exact angles.
    Velkor::DrawGraphicRotated(x, y, eighths / 8.0, step * (std::numbers::pi / 32), graphic, transparent, turn);
}

inline void DrawRect(ProgramState& s) {
    const int x = s.input.Coordinate(), y = s.input.Coordinate();
    // Source and size ranges reach a few pixels below zero and past 64 by 48, the largest made
    // picture.
    const int sourceX = s.input.Range(-4, 70), sourceY = s.input.Range(-4, 50);
    const int width = s.input.Range(-2, 70), height = s.input.Range(-2, 50);
    const int graphic = s.AnyGraphic(), transparent = s.input.Flag(), turn = s.input.Flag();
    s.NoteDraw(transparent != 0);
    Velkor::DrawGraphicRect(x, y, sourceX, sourceY, width, height, graphic, transparent, turn);
}

inline void SetBlend(ProgramState& s) {
    // Mode -1 is included; the harness keeps its copy only when SetBlendMode returns 0.
    const int mode = s.input.Range(-1, 23), parameter = s.input.Level();
    if (Velkor::SetBlendMode(mode, parameter) == 0) s.blendMode = mode;
}

inline void SetFilter(ProgramState& s) {
    // The filter is tracked only on success, so a rejected mode leaves NoteDraw using the last
    // accepted one.
    const int mode = s.input.Range(-1, 3);
    if (Velkor::SetDrawFilterMode(mode) == 0) s.filter = mode;
}

inline int FontType(ProgramState& s) {
    static const int kTypes[] = {-1, 0, 1, 2, 3, 18, 19, 34, 35, 7};
    // One byte chosen modulo 10 picks a type from the table.
    return kTypes[s.input.Byte() % 10];
}

inline const char* FaceName(ProgramState& s) {
    static const char* const kFaces[] = {nullptr, "IPAGothic", "MS Gothic", "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e",
                                         "No such face", ""};
    // Includes a null face and an empty name, chosen by one byte modulo 6.
    return kFaces[s.input.Byte() % 6];
}

inline void CreateFont(ProgramState& s) {
    const char* face = FaceName(s);
    const int size = s.input.Range(-1, 40), thickness = s.input.Range(-1, 9), type = FontType(s);
    const int characterSet = s.input.Range(-1, 4), edge = s.input.Range(-1, 4), italic = s.input.Flag();
    // A failed creation returning -1 adds nothing to the font list.
    s.Keep(s.fonts, Velkor::CreateFontToHandle(face, size, thickness, type, characterSet, edge, italic));
}

inline void ConfigureDefaultFont(ProgramState& s) {
    const char* face = FaceName(s);
    const int size = s.input.Range(-1, 40), thickness = s.input.Range(-1, 9), type = FontType(s);
    const int characterSet = s.input.Range(-1, 4), edge = s.input.Range(-1, 4), italic = s.input.Flag();
    Velkor::ConfigureDefaultFont(face, size, thickness, type, characterSet, edge, italic);
}

// The results are thrown away; only the calls are exercised, with pickable stale and wild handles.
inline void QueryFont(ProgramState& s) {
    char face[256];
    int size, thickness, type, characterSet, edge, italic;
    const int font = s.AnyFont();
    Velkor::QueryFontSize(font);
    Velkor::QueryFontSpacing(font);
    Velkor::QueryFontState(font, face, &size, &thickness, &type, &characterSet, &edge, &italic);
}

inline void DrawText(ProgramState& s) {
    const int x = s.input.Coordinate(), y = s.input.Coordinate();
    const std::string text = s.Text();
    // A word times 0x101 can pass 24 bits: 0xFFFF gives 0x100FEFF.
    const int colour = s.input.Word() * 0x101, edge = s.input.Word() * 0x101;
    const int font = s.AnyFont(), vertical = s.input.Flag();
    // Text is always noted as a transparent draw, so it always counts as blended unless the blend
    // mode is 6, 7, 8 or 14 with no filter.
    s.NoteDraw(true);
    Velkor::DrawTextWithFont(x, y, text.c_str(), colour, font, edge, vertical);
}

inline void LoadSoundImage(ProgramState& s) {
    const std::vector<uint8_t>& image = s.SoundImage();
    // Bytes below 200 pass -1; others pass a listed, stale or wild sound handle as the shared one.
    const int shared = s.input.Byte() < 200 ? -1 : s.AnySound();
    s.Keep(s.sounds, Velkor::LoadSoundFromMemory(image.data(), uint32_t(image.size()), shared));
}

// The wait play type would wait for the manual output forever.
inline void StartSound(ProgramState& s) {
    // The play type is 3 or 1, never the wait type.
    const int sound = s.AnySound(), playType = s.input.Flag() ? 3 : 1, restart = s.input.Range(0, 2);
    Velkor::StartSound(sound, playType, restart);
}

inline void PlayAudio(ProgramState& s) {
    // Between 1 and 8 blocks of 1024 output frames, with the library serviced after each block so
    // it can refill.
    for (int blocks = s.input.Range(1, 8); blocks > 0; --blocks) {
        Testing::AdvanceAudio(1024);
        Velkor::ServiceSounds();
    }
    Testing::ReadMixedAudio();
}

inline void AttachPad(ProgramState& s) {
    Testing::FakePad pad;
    pad.xinputClass = s.input.Flag();
    pad.forceFeedback = s.input.Flag();
    Testing::AttachFakePad(pad);
}

inline void ReadPad(ProgramState& s) {
    Velkor::PAD_STATE state;
    // Pad indices -1 to 4; the state read is ignored.
    Velkor::ReadPadState(s.input.Range(-1, 4), &state);
}

// Reads no bytes; every result is discarded.
inline void ReadInput(ProgramState&) {
    unsigned char keys[256];
    int x, y;
    Velkor::ReadKeyboardState(keys);
    Velkor::ReadMouseButtons();
    Velkor::ReadMouseWheel();
    Velkor::ReadMouseWheelHorizontal();
    Velkor::ReadMousePosition(&x, &y);
}

// Left to the next pump: an inactive window's pump waits until the window
// is active again, and a headless one has no user to bring it back. The
// next operation that needs the window activates it, in the same pump.
inline void Deactivate(ProgramState& s) {
    // One flag picks minimizing or deactivation; neither is pumped here.
    if (s.input.Flag())
        Testing::InjectMinimize(true);
    else
        Testing::InjectActivation(false);
    s.active = false;
}

// The graphics stay when the flag is off; the size swaps between two modes.
inline void ChangeScreenMode(int deleteGraphics) {
    // Starting at 0 means a failed query picks 640 by 480; a width of 640 swaps to 800 by 600.
    int width = 0, height = 0;
    Velkor::QueryGraphicSize(-2, &width, &height);
    // Set before the size change so that this mode change uses the flag.
    Velkor::SetDeleteGraphicsOnModeChange(deleteGraphics);
    Velkor::SetScreenSize(width == 640 ? 800 : 640, width == 640 ? 600 : 480);
}

inline void RestartLibrary(ProgramState& s) {
    // Checked between the end and the restart, so anything left behind inside the program is
    // reported under its own label.
    Velkor::EndLibrary();
    CheckNothingRemains("EndLibrary in the program");
    Velkor::StartLibrary();
    // Handle lists and font watches are kept, so earlier handles become stale after the restart.
    s.notes = {};
    s.blendMode = s.filter = 0;
    s.drawTarget = -2;
}

// A plain function pointer, so only lambdas without captures fit; name is what the trace prints.
struct Operation {
    const char* name;
    void (*run)(ProgramState& s);
    bool whileInactive = false;  // runs without the window active (others would wait for it)
};

// One line an operation; new operations go at the end, so that the corpus
// keeps its meaning.
inline const Operation kOperations[] = {
    // Graphics made and deleted.
    {"LoadGraphicFile", [](ProgramState& s) { const std::string& path = s.PicturePath(); s.Keep(s.graphics, Velkor::LoadGraphicFile(path.c_str(), s.input.Flag())); }},
    {"LoadSoftImageFile", [](ProgramState& s) { s.Keep(s.softImages, Velkor::LoadSoftImageFile(s.PicturePath().c_str())); }},
    {"MakeGraphicFromSoftImage", [](ProgramState& s) { s.Keep(s.graphics, Velkor::MakeGraphicFromSoftImage(s.AnySoftImage())); }},
    {"ReadSoftImage", [](ProgramState& s) { int w, h, r, g, b, a, image = s.AnySoftImage(), x = s.input.Range(-1, 70), y = s.input.Range(-1, 50); Velkor::QuerySoftImageSize(image, &w, &h); Velkor::ReadSoftImagePixel(image, x, y, &r, &g, &b, &a); }},
    {"ReleaseSoftImage", [](ProgramState& s) { Velkor::ReleaseSoftImage(s.AnySoftImage()); }},
    {"DeriveGraphic", [](ProgramState& s) { int x = s.input.Range(-2, 64), y = s.input.Range(-2, 48), w = s.input.Range(-1, 64), h = s.input.Range(-1, 48); s.Keep(s.graphics, Velkor::DeriveGraphic(x, y, w, h, s.AnyGraphic())); }},
    {"QueryGraphicSize", [](ProgramState& s) { int w, h; Velkor::QueryGraphicSize(s.AnyGraphic(), &w, &h); }},
    {"DeleteGraphic", [](ProgramState& s) { Velkor::DeleteGraphic(s.AnyGraphic()); }},
    // How graphics are made.
    {"SetTransparentColour", [](ProgramState& s) { auto [r, g, b] = s.Colour(); Velkor::SetTransparentColour(r, g, b); }},
    {"SetUseTransparentColour", [](ProgramState& s) { Velkor::SetUseTransparentColour(s.input.Flag()); }},
    {"SetTransparentColourFromTopLeft", [](ProgramState& s) { Velkor::SetTransparentColourFromTopLeft(s.input.Flag()); }},
    {"SetAlphaFromTransparentColour", [](ProgramState& s) { Velkor::SetAlphaFromTransparentColour(s.input.Flag()); }},
    {"SetGraphicColourBits", [](ProgramState& s) { Velkor::SetGraphicColourBits(s.input.Range(0, 2) * 16); }},
    {"SetUseAlphaTest", [](ProgramState& s) { Velkor::SetUseAlphaTest(s.input.Flag()); }},
    {"SetManagedTextures", [](ProgramState& s) { Velkor::SetManagedTextures(s.input.Flag()); }},
    {"SetGraphicMipLevels", [](ProgramState& s) { Velkor::SetGraphicMipLevels(s.input.Range(-1, 4)); }},
    {"SetMaxTextureSize", [](ProgramState& s) { Velkor::SetMaxTextureSize(s.input.Range(0, 3) * 16); }},
    {"SetKeepGraphicSource", [](ProgramState& s) { Velkor::SetKeepGraphicSource(s.input.Flag()); }},
    // Drawing.
    {"SelectDrawTarget", SelectTarget},
    {"ClearDrawTarget", Clear},
    {"PresentFrame", Present},
    {"DrawGraphic", [](ProgramState& s) { int x = s.input.Coordinate(), y = s.input.Coordinate(), g = s.AnyGraphic(), t = s.input.Flag(); s.NoteDraw(t); Velkor::DrawGraphic(x, y, g, t); }},
    {"DrawGraphicRotated", DrawRotated},
    {"DrawGraphicRect", DrawRect},
    {"SetDrawTint", [](ProgramState& s) { auto [r, g, b] = s.Colour(); Velkor::SetDrawTint(r, g, b); }},
    {"SetBlendMode", SetBlend},
    {"SetAlphaTest", [](ProgramState& s) { int function = s.input.Range(-1, 9); Velkor::SetAlphaTest(function, s.input.Level()); }},
    {"SetDrawFilterMode", SetFilter},
    {"SetDrawClipRect", [](ProgramState& s) { auto [l, t, r, b] = s.Rectangle(); Velkor::SetDrawClipRect(l, t, r, b); }},
    {"SetBlendGraphic", [](ProgramState& s) { int g = s.input.Byte() < 60 ? -1 : s.AnyGraphic(), type = s.input.Range(-1, 2), first = s.input.Level(); Velkor::SetBlendGraphic(g, type, first, s.input.Level()); }},
    {"FlushVertexBatch", [](ProgramState&) { Velkor::FlushVertexBatch(); }},
    {"SetBackgroundColour", [](ProgramState& s) { auto [r, g, b] = s.Colour(); Velkor::SetBackgroundColour(r, g, b); }},
    // Fonts and text.
    {"CreateFontToHandle", CreateFont},
    {"DeleteFont", [](ProgramState& s) { Velkor::DeleteFont(s.AnyFont()); }},
    {"IsFontHandle", [](ProgramState& s) { Velkor::IsFontHandle(s.AnyFont()); }},
    {"ConfigureDefaultFont", ConfigureDefaultFont},
    {"SetDefaultFontSpacing", [](ProgramState& s) { Velkor::SetDefaultFontSpacing(s.input.Range(-4, 12)); }},
    {"SetFontSpacing", [](ProgramState& s) { int pixels = s.input.Range(-4, 12); Velkor::SetFontSpacing(pixels, s.AnyFont()); }},
    {"QueryFont", QueryFont},
    {"WatchFontDeletion", [](ProgramState& s) { Velkor::WatchFontDeletion(s.AnyFont(), &s.fontWatches[s.nextWatch++ % 8]); }},
    {"DrawTextWithFont", DrawText},
    {"DrawTextLine", [](ProgramState& s) { int x = s.input.Coordinate(), y = s.input.Coordinate(); std::string t = s.Text(); int colour = s.input.Word() * 0x101; s.NoteDraw(true); Velkor::DrawTextLine(x, y, t.c_str(), colour, s.input.Word()); }},
    {"DrawTextFormatted", [](ProgramState& s) { int x = s.input.Coordinate(), y = s.input.Coordinate(); std::string t = s.Text(); s.NoteDraw(true); Velkor::DrawTextFormatted(x, y, -1, "%s %d", t.c_str(), s.input.Word()); }},
    {"MakeColour", [](ProgramState& s) { auto [r, g, b] = s.Colour(); Velkor::MakeColour(r, g, b); }},
    {"AddScreenLogText", [](ProgramState& s) { s.notes.blendedDraws += 1; Velkor::AddScreenLogText(s.Text().c_str()); }},
    {"ClearScreenLog", [](ProgramState&) { Velkor::ClearScreenLog(); }},
    // Sound.
    {"LoadSoundFromMemory", LoadSoundImage},
    {"LoadSoundFile", [](ProgramState& s) { s.Keep(s.sounds, Velkor::LoadSoundFile(s.SoundPath().c_str())); }},
    {"StartSound", StartSound},
    {"HaltSound", [](ProgramState& s) { Velkor::HaltSound(s.AnySound()); }},
    {"QuerySoundPlaying", [](ProgramState& s) { Velkor::QuerySoundPlaying(s.AnySound()); }},
    {"ReleaseSound", [](ProgramState& s) { Velkor::ReleaseSound(s.AnySound()); }},
    {"SetSoundVolume", [](ProgramState& s) { int sound = s.AnySound(); Velkor::SetSoundVolume(sound, s.input.Level()); }},
    {"SetSoundPan", [](ProgramState& s) { int sound = s.AnySound(); Velkor::SetSoundPan(sound, s.input.Level() * 2 - 255); }},
    {"SetSoundFrequency", [](ProgramState& s) { int sound = s.AnySound(); Velkor::SetSoundFrequency(sound, s.input.Word() * 2 - 1); }},
    {"SeekSound", [](ProgramState& s) { int sound = s.AnySound(); Velkor::SeekSound(sound, s.input.Word() - 100); }},
    {"QuerySoundPosition", [](ProgramState& s) { Velkor::QuerySoundPosition(s.AnySound()); }},
    {"SetMasterVolume", [](ProgramState& s) { Velkor::SetMasterVolume(s.input.Level()); }},
    {"PlayAudio", PlayAudio, true},
    // Input.
    {"InjectKey", [](ProgramState& s) { int key = s.input.Byte(); Testing::InjectKey(key, s.input.Flag()); }, true},
    {"InjectMouse", [](ProgramState& s) { int button = 1 << s.input.Range(0, 2); Testing::InjectMouseButton(button, s.input.Flag()); int delta = s.input.Range(-240, 0); Testing::InjectWheel(delta, s.input.Flag()); }, true},
    {"PumpWindowMessages", [](ProgramState&) { PumpAll(); }},
    {"IsKeyDown", [](ProgramState& s) { Velkor::IsKeyDown(s.input.Byte()); }},
    {"IsKeyPressedOrReleased", [](ProgramState& s) { Velkor::IsKeyPressed(s.input.Range(-1, 254)); Velkor::IsKeyReleased(s.input.Range(0, 255) * 2); }},
    {"ReadInput", ReadInput},
    {"AttachFakePad", AttachPad, true},
    {"DetachFakePads", [](ProgramState&) { Testing::DetachFakePads(); }, true},
    {"QueryPadCount", [](ProgramState&) { Velkor::QueryPadCount(); }},
    {"ReadPadState", ReadPad},
    {"StartPadVibration", [](ProgramState& s) { int pad = s.input.Range(-1, 3), power = s.input.Word() % 1100; Velkor::StartPadVibration(pad, power, s.input.Word() % 3000 - 1); }},
    {"StopPadVibration", [](ProgramState& s) { Velkor::StopPadVibration(s.input.Range(-1, 3)); }},
    // Time and loading.
    {"SetFrameRate", [](ProgramState& s) { Velkor::SetFrameRate(s.input.Range(-1, 130)); }, true},
    {"QueryFrameSeconds", [](ProgramState&) { Velkor::QueryFrameSeconds(); }, true},
    {"AdvanceClock", [](ProgramState& s) { Testing::AdvanceClock(s.input.Byte()); }, true},
    {"SetUseAsyncLoading", [](ProgramState& s) { Velkor::SetUseAsyncLoading(s.input.Flag()); Velkor::IsAsyncLoadingUsed(); }, true},
    // The platform's faults.
    {"LoseDevice", [](ProgramState&) { Testing::LoseGpuDevices(); }, true},
    {"Deactivate", Deactivate, true},
    {"Activate", Activate, true},
    {"FailTextureCreation", [](ProgramState& s) { int count = s.input.Range(1, 4); Testing::FailGpuStep(Testing::GpuStep::CreateTexture, count, s.input.Range(0, 7)); }, true},
    {"ChangeScreenModeKeepingGraphics", [](ProgramState&) { ChangeScreenMode(0); }},
    {"ChangeScreenMode", [](ProgramState&) { ChangeScreenMode(1); }},
    {"RestartLibrary", RestartLibrary},
};

}  // namespace FuzzHarness
