#include "platform/mci/smf/midi_sequence.h"

#include <map>
#include <span>
#include <tuple>

namespace mci {
namespace {

    // How bank select messages choose a bank, as the synth's own styles do: GS (the synth's
    // default) takes the MSB, GM ignores bank selects, XG takes the LSB and turns a channel into
    // a drum part with an MSB of 120 or more.
    enum class BankStyle { Gs, Gm, Xg };

    constexpr int noSlot = -1;
    constexpr int initialSlot = -2;

    struct ChannelState {
        int bankMsb = 0;
        int bankLsb = 0;
        bool drum = false;
        // Where the channel fell back to its default preset (a reset, a drum-part change, the
        // start), still waiting to learn whether a note needs that preset.
        int slot = noSlot;
        PresetRequest fallback {};
    };

    class Compiler {
    public:
        explicit Compiler(MidiPiece& piece)
            : piece_(piece)
        {
            out_.lengthFrames = piece.lengthFrames;
            out_.events.reserve(piece.messages.size());
            out_.initialPresets.fill(-1);
            for (int c = 0; c < midiChannels; ++c)
                powerOn(c, initialSlot, 0);
        }

        Sequence run()
        {
            for (const auto& message : piece_.messages) {
                if (message.status == 0xF0)
                    sysex(message);
                else
                    channelMessage(message);
            }
            return std::move(out_);
        }

    private:
        void channelMessage(const MidiMessage& m)
        {
            const int c = m.status & 0x0F;
            auto& channel = channels_[static_cast<std::size_t>(c)];
            switch (m.status & 0xF0) {
            case 0x90:
                if (m.data2 > 0)
                    noteOn(c);
                break;
            case 0xB0:
                if (m.data1 == 0) {
                    channel.bankMsb = m.data2;
                    if (style_ == BankStyle::Xg && channel.drum != (m.data2 >= 120))
                        drumPart(c, m.data2 >= 120, m.frame);
                    return;
                }
                if (m.data1 == 32) {
                    channel.bankLsb = m.data2;
                    return;
                }
                if (m.data1 >= 124) { // mode messages: only their "all notes off" is kept
                    push({ m.frame, SequenceAction::Channel, static_cast<std::uint8_t>(c), 123, 0, 0xB0 });
                    return;
                }
                break;
            case 0xC0:
                select(c, { channel.drum ? drumBank : bank(channel), m.data1, channel.drum }, m.frame);
                return;
            default:
                break;
            }
            push({ m.frame, SequenceAction::Channel, static_cast<std::uint8_t>(c), m.data1, m.data2,
                static_cast<std::uint32_t>(m.status & 0xF0) });
        }

        void sysex(const MidiMessage& m)
        {
            const auto b = sysexBytes(piece_.sysex, m.sysexAt);
            // Universal non-real-time General MIDI: system on (GM, GM2), system off.
            if (b.size() >= 4 && b[0] == 0x7E && b[2] == 0x09) {
                if (b[3] == 0x01 || b[3] == 0x03)
                    reset(BankStyle::Gm, m.frame);
                return;
            }
            // Roland GS data set: reset (mode set), and which parts play drums.
            if (b.size() >= 8 && b[0] == 0x41 && b[2] == 0x42 && b[3] == 0x12) {
                const int address = b[4] << 16 | b[5] << 8 | b[6];
                if (address == 0x40007F) {
                    reset(b[7] == 0 ? BankStyle::Gs : BankStyle::Gm, m.frame);
                    return;
                }
                if ((address & 0xFFF0FF) == 0x401015) {
                    if (style_ == BankStyle::Gs) {
                        const int part = (address >> 8) & 0x0F;
                        const int c = part == 0 ? drumChannel : part <= drumChannel ? part - 1 : part;
                        drumPart(c, b[7] != 0, m.frame);
                        const auto& channel = channels_[static_cast<std::size_t>(c)];
                        fallBack(c, { channel.drum ? drumBank : bank(channel), 0, channel.drum }, m.frame);
                    }
                    return;
                }
            }
            // Yamaha XG system on and all parameters reset.
            if (b.size() >= 7 && b[0] == 0x43 && (b[1] & 0xF0) == 0x10 && b[2] == 0x4C && b[3] == 0
                && b[4] == 0 && (b[5] == 0x7E || b[5] == 0x7F)) {
                reset(BankStyle::Xg, m.frame);
                return;
            }
            push({ m.frame, SequenceAction::SysEx, 0, 0, 0, appendSysex(out_.sysex, b) });
        }

