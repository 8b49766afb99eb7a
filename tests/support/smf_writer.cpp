/*
 * Builds MIDI files in memory from the inside out. Events are appended to a track through raw(),
 * which puts the delta time before the bytes; smfFile() then wraps the tracks in chunks behind a
 * header, and rmidFile() can wrap that result in RIFF. Values are not checked, so a test can also
 * build malformed files. SMF numbers are big-endian, RIFF sizes little-endian.
 */
#include "tests/support/smf_writer.h"

#include "tests/support/byte_order.h"

namespace test_support {
namespace {

    std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

} // namespace

void SmfTrack::delta(std::uint32_t ticks)
{
    // Five groups of 7 bits hold any 32-bit value.
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(ticks & 0x7F);
        ticks >>= 7;
    } while (ticks != 0);
    // Groups were collected lowest first and go out highest first, with the top bit set on all but
    // the last. For 200 ticks they are 0x48 and 0x01, written as 0x81 0x48.
    while (count-- > 0)
        bytes_.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
}

SmfTrack& SmfTrack::noteOn(std::uint32_t ticks, int channel, int key, int velocity)
{
    // The channel must be 0 to 15; a higher one would change the status bits.
    return raw(ticks, { byte(0x90 | channel), byte(key), byte(velocity) });
}

SmfTrack& SmfTrack::noteOff(std::uint32_t ticks, int channel, int key)
{
    return raw(ticks, { byte(0x80 | channel), byte(key), 0 });
}

SmfTrack& SmfTrack::programChange(std::uint32_t ticks, int channel, int program)
{
    return raw(ticks, { byte(0xC0 | channel), byte(program) });
}

SmfTrack& SmfTrack::controlChange(std::uint32_t ticks, int channel, int controller, int value)
{
    return raw(ticks, { byte(0xB0 | channel), byte(controller), byte(value) });
}

SmfTrack& SmfTrack::meta(std::uint32_t ticks, int type, const std::vector<std::uint8_t>& data)
{
    raw(ticks, { 0xFF, byte(type) });
    delta(static_cast<std::uint32_t>(data.size())); // a length is written as a delta time is
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

SmfTrack& SmfTrack::tempo(std::uint32_t ticks, std::uint32_t micros)
{
    // Three bytes, high first: 500000 is 0x07A120 and gives 07 A1 20. Bits above 24 are dropped.
    return raw(ticks, { 0xFF, 0x51, 0x03, byte(micros >> 16), byte(micros >> 8), byte(micros) });
}

SmfTrack& SmfTrack::endOfTrack(std::uint32_t ticks) { return raw(ticks, { 0xFF, 0x2F, 0x00 }); }

SmfTrack& SmfTrack::raw(std::uint32_t ticks, const std::vector<std::uint8_t>& bytes)
{
    delta(ticks);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<std::uint8_t> smfHeader(int format, int tracks, int division, std::size_t extraBytes)
{
    std::vector<std::uint8_t> out { 'M', 'T', 'h', 'd' };
    // The length counts the three 2-byte fields plus any extra bytes, so readers can skip those.
    appendBigEndian(out, static_cast<std::uint32_t>(6 + extraBytes), 4);
    appendBigEndian(out, static_cast<std::uint32_t>(format), 2);
    appendBigEndian(out, static_cast<std::uint32_t>(tracks), 2);
    appendBigEndian(out, static_cast<std::uint32_t>(division), 2);
    out.insert(out.end(), extraBytes, 0);
    return out;
}

std::vector<std::uint8_t> smfChunk(const char (&id)[5], const std::vector<std::uint8_t>& body)
{
    // Copies the four letters without the literal's closing null.
    std::vector<std::uint8_t> out(id, id + 4);
    appendBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> trackChunk(const SmfTrack& track) { return smfChunk("MTrk", track.bytes()); }

std::vector<std::uint8_t> smfFile(int format, int division, const std::vector<SmfTrack>& tracks)
{
    auto out = smfHeader(format, static_cast<int>(tracks.size()), division);
    for (const auto& track : tracks) {
        const auto chunk = trackChunk(track);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

std::vector<std::uint8_t> rmidFile(const std::vector<std::uint8_t>& smf)
{
    std::vector<std::uint8_t> out { 'R', 'I', 'F', 'F' };
    // RIFF chunks are padded to an even length. For 23 bytes, the outer size is 4 + 8 + 24 = 36,
    // while the data chunk still states 23.
    const auto padded = smf.size() + (smf.size() & 1);
    appendLittleEndian(out, static_cast<std::uint32_t>(4 + 8 + padded), 4);
    out.insert(out.end(), { 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a' });
    appendLittleEndian(out, static_cast<std::uint32_t>(smf.size()), 4);
    out.insert(out.end(), smf.begin(), smf.end());
    if (smf.size() & 1)
        out.push_back(0);
    return out;
}

} // namespace test_support
