// The sequencer rendered offline through its Source interface: real-world file shapes, exact
// loops, identical passes, and no SoundFont read while rendering.
#include "platform/mci/core/file_bytes.h"
#include "platform/mci/midi/midi_source.h"
#include "platform/mci/midi/shared_synth.h"
#include "platform/mci/midi/synth_seams.h"
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

using namespace test_support;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int rate = 44100;
// A quarter note is 480 ticks, so at the default tempo a track of 480 ticks lasts half a second,
// or 22,050 frames, which is the `beat` most expected lengths are built from.
constexpr int division = 480;
constexpr std::uint64_t beat = rate / 2; // at the default 120 beats a minute

// Taking the left side by value lets a chain of `+` append to a copy, so the shared pieces it is
// built from stay unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Starts out as a failed open with no source, so a test has to check `code` before it dereferences
// `source`.
struct Loaded {
    mci::OpenResult code = mci::OpenResult::Invalid;
    std::unique_ptr<mci::Source> source;
};

// The scratch folder is local to this call while the returned source lives on, so the tests built
// on it need a source that renders without going back to its path.
Loaded load(const Bytes& bytes)
{
    ScratchFolder folder;
    const auto path = folder.file("piece.mid");
    writeFileBytes(path, bytes);
    Loaded loaded;
    loaded.code = mci::MidiSource::load(path, loaded.source);
    return loaded;
}

// One pass, as the device renders it: in chunks of at most 512 frames.
std::vector<float> renderPass(mci::Source& source, bool afterEnd)
{
    // `afterEnd` tells the source whether this start continues a loop whose previous pass has just
    // run out (true) or is a fresh start (false).
    source.restart(0, afterEnd);
    const auto frames = static_cast<std::size_t>(source.lengthFrames());
    // Samples are interleaved stereo, two floats a frame, hence the factor 2 here and in the write
    // position below.
    std::vector<float> out(2 * frames);
    // The last chunk is cut to what is left: 22,050 frames are 43 chunks of 512 and one of 34. The
    // pass therefore stops on the piece's exact last frame, and the next one can be appended
    // without a gap.
    for (std::size_t at = 0; at < frames; at += 512)
        source.render(out.data() + 2 * at, std::min<std::size_t>(512, frames - at));
    return out;
}

// Looks at both channels together by absolute value; an empty buffer gives 0.
float peak(const std::vector<float>& samples)
{
    float found = 0;
    for (float s : samples)
        found = std::max(found, std::fabs(s));
    return found;
}

// First frame at or after `from` louder than `level`.
std::size_t firstAbove(const std::vector<float>& stereo, std::size_t from, float level)
{
    for (auto frame = from; frame < stereo.size() / 2; ++frame) {
        if (std::fabs(stereo[2 * frame]) > level || std::fabs(stereo[2 * frame + 1]) > level)
            return frame;
    }
    // With nothing loud enough the result is the frame count, one past the last frame, so a
    // missing sound turns into a position that fails the caller's comparison.
    return stereo.size() / 2;
}

// The End of Track follows the note-off with no delay, so the piece lasts exactly `ticks`.
SmfTrack tune(int channel = 0, std::uint32_t ticks = division)
{
    SmfTrack track;
    track.noteOn(0, channel, 60, 100).noteOff(ticks, channel, 60).endOfTrack(0);
    return track;
}

Bytes single(const SmfTrack& track, int format = 0) { return smfFile(format, division, { track }); }

// `frames` is the exact length the source must report for `bytes`, at 44,100 frames a second.
struct Shape {
    const char* name;
    Bytes bytes;
    std::uint64_t frames;
};

