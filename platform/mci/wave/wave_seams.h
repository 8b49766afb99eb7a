#pragma once
// What tests reach of the WAVE side.
#include <cstdint>

namespace mci {

// Bytes read from WAVE files so far, headers and audio.
std::uint64_t waveBytesRead();

} // namespace mci
