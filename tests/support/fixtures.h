#pragma once
// Small helpers for tests that need files: a scratch folder, the current directory kept, running
// sox.
#include "tests/support/files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Puts the process's current directory back when it ends, so a test that lets the program move it
// (the open dialog does) leaves the next test in a folder that still exists.
class KeepCurrentDirectory {
public:
    KeepCurrentDirectory();
    KeepCurrentDirectory(const KeepCurrentDirectory&) = delete;
    KeepCurrentDirectory& operator=(const KeepCurrentDirectory&) = delete;
    ~KeepCurrentDirectory();

private:
    std::filesystem::path saved_;
};

// Runs sox with the given arguments (each passed as one word); true when it succeeds.
bool runSox(const std::vector<std::string>& arguments);

} // namespace test_support