// Builds each odd file around a simple note whose length is known, so a reader that loses its
// place in the bytes shows up as a failed open, a wrong length or silence.
std::vector<Shape> realWorldShapes()
{
    // Only the first event carries the status byte 0x90. `{ 64, 100 }` and the later pairs rely on
    // it still being in force after a meta event, which the file standard does not grant but this
    // test demands. A velocity of 0 ends a note; 240 + 240 ticks make one beat.
    SmfTrack acrossMeta;
    acrossMeta.raw(0, { 0x90, 60, 100 })
        .meta(0, 0x01, { 'h', 'i' })
        .raw(240, { 64, 100 })
        .meta(0, 0x06, { 'm' })
        .raw(240, { 60, 0 })
        .raw(0, { 64, 0 })
        .endOfTrack(0);
    // The same carried-over status, this time with a SysEx in between: `{ 60, 0 }` is read as a
    // note-on at velocity 0, which ends the note after 480 ticks.
    SmfTrack acrossSysex;
    acrossSysex.raw(0, { 0x90, 60, 100 })
        .raw(0, { 0xF0, 0x03, 0x7D, 0x01, 0xF7 })
        .raw(480, { 60, 0 })
        .endOfTrack(0);
    const auto whole = trackChunk(tune());
    // The closing event is four bytes, a zero delta and FF 2F 00. Dropping two leaves the delta
    // and a lone FF, while the chunk header still counts the full length.
    const Bytes cutShort(whole.begin(), whole.end() - 2); // inside the End of Track
    // The length 6 after F7 covers F0 up to the closing F7, so the notes start right behind it.
    SmfTrack escape;
    escape.raw(0, { 0xF7, 0x06, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 })
        .noteOn(0, 0, 60, 100)
        .noteOff(480, 0, 60)
        .endOfTrack(0);
    // The first packet holds three data bytes and no closing F7; the F7 packet supplies the
    // remaining two bytes of the same message.
    SmfTrack split;
    split.raw(0, { 0xF0, 0x03, 0x7E, 0x7F, 0x09 })
        .raw(0, { 0xF7, 0x02, 0x01, 0xF7 })
        .noteOn(0, 0, 60, 100)
        .noteOff(480, 0, 60)
        .endOfTrack(0);
    // An End of Track normally has length 0. The three bytes here must neither stop the file from
    // opening nor change its length.
    SmfTrack endWithData;
    endWithData.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).meta(0, 0x2F, { 1, 2, 3 });
    // Time signature, key signature and SMPTE offset come with too few or too many bytes and must
    // be stepped over by their stated length. The tempo still counts: its first three bytes give
    // 250,000 µs a beat, so 480 ticks last 0.25 s, half of `beat`.
    SmfTrack oddMetas;
    oddMetas.meta(0, 0x58, { 4, 2 })
        .meta(0, 0x59, { 0, 0, 0, 0, 0 })
        .meta(0, 0x54, { 1 })
        .meta(0, 0x51, { 0x03, 0xD0, 0x90, 0x00 }) // 250,000 µs, and one byte more
        .noteOn(0, 0, 60, 100)
        .noteOff(480, 0, 60)
        .endOfTrack(0);
    // Expected to last a full `beat`, so the default tempo stays in force; taking the zero
    // literally would shrink the piece to nothing.
    SmfTrack zeroTempo;
    zeroTempo.tempo(0, 0).noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(0);
    // The 128 tracks share 16 channels, eight to each, and all strike the same key at tick 0.
    std::vector<SmfTrack> many;
    for (int i = 0; i < 128; ++i)
        many.push_back(tune(i % 16));
    // 25 frames of 40 ticks are 1000 ticks a second, so 500 ticks last half a second whatever the
    // tempo.
    SmfTrack smpteTicks = tune(0, 500);
    // 29.97 × 100 is 2997 ticks a second, so the piece lasts exactly one second. Counting a plain
    // 29 frames would stretch it to about 45,575 output frames.
    SmfTrack dropFrameTicks = tune(0, 2997);
    // Id bytes above 0x7F are negative where `char` is signed. The length field is 0, so the next
    // chunk begins right after these eight bytes.
    const Bytes negativeId { 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0 };

    // Where tracks differ in length the longest decides: the piece with a second track of 960
    // ticks lasts two beats.
    return {
        { "running status across meta events", single(acrossMeta), beat },
        { "running status across SysEx", single(acrossSysex), beat },
        { "last track cut short", smfHeader(0, 1, division) + cutShort, beat },
        { "unknown chunks between and after tracks",
            smfHeader(1, 2, division) + smfChunk("XFIH", { 1, 2, 3 }) + trackChunk(tune())
                + smfChunk("JUNK", {}) + trackChunk(tune(1, 2 * division)) + smfChunk("XFKM", { 9 }),
            2 * beat },
        { "unknown chunk and a non-ASCII id before the track",
            smfHeader(0, 1, division) + smfChunk("JUNK", {}) + negativeId + trackChunk(tune()), beat },
        { "header longer than six bytes", smfHeader(0, 1, division, 4) + trackChunk(tune()), beat },
        { "fewer tracks than announced", smfHeader(1, 3, division) + trackChunk(tune()), beat },
        { "trailing bytes", single(tune()) + Bytes { 0, 0, 'M', 'T', 'r' }, beat },
        { "SMPTE 25 fps, 40 ticks a frame", smfHeader(0, 1, 0xE728) + trackChunk(smpteTicks), rate / 2 },
        { "SMPTE 29.97 fps, 100 ticks a frame", smfHeader(0, 1, 0xE364) + trackChunk(dropFrameTicks), rate },
        { "F7 escape holding a whole message", single(escape), beat },
        { "SysEx continued in an F7 packet", single(split), beat },
        { "End of Track carrying data", single(endWithData), beat },
        { "meta events of unusual lengths", single(oddMetas), beat / 2 },
        { "tempo of zero ignored", single(zeroTempo), beat },
        { "128 tracks", smfFile(1, division, many), beat },
    };
}

} // namespace

