#pragma once
// Opens the files a device reads: regular files only, bounded in size, never blocking on a named
// pipe or a device node. A MIDI file is read whole at open; a WAVE file stays open as it plays.
#include "platform/mci/core/open_result.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mci {

// Far above any piece read whole, and well below what the machine can allocate.
inline constexpr std::uint64_t maxFileBytes = std::uint64_t { 1 } << 30;

// Opened with a descriptor the caller closes and the file's status; NotFound when there is no
// such file, Invalid when it is not a regular file or is larger than maxBytes.
OpenResult openRegularFile(const std::string& path, std::uint64_t maxBytes, int& fd, struct stat& info);

// Opened, or NotFound when there is no such file, Invalid when it cannot be read, is not a regular file or is
// larger than maxBytes (at most maxFileBytes). Never blocks on a named pipe or device node.
OpenResult readWholeFile(
    const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes = maxFileBytes);

} // namespace mci
