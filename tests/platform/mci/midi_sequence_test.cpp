// Which presets a piece selects, worked out at open: bank select rules of the GS, GM and XG
// resets, drum parts, and the power-on preset only for channels that play on it.
#include "platform/mci/smf/midi_sequence.h"
#include "tests/support/smf_writer.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

using Requests = std::vector<mci::PresetRequest>;

mci::Sequence compiled(const SmfTrack& track)
{
    const auto bytes = smfFile(0, 480, { track });
    auto piece = mci::readSmf(bytes, 44100);
    EXPECT_TRUE(piece.has_value());
    return piece ? mci::compileSequence(std::move(*piece)) : mci::Sequence {};
}

const std::vector<std::uint8_t> gmOn { 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
const std::vector<std::uint8_t> gsReset { 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41,
    0xF7 };
const std::vector<std::uint8_t> xgOn { 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7 };
// GS: part 3 (channel 2) plays drums.
const std::vector<std::uint8_t> gsDrumPart { 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x13, 0x15, 0x01, 0x17,
    0xF7 };

} // namespace

TEST(MidiSequence, ProgramChangesSelectByTheBankRulesOfTheReset)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reset; // empty: none, the synth's GS default
        Requests expected;
    };
    const Case cases[] = {
        { "GS by default: MSB chooses the bank", {}, { { 8, 4, false }, { 128, 25, true } } },
        { "GS reset", gsReset, { { 8, 4, false }, { 128, 25, true } } },
        { "GM ignores bank selects", gmOn, { { 0, 4, false }, { 128, 25, true } } },
        // XG: the LSB chooses the bank; an MSB of 120 or more makes a drum part, and a lower
        // one a melodic part, even on the drum channel.
        { "XG", xgOn, { { 1, 4, false }, { 0, 25, false }, { 128, 16, true } } },
    };
    for (const auto& c : cases) {
        SmfTrack track;
        if (!c.reset.empty())
            track.raw(0, c.reset);
        track.controlChange(0, 0, 0, 8)
            .controlChange(0, 0, 32, 1)
            .programChange(0, 0, 4)
            .noteOn(0, 0, 60, 100);
        track.controlChange(0, 9, 0, 3).programChange(0, 9, 25).noteOn(0, 9, 38, 100);
        track.controlChange(0, 3, 0, 127).programChange(0, 3, 16).noteOn(0, 3, 40, 100);
        track.noteOff(480, 0, 60).endOfTrack(0);
        auto expected = c.expected;
        if (expected.size() == 2) // channel 3's MSB of 127 is a melodic bank outside XG
            expected.push_back({ c.reset == gmOn ? 0 : 127, 16, false });
        EXPECT_EQ(compiled(track).requests, expected) << c.name;
    }
}

TEST(MidiSequence, ThePowerOnPresetIsSelectedOnlyWhereANotePlaysOnIt)
{
    SmfTrack track;
    track
        .noteOn(0, 0, 60, 100) // piano: no program change first
        .programChange(0, 1, 40) // violin before its first note: nothing else needed
        .noteOn(0, 1, 67, 100)
        .noteOn(0, 9, 36, 100) // the standard drum kit
        .noteOn(0, 5, 64, 0) // a note-on of velocity 0 plays nothing
        .noteOff(480, 0, 60)
        .endOfTrack(0);
    const auto sequence = compiled(track);
    const Requests expected { { 0, 0, false }, { 0, 40, false }, { 128, 0, true } };
    EXPECT_EQ(sequence.requests, expected);
    for (int channel = 0; channel < mci::midiChannels; ++channel) {
        const int wanted = channel == 0 ? 0 : channel == 9 ? 2 : -1;
        EXPECT_EQ(sequence.initialPresets[static_cast<std::size_t>(channel)], wanted) << channel;
    }
}

TEST(MidiSequence, ResetsAndDrumPartsAreSentAsTheirOwnEvents)
{
    SmfTrack track;
    track.noteOn(0, 0, 60, 100)
        .raw(240, gmOn) // mid-piece: the channels go back to power-on, piano needed again below
        .noteOn(0, 0, 62, 100)
        .raw(0, gsReset)
        .raw(0, gsDrumPart)
        .noteOn(0, 2, 38, 100) // channel 2 now plays the standard kit
        .noteOff(240, 0, 62)
        .endOfTrack(0);
    const auto sequence = compiled(track);
    std::size_t resets = 0;
    std::size_t drumParts = 0;
    std::size_t sysex = 0;
    for (const auto& event : sequence.events) {
        resets += event.action == mci::SequenceAction::Reset;
        sysex += event.action == mci::SequenceAction::SysEx;
        if (event.action == mci::SequenceAction::DrumPart) {
            ++drumParts;
            EXPECT_EQ(event.channel, 2);
            EXPECT_EQ(event.data1, 1);
        }
    }
    EXPECT_EQ(resets, 2u);
    EXPECT_EQ(drumParts, 1u);
    EXPECT_EQ(sysex, 0u); // handled here, not passed to the synth
    const Requests expected { { 0, 0, false }, { 128, 0, true } };
    EXPECT_EQ(sequence.requests, expected);
    // The piano after the GM reset is selected again at the reset, for the note that follows.
    const auto selects = std::count_if(sequence.events.begin(), sequence.events.end(),
        [](const auto& e) { return e.action == mci::SequenceAction::Select && e.channel == 0; });
    EXPECT_EQ(selects, 1);
}