TEST(SequencerFiles, RealWorldShapesPlayForTheirLength)
{
    for (const auto& shape : realWorldShapes()) {
        auto loaded = load(shape.bytes);
        ASSERT_EQ(loaded.code, mci::OpenResult::Opened) << shape.name;
        EXPECT_EQ(loaded.source->lengthFrames(), shape.frames) << shape.name;
        const auto pass = renderPass(*loaded.source, false);
        // A file can have the right length and still have lost its notes, so the pass must be
        // audible as well.
        EXPECT_GT(peak(pass), 0.01f) << shape.name;
        // The synthesizer is shared by all sources. Notes left ringing here could make the next
        // shape pass the loudness check without playing anything.
        loaded.source->silence();
    }
}

namespace {

// A side stick a little after the start of each pass, then a tempo map that puts the end on no
// block boundary.
Bytes clicksWithTempoChanges()
{
    // The tempo track ends at tick 1033 (100 + 333 + 600) and the drums at 420, so the tempo track
    // sets the length. Its three stretches run at 500,000, 412,345 and 777,777 µs a beat.
    SmfTrack tempo;
    tempo.tempo(0, 500000).tempo(100, 412345).tempo(333, 777777).endOfTrack(600);
    SmfTrack drums;
    drums.noteOn(60, 9, 37, 127).noteOff(60, 9, 37).endOfTrack(300);
    return smfFile(1, division, { tempo, drums });
}

// Rounds once, on the time of the whole piece, so no error adds up over the tempo stretches. The
// tempo map above comes to about 1,362,452 µs, which is 60,084 frames.
std::uint64_t framesOf(double micros)
{
    return static_cast<std::uint64_t>(std::llround(micros * rate / 1e6));
}

} // namespace

TEST(SequencerLoop, PeriodIsThePieceLengthToTheFrameOverTenPasses)
{
    SmfTrack smpteClicks;
    // 30 frames of 7 ticks are 210 ticks a second, so 1411 ticks last about 6.72 s, or 296,310
    // frames.
    smpteClicks.noteOn(77, 9, 37, 127).noteOff(100, 9, 37).endOfTrack(1234); // 1411 ticks
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t frames;
    };
    const Case cases[] = {
        { "tempo changes", clicksWithTempoChanges(),
            framesOf((100 * 500000.0 + 333 * 412345.0 + 600 * 777777.0) / division) },
        { "SMPTE 30 fps, 7 ticks a frame", smfHeader(0, 1, 0xE207) + trackChunk(smpteClicks),
            framesOf(1411 / 210.0 * 1e6) },
    };
    for (const auto& c : cases) {
        auto loaded = load(c.bytes);
        ASSERT_EQ(loaded.code, mci::OpenResult::Opened) << c.name;
        ASSERT_EQ(loaded.source->lengthFrames(), c.frames) << c.name;
        // Guards the test itself: a length that is a whole number of synthesizer blocks could not
        // reveal a loop rounded to block boundaries.
        ASSERT_NE(c.frames % mci::synthBlock, 0u) << c.name;
        // One fresh pass and ten looped ones are joined, eleven in all, so every click can be
        // located on a single time line.
        auto output = renderPass(*loaded.source, false);
        for (int pass = 1; pass <= 10; ++pass) {
            const auto next = renderPass(*loaded.source, true);
            output.insert(output.end(), next.begin(), next.end());
        }
        // The threshold follows the loudest sample, so the check does not depend on how loud the
        // loaded font's side stick is.
        const float level = 0.05f * peak(output);
        const auto first = firstAbove(output, 0, level);
        // Each click is compared with the first one rather than with its neighbour, so an error of
        // a single frame per pass would have grown to ten by the last. For 60,084 frames the
        // search for pass 1 starts at frame 45,063.
        for (std::uint64_t pass = 1; pass <= 10; ++pass) {
            // Each click follows a quiet stretch: search from just after the previous one's tail.
            const auto from = static_cast<std::size_t>(pass * c.frames - c.frames / 4);
            EXPECT_EQ(firstAbove(output, from, level), first + pass * c.frames) << c.name << " pass " << pass;
        }
        loaded.source->silence();
    }
}

