/*
 * Validates a Standard MIDI File and works out its length in ticks and seconds. checkSmf() reads
 * the header, walks the chunks and gives each track to a TrackReader, which checks the events and
 * adds tempo changes to one list shared by all tracks. Once the tracks have passed, secondsAt()
 * turns the latest end tick into time through that list. unwrapRmid() is a separate step for files
 * in a RIFF wrapper and returns a view into the caller's bytes, not a copy.
 */
#include "platform/mci/smf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mci {
namespace {

    // FluidSynth's player keeps at most this many tracks.
    constexpr std::uint16_t maxTracks = 128;

    std::uint32_t bigEndian(const std::uint8_t* p, int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    std::uint32_t littleEndian32(const std::uint8_t* p)
    {
        // The top byte is widened first, because 0x80 or more shifted by 24 would not fit an int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    struct TempoChange {
        std::uint64_t tick;
        std::uint32_t microsPerQuarter;
    };

    // Walks one track's events. pos_ never passes the end of data_, which keeps the subtraction in
    // skip() from wrapping.
    class TrackReader {
    public:
        explicit TrackReader(std::span<const std::uint8_t> data)
            : data_(data)
        {
        }

        // Reads the whole track; false on any malformed event or a missing End of Track.
        bool read(std::vector<TempoChange>& tempos, std::uint64_t& endTick)
        {
            std::uint64_t tick = 0;
            std::uint8_t runningStatus = 0;
            while (pos_ < data_.size()) {
                std::uint32_t delta = 0;
                if (!readVariable(delta))
                    return false;
                tick += delta;
                std::uint8_t status = 0;
                if (!next(status))
                    return false;
                if (status < 0x80) {
                    if (runningStatus == 0)
                        return false;
                    // Running status: this byte is already data, so it is put back. After 90 3C
                    // 40, the bytes 00 3C 00 are a delta of 0 and another 0x90 message.
                    --pos_;
                    status = runningStatus;
                }
                if (status < 0xF0) {
                    runningStatus = status;
                    const int length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                    for (int i = 0; i < length; ++i) {
                        std::uint8_t value = 0;
                        if (!next(value) || value >= 0x80)
                            return false;
                    }
                } else if (status == 0xF0 || status == 0xF7) {
                    // System exclusive and meta events cancel running status, so the next event
                    // must bring its own status byte.
                    runningStatus = 0;
                    std::uint32_t length = 0;
                    if (!readVariable(length) || !skip(length))
                        return false;
                } else if (status == 0xFF) {
                    runningStatus = 0;
                    std::uint8_t type = 0;
                    std::uint32_t length = 0;
                    if (!next(type) || type >= 0x80 || !readVariable(length))
                        return false;
                    // Kept so that the tempo is read only after skip() has shown that the payload
                    // lies inside the track.
                    const auto start = pos_;
                    if (!skip(length))
                        return false;
                    if (type == 0x2F) {
                        endTick = tick;
                        return true;
                    }
                    if (type == 0x51) {
                        if (length != 3)
                            return false;
                        const auto tempo = bigEndian(data_.data() + start, 3);
                        if (tempo == 0)
                            return false;
                        tempos.push_back({ tick, tempo });
                    }
                } else {
                    return false; // system common and real-time bytes have no place in a file
                }
            }
            return false;
        }

    private:
        bool next(std::uint8_t& byte)
        {
            if (pos_ >= data_.size())
                return false;
            byte = data_[pos_++];
            return true;
        }

        bool skip(std::uint32_t count)
        {
            if (data_.size() - pos_ < count)
                return false;
            pos_ += count;
            return true;
        }

        // Seven bits per byte, high bit set on all but the last: 81 48 is 1 * 128 + 72 = 200. A
        // fourth byte that still has the high bit set is refused, so values stay within 28 bits.
        bool readVariable(std::uint32_t& value)
        {
            value = 0;
            for (int i = 0; i < 4; ++i) {
                std::uint8_t byte = 0;
                if (!next(byte))
                    return false;
                value = (value << 7) | (byte & 0x7F);
                if ((byte & 0x80) == 0)
                    return true;
            }
            return false;
        }

        std::span<const std::uint8_t> data_;
        std::size_t pos_ = 0;
    };

    // Adds up the stretches between tempo changes. With division 480, an end at 960 and a change
    // to 250000 at tick 480, it is 500000 + 250000 microseconds, or 0.75 s.
    double secondsAt(std::uint64_t endTick, std::vector<TempoChange> tempos, std::uint16_t division)
    {
        // Changes arrive track by track, not in time order. The stable sort keeps file order at
        // equal ticks, where the last one wins.
        std::stable_sort(
            tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
        double micros = 0;
        std::uint64_t tick = 0;
        // The MIDI default of 120 quarter notes per minute holds until the first change.
        std::uint32_t tempo = 500000;
        for (const auto& change : tempos) {
            if (change.tick >= endTick)
                break;
            micros += static_cast<double>(change.tick - tick) * tempo / division;
            tick = change.tick;
            tempo = change.microsPerQuarter;
        }
        micros += static_cast<double>(endTick - tick) * tempo / division;
        return micros / 1e6;
    }

} // namespace

std::optional<SmfTiming> checkSmf(std::span<const std::uint8_t> file)
{
    if (file.size() < 14 || std::memcmp(file.data(), "MThd", 4) != 0)
        return std::nullopt;
    const auto headerLength = bigEndian(file.data() + 4, 4);
    // Longer headers are accepted and skipped whole; the upper bound keeps pos within the file
    // below.
    if (headerLength < 6 || headerLength > file.size() - 8)
        return std::nullopt;
    const auto format = bigEndian(file.data() + 8, 2);
    const auto trackCount = static_cast<std::uint16_t>(bigEndian(file.data() + 10, 2));
    const auto division = static_cast<std::uint16_t>(bigEndian(file.data() + 12, 2));
    if (format > 1 || trackCount == 0 || trackCount > maxTracks || division == 0 || (division & 0x8000))
        return std::nullopt;

    std::vector<TempoChange> tempos;
    std::uint64_t lastTick = 0;
    std::size_t pos = 8 + headerLength;
    // Chunks other than MTrk are stepped over without counting, and whatever follows the last
    // expected track is not read.
    for (int found = 0; found < trackCount;) {
        if (file.size() - pos < 8)
            return std::nullopt;
        const auto length = bigEndian(file.data() + pos + 4, 4);
        const bool isTrack = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
        pos += 8;
        if (length > file.size() - pos)
            return std::nullopt;
        if (isTrack) {
            std::uint64_t endTick = 0;
            TrackReader reader(file.subspan(pos, length));
            if (!reader.read(tempos, endTick))
                return std::nullopt;
            lastTick = std::max(lastTick, endTick);
            ++found;
        }
        pos += length;
    }
    // FluidSynth counts ticks in an int; a piece of no length would loop without ever playing.
    if (lastTick == 0 || lastTick > 0x7FFFFFFF)
        return std::nullopt;
    return SmfTiming { static_cast<std::uint32_t>(lastTick),
        secondsAt(lastTick, std::move(tempos), division) };
}

std::optional<std::span<const std::uint8_t>> unwrapRmid(std::span<const std::uint8_t> file)
{
    if (file.size() < 4 || std::memcmp(file.data(), "RIFF", 4) != 0)
        return file;
    if (file.size() < 12 || std::memcmp(file.data() + 8, "RMID", 4) != 0)
        return std::nullopt;
    // The size field leaves out the first 8 bytes, hence the 8 added; a size beyond the file is
    // cut to the file.
    const auto riffEnd
        = std::min<std::size_t>(file.size(), 8 + std::size_t { littleEndian32(file.data() + 4) });
    std::size_t pos = 12;
    while (riffEnd >= 8 && pos <= riffEnd - 8) {
        const auto length = littleEndian32(file.data() + pos + 4);
        const auto body = pos + 8;
        if (length > riffEnd - body)
            return std::nullopt;
        if (std::memcmp(file.data() + pos, "data", 4) == 0)
            return file.subspan(body, length);
        // Chunks are padded to an even length, so a body of 5 bytes takes 6. The padding may carry
        // pos past riffEnd, which the loop condition catches.
        pos = body + length + (length & 1);
    }
    return std::nullopt;
}

} // namespace mci
