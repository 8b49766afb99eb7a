// The sequencer: loop period from the tempo map, RMID unwrapping, silence after stop.
#include "platform/mci/midi/synth_seams.h"
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

constexpr int rate = 44100;
constexpr int division = 480;

// A side stick just after the start, a beat at 120 bpm, then a beat at 240 bpm: 0.75 s.
std::vector<std::uint8_t> clickPiece()
{
    SmfTrack tempo;
    tempo.tempo(0, 500000).tempo(division, 250000).endOfTrack(division);
    SmfTrack drums;
    drums.noteOn(60, 9, 37, 127).noteOff(60, 9, 37).endOfTrack(500);
    return smfFile(1, division, { tempo, drums });
}
constexpr double clickPieceSeconds = 0.5 + 0.25;

// Frames where a click starts: the first sound after a long quiet stretch.
std::vector<std::size_t> onsets(const std::vector<float>& stereo)
{
    float peak = 0;
    for (float sample : stereo)
        peak = std::max(peak, std::fabs(sample));
    std::vector<std::size_t> found;
    std::size_t quietRun = 0;
    for (std::size_t frame = 0; frame < stereo.size() / 2; ++frame) {
        const float level = std::max(std::fabs(stereo[2 * frame]), std::fabs(stereo[2 * frame + 1]));
        if (level < 0.01f * peak) {
            ++quietRun;
            continue;
        }
        if (quietRun >= 4000)
            found.push_back(frame);
        quietRun = 0;
    }
    return found;
}

std::vector<float> loopCapture(const std::string& path, std::size_t frames)
{
    OutputCapture capture(frames * 2 + 400'000);
    EXPECT_EQ(send("open " + quoted(path) + " type sequencer alias midifile").code, 0u);
    EXPECT_EQ(send("play midifile from 0").code, 0u);
    EXPECT_TRUE(loopUntilCaptured("midifile", capture, frames * 2));
    send("stop midifile ");
    send("close midifile");
    return capture.taken();
}

} // namespace

TEST(Sequencer, LoopPeriodIsThePieceLengthThroughItsTempoMap)
{
    ScratchFolder folder;
    const auto path = folder.file("click.mid");
    writeFileBytes(path, clickPiece());
    const auto period = static_cast<std::size_t>(clickPieceSeconds * rate);
    const auto output = loopCapture(path, period * 23 / 2);
    const auto starts = onsets(output);
    ASSERT_GE(starts.size(), 11u);
    for (std::size_t i = 1; i <= 10; ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], period) << "loop " << i;
}

// Loudness per window of 1024 frames.
std::vector<double> envelope(const std::vector<float>& stereo, std::size_t from, std::size_t frames)
{
    std::vector<double> windows;
    for (std::size_t start = from; start + 1024 <= from + frames; start += 1024) {
        double sum = 0;
        for (std::size_t i = 2 * start; i < 2 * (start + 1024); ++i)
            sum += static_cast<double>(stereo[i]) * stereo[i];
        windows.push_back(std::sqrt(sum / 2048));
    }
    return windows;
}

// The synth's reverb and chorus are modulated and never start twice alike, so the two outputs
// are compared by their onsets and loudness, not sample by sample.
TEST(Sequencer, RmidPlaysAsItsMidiFile)
{
    ScratchFolder folder;
    const auto midi = folder.file("click.mid");
    const auto rmid = folder.file("click.rmi");
    writeFileBytes(midi, clickPiece());
    writeFileBytes(rmid, rmidFile(clickPiece()));
    const auto period = static_cast<std::size_t>(clickPieceSeconds * rate);
    const auto fromMidi = loopCapture(midi, period * 3);
    const auto fromRmid = loopCapture(rmid, period * 3);
    const auto midiOnsets = onsets(fromMidi);
    const auto rmidOnsets = onsets(fromRmid);
    ASSERT_GE(midiOnsets.size(), 2u);
    ASSERT_GE(rmidOnsets.size(), 2u);
    EXPECT_EQ(midiOnsets[1] - midiOnsets[0], rmidOnsets[1] - rmidOnsets[0]);
    const auto a = envelope(fromMidi, midiOnsets[0], period);
    const auto b = envelope(fromRmid, rmidOnsets[0], period);
    const double loudest = *std::max_element(a.begin(), a.end());
    ASSERT_GT(loudest, 0.001);
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 0.1 * loudest) << "window " << i;
}

namespace {

// An organ chord held for two seconds: it sounds until it is cut, with reverb.
std::vector<std::uint8_t> heldChord(std::uint32_t startTick)
{
    SmfTrack track;
    track.programChange(0, 0, 19)
        .raw(0, { 0xB0, 91, 127 })
        .noteOn(startTick, 0, 60, 127)
        .noteOn(0, 0, 64, 127)
        .noteOn(0, 0, 67, 127)
        .noteOff(4 * division, 0, 60)
        .noteOff(0, 0, 64)
        .noteOff(0, 0, 67)
        .endOfTrack(0);
    return smfFile(0, division, { track });
}

// Below half a step of 16-bit output.
constexpr float inaudible = 1.0f / 65536;

bool silentFrom(const std::vector<float>& output, std::size_t from, float limit = 0.0f)
{
    return std::all_of(output.begin() + static_cast<std::ptrdiff_t>(std::min(from, output.size())),
        output.end(), [limit](float s) { return std::fabs(s) <= limit; });
}

} // namespace

