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
    SmfTrack& controlChange(std::uint32_t delta, int channel, int controller, int value);
    SmfTrack& tempo(std::uint32_t delta, std::uint32_t microsPerQuarter);
    SmfTrack& endOfTrack(std::uint32_t delta);
    SmfTrack& meta(std::uint32_t delta, int type, const std::vector<std::uint8_t>& data);
    // Any bytes after a delta time, for malformed events.
    SmfTrack& raw(std::uint32_t delta, const std::vector<std::uint8_t>& bytes);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void delta(std::uint32_t ticks);
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> smfFile(int format, int division, const std::vector<SmfTrack>& tracks);
std::vector<std::uint8_t> rmidFile(const std::vector<std::uint8_t>& smf);

// Parts of a file, for layouts smfFile does not make: a header with `extraBytes` more than its
// six, and a chunk of any id and body (an MTrk chunk for a track).
std::vector<std::uint8_t> smfHeader(int format, int tracks, int division, std::size_t extraBytes = 0);
std::vector<std::uint8_t> smfChunk(const char (&id)[5], const std::vector<std::uint8_t>& body);
std::vector<std::uint8_t> trackChunk(const SmfTrack& track);

} // namespace test_support
