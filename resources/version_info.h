#pragma once
// The version information and string table compiled into the executable.
#include <cstdint>
#include <span>
#include <string_view>

namespace resources {

inline constexpr std::uint32_t fileOsWindows32 = 0x00000004; // VOS__WINDOWS32
inline constexpr std::uint32_t fileTypeApplication = 0x00000001; // VFT_APP

struct FixedFileInfo {
    std::uint16_t fileVersion[4];
    std::uint16_t productVersion[4];
    std::uint32_t fileFlags;
    std::uint32_t fileOs;
    std::uint32_t fileType;
};

struct VersionString {
    std::string_view key;
    std::string_view value;
};

struct VersionInfo {
    FixedFileInfo fixed;
    std::uint16_t language;
    std::uint16_t codePage;
    std::string_view blockName;
    std::span<const VersionString> strings;
};

const VersionInfo& executableVersionInfo();

// The value of one string of the version information; empty when there is no such key.
std::string_view versionStringValue(std::string_view key);

// One entry of the string table; empty for an id it does not hold.
std::string_view stringResource(int id);

inline constexpr int productNameStringId = 201;

} // namespace resources
