#pragma once
// Turns a MIDI file's ticks into frames: ticks per quarter note through the tempo changes, or
// SMPTE time (frames per second × ticks per frame), where tempo changes do not apply.
#include <cstdint>
#include <optional>
#include <vector>

namespace mci {

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

class TempoMap {
public:
    // `division` as the header gives it. Nullopt for a division that gives no time.
    static std::optional<TempoMap> make(
        std::uint16_t division, std::vector<TempoChange> changes, int sampleRate);

    // The nearest frame; saturates instead of wrapping for absurd times.
    std::uint64_t frameAt(std::uint64_t tick) const;

private:
    __extension__ typedef unsigned __int128 Wide;

    // From `tick` on, each tick lasts `perTick` / `denominator` seconds; `start` is the time at
    // `tick` in the same unit.
    struct Segment {
        std::uint64_t tick;
        Wide start;
        std::uint32_t perTick;
    };

    std::vector<Segment> segments_;
    Wide denominator_ = 1;
    int sampleRate_ = 0;
};

} // namespace mci