TEST(Sequencer, StopSilencesAtOnceAndLeavesNoTail)
{
    ScratchFolder folder;
    const auto chord = folder.file("chord.mid");
    const auto late = folder.file("late.mid");
    writeFileBytes(chord, heldChord(0));
    writeFileBytes(late, heldChord(division)); // silent for its first half second
    // The audio device may be filling one block while stop runs; then the ramp of a few ms.
    const std::size_t allowance = 2 * (2048 + rate * 3 / 1000);

    OutputCapture capture(rate * 2 * 4);
    ASSERT_EQ(send("open " + quoted(chord) + " type sequencer alias midifile").code, 0u);
    ASSERT_EQ(send("play midifile from 0").code, 0u);
    ASSERT_TRUE(waitForCaptured(capture, rate * 2 / 2));
    ASSERT_EQ(send("stop midifile ").code, 0u);
    const auto stoppedAt = capture.samples();
    ASSERT_TRUE(waitForCaptured(capture, stoppedAt + rate * 2 / 4));
    auto output = capture.taken();
    EXPECT_GT(
        *std::max_element(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(stoppedAt)), 0.01f);
    EXPECT_TRUE(silentFrom(output, stoppedAt + allowance));
    ASSERT_EQ(send("close midifile").code, 0u);

    // The next piece starts with silence: nothing of the chord or its reverb comes back (the
    // synth's reverb never quite reaches zero, so inaudible is the measure here).
    ASSERT_EQ(send("open " + quoted(late) + " type sequencer alias midifile").code, 0u);
    const auto replayAt = capture.samples();
    ASSERT_EQ(send("play midifile from 0").code, 0u);
    ASSERT_TRUE(waitForCaptured(capture, replayAt + rate * 2 * 4 / 10));
    output = capture.taken();
    output.resize(replayAt + rate * 2 * 4 / 10);
    EXPECT_TRUE(silentFrom(output, replayAt, inaudible));
    send("close midifile");
}

// A controller setup with no note: it opens, is as long as its End of Track says, and loops its
// silence (the mode turns "stopped" at each end, as for any piece).
TEST(Sequencer, APieceWithNoNotePlaysItsLengthOfSilence)
{
    SmfTrack setup;
    setup.tempo(0, 250000).programChange(0, 0, 19).controlChange(0, 0, 7, 90).endOfTrack(2 * division);
    ScratchFolder folder;
    const auto path = folder.file("setup.mid");
    writeFileBytes(path, smfFile(0, division, { setup }));
    OutputCapture capture(rate * 2 * 3);
    ASSERT_EQ(send("open " + quoted(path) + " type sequencer alias midifile").code, 0u);
    // Two beats at 240 bpm: half a second.
    EXPECT_EQ(send("play midifile from 500").code, 0u);
    EXPECT_EQ(send("play midifile from 501").code, MCIERR_OUTOFRANGE);
    installWakeHook();
    const auto wakesBefore = wakeCount();
    ASSERT_EQ(send("play midifile from 0").code, 0u);
    ASSERT_TRUE(loopUntilCaptured("midifile", capture, rate * 2 * 2)); // two seconds: four passes
    send("close midifile");
    for (const float sample : capture.taken())
        ASSERT_LT(std::fabs(sample), 1e-4f);
    // Each end turns the mode "stopped", each restart "playing": about four passes' worth.
    EXPECT_GE(wakeCount() - wakesBefore, 6u);
}

TEST(Sequencer, KeepsLoopingWhenTheFileIsDeletedAfterOpen)
{
    ScratchFolder folder;
    const auto path = folder.file("click.mid");
    writeFileBytes(path, clickPiece());
    OutputCapture capture(static_cast<std::size_t>(clickPieceSeconds * rate * 2 * 4));
    ASSERT_EQ(send("open " + quoted(path) + " type sequencer alias midifile").code, 0u);
    std::filesystem::remove(path);
    ASSERT_EQ(send("play midifile from 0").code, 0u);
    ASSERT_TRUE(
        loopUntilCaptured("midifile", capture, static_cast<std::size_t>(clickPieceSeconds * rate * 2 * 3.5)));
    send("close midifile");
    EXPECT_GE(onsets(capture.taken()).size(), 2u);
}

// FluidSynth's sample clock is 32 bits: at 44.1 kHz it wraps after 27 hours. Start just before
// the wrap, so that it falls inside a pass between two clicks: every click must still come on
// time, in that pass and in the ones after it.
TEST(Sequencer, LoopOutlivesTheSynthsSampleClockWrap)
{
    SmfTrack clicks;
    clicks.noteOn(120, 9, 37, 127)
        .noteOff(60, 9, 37)
        .noteOn(2 * division - 60, 9, 37, 127)
        .noteOff(60, 9, 37)
        .endOfTrack(2 * division - 180);
    ScratchFolder folder;
    const auto path = folder.file("clicks.mid");
    writeFileBytes(path, smfFile(0, division, { clicks }));
    const std::size_t second = rate; // 120 bpm: a click every second, a pass of two seconds

    const std::uint64_t wrap = std::uint64_t { 1 } << 32;
    const std::uint64_t beforeWrap = rate / 2;
    ASSERT_TRUE(advanceSynthClock(0));
    ASSERT_LT(mci::synthClock(), wrap - beforeWrap);
    advanceSynthClock((wrap - beforeWrap - mci::synthClock()) / 64 * 64);
    ASSERT_LT(wrap - mci::synthClock(), beforeWrap + 64);

    const auto output = loopCapture(path, second * 7);
    ASSERT_GT(mci::synthClock(), wrap);
    const auto starts = onsets(output);
    ASSERT_GE(starts.size(), 5u);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // Each click within FluidSynth's 64-frame block; each pass the piece's length exactly.
        EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), static_cast<double>(second), 64.0) << i;
        if (i >= 2) {
            EXPECT_EQ(starts[i] - starts[i - 2], 2 * second) << i;
        }
    }
}
