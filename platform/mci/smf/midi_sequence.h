#pragma once
// What the sequencer sends to the synth, worked out once at open from the file's messages: bank
// selects resolved into the presets each program change selects (GS, GM or XG rules, as the
// piece's own reset messages choose), resets and drum-part changes made explicit, and the list of
// every preset a note of the piece plays with, so their samples can be loaded before it plays (a
// preset no note plays with is never selected).
#include "platform/mci/smf/smf.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mci {

inline constexpr int midiChannels = 16;
inline constexpr int drumChannel = 9;
inline constexpr int drumBank = 128;

struct PresetRequest {
    int bank;
    int program;
    bool drum;
    bool operator==(const PresetRequest&) const = default;
};

enum class SequenceAction : std::uint8_t {
    Channel, // a channel message as it is: its kind (status & 0xF0) in `value`, data1, data2
    Select, // select the preset of request `value` on `channel`
    Unselect, // leave `channel` with no preset
    DrumPart, // `channel` plays drums when data1 is 1, melodic presets when 0
    Reset, // every channel back to its power-on state; sounding notes released
    SysEx, // the message at `value` in Sequence::sysex (sysexBytes)
};

// 16 bytes: the one list the engine keeps of a piece.
struct SequenceEvent {
    std::uint64_t frame = 0;
    SequenceAction action = SequenceAction::Channel;
    std::uint8_t channel = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t value = 0;
};
static_assert(sizeof(SequenceEvent) <= 16);

struct Sequence {
    std::vector<SequenceEvent> events;
    std::vector<std::uint8_t> sysex;
    std::vector<PresetRequest> requests; // each distinct preset a note plays with
    // What each channel holds when a pass starts: a request, or -1 for no preset (a channel
    // that plays nothing before its first program change needs none).
    std::array<int, midiChannels> initialPresets {};
    std::uint64_t lengthFrames = 0;
};

Sequence compileSequence(MidiPiece piece);

} // namespace mci
