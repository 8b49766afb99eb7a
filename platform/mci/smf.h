#pragma once
// Checks a Standard MIDI File before the synthesizer sees it, and measures it.
#include <cstdint>
#include <optional>
#include <span>

namespace mci {

struct SmfTiming {
    std::uint32_t lastTick = 0; // the latest End of Track over all tracks
    double seconds = 0; // time of lastTick through the tempo map
};

// Nullopt for anything the sequencer cannot play safely: no tracks, a truncated track, a track
// without End of Track, an undefined status byte, SMPTE or zero division, a zero tempo, ...
std::optional<SmfTiming> checkSmf(std::span<const std::uint8_t> file);

// A RIFF RMID file gives its "data" chunk; any other file is returned as it is; a broken RIFF
// wrapper gives nullopt.
std::optional<std::span<const std::uint8_t>> unwrapRmid(std::span<const std::uint8_t> file);

} // namespace mci
