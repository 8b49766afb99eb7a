#pragma once
// Opening a settings file for reading, and finding where a section and a key stand in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// A descriptor for a regular file, or -1 (missing, unreadable, a directory, a pipe...).
// Never blocks on a special file.
int openRegularFileForReading(const char* path);

// The value of `key` in the first section named `section`, if there is one.
std::optional<std::string> findValue(int fd, std::string_view section, std::string_view key);

// The values of several keys of that section, found in one reading; in the order of `keys`.
std::vector<std::optional<std::string>> findValues(
    int fd, std::string_view section, const std::vector<std::string_view>& keys);

// Where one key's line stands.
struct KeySpan {
    bool found = false;
    std::uint64_t start = 0;
    std::uint64_t contentEnd = 0; // before the key line's line end
    std::uint64_t end = 0; // after it
};

// Byte offsets of what a write owns: the first section of the name and its first key of the name.
struct SectionLayout {
    bool sectionFound = false;
    std::uint64_t sectionStart = 0; // the section line's first byte
    std::uint64_t sectionEnd = 0; // the next section line's first byte, or the end of the file
    std::uint64_t lastEntryEnd = 0; // just after the section's last key line (or its section line)
    bool lastEntryHasLineEnd = true;

    std::vector<KeySpan> keys; // the first line of each key looked for, in the order asked

    bool fileHasContent = false; // anything besides a byte-order mark
    bool fileEndsWithLineBreak = true; // meaningful only when the section was not found
};

// False on a read error. Without keys only the section is looked for.
bool scanLayout(
    int fd, std::string_view section, const std::vector<std::string_view>& keys, SectionLayout& layout);

} // namespace profile