TEST(SequencerLoop, EveryPassAfterTheFirstIsSampleIdentical)
{
    // A flute held to the end, released at the seam and struck again, strings whose long
    // release rings on, program changes, a pitch bend, controllers, drums and tempo changes.
    SmfTrack melody;
    // The flute on channel 1 never gets a note-off, and the bend, volume and expression are not
    // put back within the piece. If the restart let any of them through, the next pass would begin
    // from a different state and sound different.
    melody.programChange(0, 0, 48)
        .controlChange(0, 0, 7, 90)
        .noteOn(0, 0, 60, 100)
        .noteOn(120, 0, 67, 90)
        .raw(240, { 0xE0, 0x00, 0x50 })
        .programChange(120, 1, 73)
        .noteOn(0, 1, 72, 110)
        .controlChange(100, 1, 11, 60)
        .noteOff(500, 0, 60)
        .noteOff(0, 0, 67)
        .endOfTrack(317 + 3 * division);
    SmfTrack drums;
    drums.tempo(0, 600000)
        .noteOn(0, 9, 36, 120)
        .noteOff(240, 9, 36)
        .noteOn(0, 9, 42, 100)
        .tempo(300, 450000)
        .endOfTrack(0);
    auto loaded = load(smfFile(1, division, { melody, drums }));
    ASSERT_EQ(loaded.code, mci::OpenResult::Opened);
    auto& source = *loaded.source;
    // FluidSynth's reverb modulates its delay lines with a free-running oscillator, so its
    // output differs a little from pass to pass however alike their input; the rest must not.
    struct ReverbOff {
        // Group -1 means every effects group. A destructor switches the reverb back on because a
        // failed ASSERT returns from the test early, and later tests use the same synthesizer.
        ReverbOff() { fluid_synth_reverb_on(mci::sharedSynth(), -1, 0); }
        ~ReverbOff() { fluid_synth_reverb_on(mci::sharedSynth(), -1, 1); }
    } reverbOff;
    auto previous = renderPass(source, false);
    // The first pass starts with no tail from a pass before it, so it cannot serve as the
    // reference. The second is the first to begin over the ringing end of another.
    previous = renderPass(source, true);
    ASSERT_GT(peak(previous), 0.01f);
    for (int pass = 3; pass <= 5; ++pass) {
        const auto next = renderPass(source, true);
        ASSERT_EQ(next.size(), previous.size());
        // Compares bits, not values, so even 0.0 against -0.0 would count as a difference.
        EXPECT_EQ(std::memcmp(next.data(), previous.data(), next.size() * sizeof(float)), 0)
            << "pass " << pass;
        previous = next;
    }
    source.silence();
}

