// A fresh folder under /tmp that is the current directory while the object
// lives (start-up notes the current directory as the library's base and log
// directory); the previous directory comes back and the folder goes with it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& name) {
        std::string pattern = "/tmp/velkor-" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            ADD_FAILURE() << "no temporary folder for " << name;
            return;
        }
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(pattern);
        path_ = std::filesystem::current_path();  // as the library's full paths spell it
    }
    ~TemporaryDirectory() {
        if (path_.empty()) return;
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_, previous_;
};