        int bank(const ChannelState& channel) const
        {
            switch (style_) {
            case BankStyle::Gm:
                return 0;
            case BankStyle::Xg:
                return channel.bankLsb;
            case BankStyle::Gs:
                break;
            }
            return channel.bankMsb;
        }

        void reset(BankStyle style, std::uint64_t frame)
        {
            style_ = style;
            push({ frame, SequenceAction::Reset, 0, 0, 0, 0 });
            for (int c = 0; c < midiChannels; ++c)
                powerOn(c, noSlot, frame);
        }

        void powerOn(int c, int slot, std::uint64_t frame)
        {
            auto& channel = channels_[static_cast<std::size_t>(c)];
            channel = {};
            channel.drum = c == drumChannel;
            const PresetRequest fallback { channel.drum ? drumBank : 0, 0, channel.drum };
            if (slot == initialSlot) {
                channel.slot = initialSlot;
                channel.fallback = fallback;
            } else {
                fallBack(c, fallback, frame);
            }
        }

        void drumPart(int c, bool drum, std::uint64_t frame)
        {
            channels_[static_cast<std::size_t>(c)].drum = drum;
            push({ frame, SequenceAction::DrumPart, static_cast<std::uint8_t>(c),
                drum ? std::uint8_t { 1 } : std::uint8_t { 0 }, 0, 0 });
        }

        // The channel's preset becomes `fallback`; it is selected only if a note plays on it.
        void fallBack(int c, PresetRequest fallback, std::uint64_t frame)
        {
            auto& channel = channels_[static_cast<std::size_t>(c)];
            channel.slot = static_cast<int>(out_.events.size());
            channel.fallback = fallback;
            push({ frame, SequenceAction::Unselect, static_cast<std::uint8_t>(c), 0, 0, 0 });
        }

        void noteOn(int c)
        {
            auto& channel = channels_[static_cast<std::size_t>(c)];
            if (channel.slot == noSlot)
                return;
            const auto request = intern(channel.fallback);
            if (channel.slot == initialSlot) {
                out_.initialPresets[static_cast<std::size_t>(c)] = request;
            } else {
                auto& event = out_.events[static_cast<std::size_t>(channel.slot)];
                event.action = SequenceAction::Select;
                event.value = static_cast<std::uint32_t>(request);
            }
            channel.slot = noSlot;
        }

        // A program change: like a fallback, its preset is selected (and needed) only if a note
        // plays with it, so a list of presets no note plays costs nothing.
        void select(int c, PresetRequest request, std::uint64_t frame) { fallBack(c, request, frame); }

        int intern(const PresetRequest& request)
        {
            // Keyed, not searched: a file can hold a program change on every tick.
            const auto key = std::tuple { request.bank, request.program, request.drum };
            const auto [found, added] = indexes_.try_emplace(key, static_cast<int>(out_.requests.size()));
            if (added)
                out_.requests.push_back(request);
            return found->second;
        }

        void push(const SequenceEvent& event) { out_.events.push_back(event); }

        MidiPiece& piece_;
        Sequence out_;
        BankStyle style_ = BankStyle::Gs;
        std::array<ChannelState, midiChannels> channels_ {};
        std::map<std::tuple<int, int, bool>, int> indexes_;
    };

} // namespace

Sequence compileSequence(MidiPiece piece) { return Compiler(piece).run(); }

} // namespace mci
