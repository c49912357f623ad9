// What graphics tests start the library on: a scratch working folder, the
// headless window system without audio output, a manual clock (vertical
// blanks come at once) and default settings; all undone at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) Velkor::PumpWindowMessages();
    }
    // The device is lost while the window is away; it is made again when
    // the window is active again.
    static void LoseTheDeviceAndComeBack() {
        Platform::Testing::LoseGpuDevices();
        Platform::Testing::InjectActivation(false);
        Platform::Testing::InjectActivation(true);
        PumpAll();
    }
    // The log lines written while the call runs; its result in *result.
    static std::string LoggedBy(const std::function<int()>& call, int* result) {
        Platform::Testing::TakeDebugOutput();
        *result = call();
        return Platform::Testing::TakeDebugOutput();
    }

private:
    TemporaryDirectory folder_;
};
