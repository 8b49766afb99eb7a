#pragma once
// RIFF containers (WAVE, RMID): a 12-byte header naming the form, then chunks, each a four-byte
// id, a little-endian 32-bit length and a body padded to an even length.
#include <cstdint>
#include <optional>
#include <span>

namespace mci {

std::uint32_t littleEndian32(const std::uint8_t* p);

// The body of the first chunk `id` in a RIFF file of the given form. Nullopt when the bytes are
// no such file, when there is no such chunk, or when a chunk up to it runs past the end.
std::optional<std::span<const std::uint8_t>> findRiffChunk(
    std::span<const std::uint8_t> file, const char (&form)[5], const char (&id)[5]);

} // namespace mci
