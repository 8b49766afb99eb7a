#pragma once
// Reads a whole file at open, so a device never goes back to the disk.
#include "platform/mci/core/open_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mci {

// Far above any piece a device can hold in memory, and well below what the machine can allocate.
inline constexpr std::uint64_t maxFileBytes = std::uint64_t { 1 } << 30;

// Opened, or NotFound when there is no such file, Invalid when it cannot be read, is not a regular file or is
// larger than maxBytes (at most maxFileBytes). Never blocks on a named pipe or device node.
OpenResult readWholeFile(
    const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes = maxFileBytes);

} // namespace mci
