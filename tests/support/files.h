#pragma once
// Whole-file reads and writes for tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::string& path);

// The file's bytes as a string; nullopt when it does not exist or cannot be read.
std::optional<std::string> readFileText(const std::string& path);

// Replaces the file with these bytes; throws when it cannot be written.
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeFileText(const std::string& path, std::string_view text);

// Sets the file's times `seconds` back: a file as a user has it, changed long ago.
void setChangedSecondsAgo(const std::string& path, long seconds);

// The settings file a program started as this executable keeps beside it: its whole file name
// with ".INI" added.
std::filesystem::path settingsFileBesideExecutable();

} // namespace test_support
