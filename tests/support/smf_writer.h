#pragma once
// Builds Standard MIDI Files (and RIFF RMID wrappers) byte by byte for tests.
#include <cstdint>
#include <vector>

namespace test_support {

class SmfTrack {
public:
    SmfTrack& noteOn(std::uint32_t delta, int channel, int key, int velocity);
    SmfTrack& noteOff(std::uint32_t delta, int channel, int key);
    SmfTrack& programChange(std::uint32_t delta, int channel, int program);
    SmfTrack& tempo(std::uint32_t delta, std::uint32_t microsPerQuarter);
    SmfTrack& endOfTrack(std::uint32_t delta);
    // Any bytes after a delta time, for malformed events.
    SmfTrack& raw(std::uint32_t delta, const std::vector<std::uint8_t>& bytes);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void delta(std::uint32_t ticks);
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> smfFile(int format, int division, const std::vector<SmfTrack>& tracks);
std::vector<std::uint8_t> rmidFile(const std::vector<std::uint8_t>& smf);

} // namespace test_support
