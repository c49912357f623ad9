// What graphics tests start the library on: a scratch working folder, the
// headless window system without audio output, a manual clock (vertical
// blanks come at once) and default settings; all undone at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"

class HeadlessGraphics {
public:
    explicit HeadlessGraphics(const std::string& name) : folder_(name) {
        EXPECT_TRUE(Platform::Testing::UseHeadlessWindowSystem());
        Velkor::RestoreDefaultWindowSettings();
        Velkor::RestoreDefaultScreenSettings();
        Velkor::ChangeWindowMode(1);
        Platform::Testing::UseManualClock(1000);
        Platform::Testing::UseAudioOutput(Platform::Testing::AudioOutput::Unavailable);
        Platform::Testing::CaptureDebugOutput();
    }
    ~HeadlessGraphics() {
        Velkor::EndLibrary();
        Platform::Testing::StopCapturingDebugOutput();
        Platform::Testing::RestoreGpuDefaults();
        Platform::Testing::RestoreAllModulesAndClasses();
        Platform::Testing::RestoreHeadlessDesktop();
        Platform::Testing::UseAudioOutput(Platform::Testing::AudioOutput::Device);
        Platform::Testing::UseRealClock();
    }
    HeadlessGraphics(const HeadlessGraphics&) = delete;
    HeadlessGraphics& operator=(const HeadlessGraphics&) = delete;

    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    TemporaryDirectory folder_;
};
