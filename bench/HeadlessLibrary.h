// The library started for one benchmark on the headless desktop, in a
// scratch folder holding Tonvia's button pictures, drawing to the back
// buffer and presenting without waiting for vertical blanks; on the CPU
// device unless another back end is asked for.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Library/Main/Velkor.h"
#include "Platform/Testing.h"

class HeadlessLibrary {
public:
    explicit HeadlessLibrary(Platform::GpuBackEnd backEnd = Platform::GpuBackEnd::Automatic, int width = 640,
                             int height = 480) {
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() / ("velkor-bench-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::copy(fs::path(VELKOR_SOURCE_DIR) / "data", folder_ / "data", fs::copy_options::recursive);
        fs::current_path(folder_);
        Platform::Testing::UseHeadlessWindowSystem();
        Platform::Testing::UseAudioOutput(Platform::Testing::AudioOutput::Unavailable);
        Velkor::SetLogFileEnabled(0);
        Velkor::ChangeWindowMode(1);
        Velkor::SetVerticalBlankWait(0);
        Velkor::SetScreenSize(width, height);
        Platform::Testing::UseGpuBackEnd(backEnd);
        started_ = Velkor::StartLibrary() == 0;
        Velkor::SelectDrawTarget(-2);
    }
    ~HeadlessLibrary() {
        Velkor::EndLibrary();
        Platform::Testing::UseGpuBackEnd(Platform::GpuBackEnd::Automatic);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    HeadlessLibrary(const HeadlessLibrary&) = delete;
    HeadlessLibrary& operator=(const HeadlessLibrary&) = delete;
    bool Started() const { return started_; }

private:
    std::filesystem::path folder_, previous_;
    bool started_ = false;
};