TEST(SequencerStop, SilenceIsBoundedAndLeavesNothingSounding)
{
    SmfTrack chord;
    // Controllers 91 and 93 set the reverb and chorus sends, here to their maximum, for the
    // longest effect tail. The 32 notes that follow get no note-off.
    chord.programChange(0, 0, 19).controlChange(0, 0, 91, 127).controlChange(0, 0, 93, 127);
    for (int key = 48; key < 80; ++key)
        chord.noteOn(0, 0, key, 127);
    chord.endOfTrack(8 * division);
    auto loaded = load(single(chord));
    ASSERT_EQ(loaded.code, mci::OpenResult::Opened);
    auto& source = *loaded.source;
    source.restart(0, false);
    std::vector<float> block(2 * 512);
    // 51,200 frames are about 1.2 s of a piece of 4 s, so the chord is still held when `silence`
    // is called. Each call overwrites `block`, and the check below sees only the last one.
    for (int i = 0; i < 100; ++i)
        source.render(block.data(), 512);
    ASSERT_GT(peak(block), 0.05f);
    // The clock counts the frames the synthesizer has rendered, so the difference is the work done
    // inside `silence`, independent of the speed of the machine.
    const auto before = mci::synthClock();
    source.silence();
    // Whatever the piece: no more than two seconds of effect tail rendered, with no voice left.
    EXPECT_LE(mci::synthClock() - before, 2u * rate + mci::synthBlock);
    EXPECT_EQ(fluid_synth_get_active_voice_count(mci::sharedSynth()), 0);
    // Half a second in stereo: 44,100 floats, 22,050 frames.
    std::vector<float> after(2 * rate / 2);
    mci::renderSharedSynth(after.data(), after.size() / 2);
    // 1/65536 is half a step of 16-bit audio, so what remains is below what such an output can
    // represent.
    EXPECT_LT(peak(after), 1.0f / 65536);
}

namespace {

// An organ held through the piece on channel 0 while channel 1 changes its instrument on every
// beat and the drums change kits.
Bytes instrumentChanges(std::initializer_list<int> programs)
{
    SmfTrack organ;
    organ.programChange(0, 0, 19)
        .noteOn(0, 0, 55, 90)
        .noteOff(static_cast<std::uint32_t>(programs.size() * division), 0, 55)
        .endOfTrack(0);
    SmfTrack changes;
    // Each change falls on the tick of the previous note-off, leaving no pause in which a late
    // load could hide.
    for (int program : programs)
        changes.programChange(0, 1, program).noteOn(0, 1, 67, 100).noteOff(division, 1, 67);
    changes.endOfTrack(0);
    SmfTrack kits;
    kits.programChange(0, 9, 0)
        .noteOn(0, 9, 38, 100)
        .programChange(division, 9, 25)
        .noteOn(0, 9, 38, 100)
        .endOfTrack(0);
    return smfFile(1, division, { organ, changes, kits });
}

} // namespace

TEST(SequencerInstruments, NoSampleIsReadWhileRenderingAndNoGapAtAProgramChange)
{
    auto loaded = load(instrumentChanges({ 0, 24, 40, 56, 73, 11, 105, 33 }));
    ASSERT_EQ(loaded.code, mci::OpenResult::Opened);
    auto& source = *loaded.source;
    // The counter only grows over the life of the process, so the test compares readings taken
    // between the steps.
    const auto readAtOpen = mci::soundFontBytesRead();
    // The instruments load at the first start, on the render side, before the first frame.
    source.restart(0, false);
    const auto readAtStart = mci::soundFontBytesRead();
    EXPECT_GT(readAtStart, readAtOpen);
    // `renderPass` restarts the source again, so the unchanged count below covers a repeated start
    // and a loop as well as the rendering itself.
    auto output = renderPass(source, false);
    const auto second = renderPass(source, true);
    output.insert(output.end(), second.begin(), second.end());
    EXPECT_EQ(mci::soundFontBytesRead(), readAtStart);
    // The organ sounds throughout: no window of 256 frames falls quiet at a change.
    for (std::size_t at = 2048; at + 256 < output.size() / 2 - 4096; at += 256) {
        const std::vector<float> window(output.begin() + static_cast<std::ptrdiff_t>(2 * at),
            output.begin() + static_cast<std::ptrdiff_t>(2 * (at + 256)));
        ASSERT_GT(peak(window), 0.002f) << "frame " << at;
    }
    source.silence();
}

