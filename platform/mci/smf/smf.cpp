#include "platform/mci/smf/smf.h"

#include "platform/mci/core/riff.h"
#include "platform/mci/smf/tempo_map.h"

#include <algorithm>
#include <cstring>

namespace mci {
namespace {

    // Far beyond any piece (a year at the synth's rate); keeps tick and frame arithmetic exact.
    constexpr std::uint64_t maxTick = std::uint64_t { 1 } << 40;
    constexpr std::uint64_t maxFrames = std::uint64_t { 1 } << 41;

    std::uint32_t bigEndian(const std::uint8_t* p, int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // Messages as they are read, in track order, with the tick in place of the frame.
    struct Collected {
        std::vector<MidiMessage> messages;
        std::vector<std::uint8_t> sysex;
        std::vector<TempoChange> tempos;
    };

    int dataBytes(std::uint8_t status)
    {
        const auto kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }

    class TrackReader {
    public:
        TrackReader(std::span<const std::uint8_t> data, Collected& out)
            : data_(data)
            , out_(out)
        {
        }

        // Reads events up to End of Track or to the end of the data (a track cut short ends at
        // its last whole event). False for a corrupt event.
        bool read(std::uint64_t& endTick)
        {
            std::uint64_t tick = 0;
            std::uint8_t runningStatus = 0;
            endTick = 0;
            while (true) {
                std::uint32_t delta = 0;
                const auto deltaRead = readVariable(delta);
                if (deltaRead == Read::Short)
                    return true;
                if (deltaRead == Read::Corrupt)
                    return false;
                tick += delta;
                if (tick > maxTick)
                    return false;
                std::uint8_t status = 0;
                if (!next(status))
                    return true;
                if (status < 0x80) {
                    if (runningStatus == 0)
                        return false;
                    --pos_;
                    status = runningStatus;
                }
                if (status < 0xF0) {
                    // Running status carries on across meta and SysEx events, as real files need.
                    runningStatus = status;
                    std::uint8_t data[2] = {};
                    for (int i = 0; i < dataBytes(status); ++i) {
                        if (!next(data[i]))
                            return true;
                        if (data[i] >= 0x80)
                            return false;
                    }
                    out_.messages.push_back({ tick, status, data[0], data[1], 0 });
                    endTick = tick;
                } else if (status == 0xF0 || status == 0xF7) {
                    std::uint32_t length = 0;
                    const auto lengthRead = readVariable(length);
                    if (lengthRead != Read::Whole)
                        return lengthRead == Read::Short;
                    if (data_.size() - pos_ < length)
                        return true;
                    sysexPacket(status, data_.subspan(pos_, length), tick);
                    pos_ += length;
                    endTick = tick;
                } else if (status == 0xFF) {
                    std::uint8_t type = 0;
                    std::uint32_t length = 0;
                    if (!next(type))
                        return true;
                    if (type >= 0x80)
                        return false;
                    const auto lengthRead = readVariable(length);
                    if (lengthRead != Read::Whole)
                        return lengthRead == Read::Short;
                    if (data_.size() - pos_ < length)
                        return true;
                    const auto* body = data_.data() + pos_;
                    pos_ += length;
                    endTick = tick;
                    if (type == 0x2F)
                        return true; // whatever it carries
                    // Other meta events are text and markers; a tempo of 0 would stop time.
                    if (type == 0x51 && length >= 3 && bigEndian(body, 3) != 0)
                        out_.tempos.push_back({ tick, bigEndian(body, 3) });
                } else {
                    return false; // system common and real-time bytes have no place in a file
                }
            }
        }

    private:
        enum class Read { Whole, Short, Corrupt };

        bool next(std::uint8_t& byte)
        {
            if (pos_ >= data_.size())
                return false;
            byte = data_[pos_++];
            return true;
        }

        Read readVariable(std::uint32_t& value)
        {
            value = 0;
            for (int i = 0; i < 4; ++i) {
                std::uint8_t byte = 0;
                if (!next(byte))
                    return Read::Short;
                value = (value << 7) | (byte & 0x7F);
                if ((byte & 0x80) == 0)
                    return Read::Whole;
            }
            return Read::Corrupt;
        }

        // F0 starts a message, which F7 packets may continue until one ends with F7. An F7 packet
        // outside a message is an escape: played when it holds a whole message.
        void sysexPacket(std::uint8_t status, std::span<const std::uint8_t> bytes, std::uint64_t tick)
        {
            if (status == 0xF7 && !pending_) {
                if (bytes.size() < 2 || bytes.front() != 0xF0)
                    return;
                status = 0xF0;
                bytes = bytes.subspan(1);
            }
            if (status == 0xF0) {
                // A message never ended is dropped when the next one starts.
                if (pending_)
                    out_.sysex.resize(pendingAt_);
                pending_ = true;
                pendingAt_ = appendSysex(out_.sysex, {});
            }
            const bool ends = !bytes.empty() && bytes.back() == 0xF7;
            out_.sysex.insert(out_.sysex.end(), bytes.begin(), ends ? bytes.end() - 1 : bytes.end());
            if (!ends)
                return;
            pending_ = false;
            const auto length = out_.sysex.size() - pendingAt_ - 4;
            if (length == 0) {
                out_.sysex.resize(pendingAt_);
                return;
            }
            for (std::size_t i = 0; i < 4; ++i)
                out_.sysex[pendingAt_ + i] = static_cast<std::uint8_t>(length >> (8 * i));
            out_.messages.push_back({ tick, 0xF0, 0, 0, pendingAt_ });
        }

        std::span<const std::uint8_t> data_;
        Collected& out_;
        std::size_t pos_ = 0;
        bool pending_ = false;
        std::uint32_t pendingAt_ = 0;
    };

} // namespace

std::optional<MidiPiece> readSmf(std::span<const std::uint8_t> file, int sampleRate, const char** refusal)
{
    const auto refuse = [refusal](const char* rule) {
        if (refusal != nullptr)
            *refusal = rule;
        return std::nullopt;
    };
    if (file.size() < 14 || std::memcmp(file.data(), "MThd", 4) != 0)
        return refuse("no MThd header");
    // A header may be longer than its six known bytes; the rest is skipped.
    const auto headerLength = bigEndian(file.data() + 4, 4);
    if (headerLength < 6 || headerLength > file.size() - 8)
        return refuse("a header chunk of a bad length");
    const auto format = bigEndian(file.data() + 8, 2);
    const auto announced = bigEndian(file.data() + 10, 2);
    const auto division = static_cast<std::uint16_t>(bigEndian(file.data() + 12, 2));
    if (format > 1) // format 2 holds independent patterns, not one piece
        return refuse("format 2 or above");

    Collected collected;
    std::uint64_t lastTick = 0;
    std::size_t pos = 8 + headerLength;
    // Fewer tracks than announced, unknown chunks between them and trailing bytes are all
    // accepted; a track chunk longer than the file is a track cut short.
    for (std::uint32_t found = 0; found < announced && file.size() - pos >= 8;) {
        const auto length = bigEndian(file.data() + pos + 4, 4);
        const bool isTrack = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
        pos += 8;
        if (!isTrack) {
            if (length > file.size() - pos)
                break;
            pos += length;
            continue;
        }
        const auto body = std::min<std::size_t>(length, file.size() - pos);
        std::uint64_t endTick = 0;
        if (!TrackReader(file.subspan(pos, body), collected).read(endTick))
            return refuse("a corrupt event");
        lastTick = std::max(lastTick, endTick);
        pos += body;
        ++found;
    }
    // A piece with no note (a controller setup, an accompaniment style) plays its length of
    // silence, as other players play it.
    const auto tempoMap = TempoMap::make(division, std::move(collected.tempos), sampleRate);
    if (!tempoMap)
        return refuse("a zero division");
    MidiPiece piece;
    piece.lengthFrames = tempoMap->frameAt(lastTick);
    if (piece.lengthFrames == 0 || piece.lengthFrames > maxFrames)
        return refuse(piece.lengthFrames == 0 ? "a piece of no length" : "a piece too long");
    // Tracks were read one after another: a stable sort keeps their order at equal ticks. One
    // track (format 0) is in order already. Ticks become frames in place: one list throughout.
    const auto byTick = [](const MidiMessage& a, const MidiMessage& b) { return a.frame < b.frame; };
    if (!std::is_sorted(collected.messages.begin(), collected.messages.end(), byTick))
        std::stable_sort(collected.messages.begin(), collected.messages.end(), byTick);
    for (auto& message : collected.messages)
        message.frame = tempoMap->frameAt(message.frame);
    piece.messages = std::move(collected.messages);
    piece.sysex = std::move(collected.sysex);
    return piece;
}

std::uint32_t appendSysex(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes)
{
    const auto at = static_cast<std::uint32_t>(buffer.size());
    for (std::size_t i = 0; i < 4; ++i)
        buffer.push_back(static_cast<std::uint8_t>(bytes.size() >> (8 * i)));
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return at;
}

std::span<const std::uint8_t> sysexBytes(std::span<const std::uint8_t> buffer, std::uint32_t at)
{
    if (at > buffer.size() || buffer.size() - at < 4)
        return {};
    const auto length = littleEndian32(buffer.data() + at);
    if (length > buffer.size() - at - 4)
        return {};
    return buffer.subspan(at + 4, length);
}

std::optional<std::span<const std::uint8_t>> unwrapRmid(std::span<const std::uint8_t> file)
{
    if (file.size() < 4 || std::memcmp(file.data(), "RIFF", 4) != 0)
        return file;
    if (file.size() < 12 || std::memcmp(file.data() + 8, "RMID", 4) != 0)
        return std::nullopt;
    // Chunks are looked for within the RIFF length only; bytes after it are not the file's.
    const auto riffEnd
        = std::min<std::size_t>(file.size(), 8 + std::size_t { littleEndian32(file.data() + 4) });
    return findRiffChunk(file.first(riffEnd), "RMID", "data");
}

} // namespace mci
