#pragma once
// Reads a whole file at open, so a device never goes back to the disk.
#include "platform/mci/mci.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mci {

// 0, or 275 when there is no such file, 296 when it cannot be read.
MCIERROR readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace mci