TEST(SequencerInstruments, ThePiecesInstrumentsStayLoadedAfterCloseAndTheRestAreReleased)
{
    ScratchFolder folder;
    const auto first = folder.file("first.mid");
    const auto other = folder.file("other.mid");
    writeFileBytes(first, instrumentChanges({ 0, 24, 40 }));
    writeFileBytes(other, instrumentChanges({ 56, 73 }));
    // An ASSERT inside the lambda leaves only the lambda, so the test carries on with the next
    // step after a failure.
    const auto playAndClose = [](const std::string& path) {
        OutputCapture capture(1u << 20);
        ASSERT_EQ(send("open " + quoted(path) + " type sequencer alias midifile").code, 0u);
        ASSERT_EQ(send("play midifile from 0").code, 0u);
        ASSERT_TRUE(capture.pull()); // the piece has started: its instruments are in
        ASSERT_EQ(send("stop midifile").code, 0u);
        ASSERT_EQ(send("close midifile").code, 0u);
    };
    playAndClose(first);
    const auto afterFirst = mci::soundFontBytesRead();
    playAndClose(first); // Play closes and opens the same file again
    EXPECT_EQ(mci::soundFontBytesRead(), afterFirst);
    // Both files use the same organ and drum kits. They differ in channel 1, with programs 0, 24
    // and 40 against 56 and 73, so new reads here come from those.
    playAndClose(other);
    const auto afterOther = mci::soundFontBytesRead();
    EXPECT_GT(afterOther, afterFirst);
    playAndClose(first); // its guitar and strings were released for the other piece
    EXPECT_GT(mci::soundFontBytesRead(), afterOther);
}

// A hostile list of presets: every bank and program named on one channel, and one note at the
// end. Only what the note plays loads.
TEST(SequencerInstruments, PresetsNoNotePlaysCostNothing)
{
    SmfTrack track;
    // Controller 0 selects the bank, so these are 4 × 128 = 512 presets, all named at tick 0
    // before any note.
    for (int bank = 0; bank < 4; ++bank) {
        for (int program = 0; program < 128; ++program)
            track.controlChange(0, 0, 0, bank).programChange(0, 0, program);
    }
    track.controlChange(0, 0, 0, 0).programChange(0, 0, 10).noteOn(0, 0, 72, 100).noteOff(division, 0, 72);
    track.endOfTrack(0);
    auto loaded = load(smfFile(0, division, { track }));
    ASSERT_EQ(loaded.code, mci::OpenResult::Opened);
    // Taken after the open and before the first start, so the difference holds what starting and
    // rendering had to read.
    const auto before = mci::soundFontBytesRead();
    renderPass(*loaded.source, false);
    loaded.source->silence();
    const auto read = mci::soundFontBytesRead() - before;
    const auto fontBytes = std::filesystem::file_size(mci::loadedSoundFont());
    std::cout << read << " bytes of samples read, of a font of " << fontBytes << "\n";
    // The limit scales with whatever font is installed: for one of 32 MiB it is 1 MiB.
    EXPECT_LT(read, fontBytes / 32);
}

// Play stops, closes and opens the same file again: the file is read and compiled once, and
// none of the piece's instruments loads again.
TEST(SequencerReads, PlayOfTheSameFileReadsItOnce)
{
    ScratchFolder folder;
    const auto path = folder.file("piece.mid");
    writeFileBytes(path, instrumentChanges({ 0, 24, 40 }));
    setChangedSecondsAgo(path, 3600);
    OutputCapture capture(1u << 24);
    const auto fileBefore = mci::wholeFileBytesRead();
    ASSERT_EQ(send("open " + quoted(path) + " type sequencer alias midifile").code, 0u);
    // Equality, not an upper limit: a second read of the file during the same open would double
    // the count.
    EXPECT_EQ(mci::wholeFileBytesRead() - fileBefore, std::filesystem::file_size(path));
    ASSERT_EQ(send("play midifile from 0").code, 0u);
    ASSERT_TRUE(capture.pull());
    const auto fileAfterOpen = mci::wholeFileBytesRead();
    const auto fontAfterOpen = mci::soundFontBytesRead();
    for (int press = 0; press < 30; ++press) {
        send("stop midifile ");
        send("close midifile");
        ASSERT_EQ(send("open " + quoted(path) + " type sequencer alias midifile").code, 0u);
        ASSERT_EQ(send("play midifile from 0").code, 0u);
        // Pulling output makes the piece really start in each round; without it, instruments that
        // load at the first start would never get the chance to be counted.
        ASSERT_TRUE(capture.pull());
    }
    send("close midifile");
    EXPECT_EQ(mci::wholeFileBytesRead(), fileAfterOpen);
    EXPECT_EQ(mci::soundFontBytesRead(), fontAfterOpen);
}
