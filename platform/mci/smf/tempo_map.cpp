/*
 * Converts ticks to frames in integer arithmetic. make() lays the tempo changes out as segments in
 * tick order, each with its start time counted in units of 1/denominator_ second. frameAt() finds
 * the segment holding a tick and divides only once, at the end, so rounding errors don't add up
 * across tempo changes.
 */
#include "platform/mci/smf/tempo_map.h"

#include <algorithm>
#include <limits>

namespace mci {

std::optional<TempoMap> TempoMap::make(
    std::uint16_t division, std::vector<TempoChange> changes, int sampleRate)
{
    TempoMap map;
    map.sampleRate_ = sampleRate;
    if (division & 0x8000) {
        // The high byte is a negative frame rate: 0xE728 gives 25 frames of 40 ticks, so
        // denominator_ is 1000 and a tick lasts 1 ms.
        const int framesPerSecond = -static_cast<std::int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            return std::nullopt;
        // -29 is 30 drop-frame: 29.97 frames a second.
        const bool dropFrame = framesPerSecond == 29;
        map.denominator_ = static_cast<Wide>(dropFrame ? 30000 : framesPerSecond) * ticksPerFrame;
        map.segments_.push_back({ 0, 0, dropFrame ? 1001u : 1u });
        return map;
    }
    if (division == 0)
        return std::nullopt;
    map.denominator_ = static_cast<Wide>(division) * 1'000'000;
    // Stable, so changes at the same tick stay in the order given and the loop's last-wins rule
    // holds.
    std::stable_sort(
        changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    map.segments_.push_back({ 0, 0, 500'000 }); // 120 beats a minute until told otherwise
    for (const auto& change : changes) {
        auto& last = map.segments_.back();
        // Also lets a change at tick 0 replace the default tempo.
        if (change.tick == last.tick) {
            last.perTick = change.microsPerQuarter; // the last change at a tick wins
            continue;
        }
        const Wide start = last.start + static_cast<Wide>(change.tick - last.tick) * last.perTick;
        map.segments_.push_back({ change.tick, start, change.microsPerQuarter });
    }
    return map;
}

std::uint64_t TempoMap::frameAt(std::uint64_t tick) const
{
    // Finds the first segment past the tick; a tick exactly on a change therefore uses the new
    // tempo.
    auto segment = std::upper_bound(segments_.begin(), segments_.end(), tick,
        [](std::uint64_t t, const Segment& s) { return t < s.tick; });
    --segment; // the first segment starts at tick 0
    const Wide time = segment->start + static_cast<Wide>(tick - segment->tick) * segment->perTick;
    // Adding half the denominator rounds to nearest: at division 480, the default tempo and 44100
    // Hz, tick 1 is 45.94, so frame 46.
    const Wide frames = (time * static_cast<Wide>(sampleRate_) + denominator_ / 2) / denominator_;
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    return frames > most ? most : static_cast<std::uint64_t>(frames);
}

} // namespace mci
