// Corrupt and odd files: open answers with the right number at once, and a device is made only
// for a file that can be played.
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"
#include "tests/support/wave_writer.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The valid piece most MIDI cases start from, so that one altered detail decides the answer: 240
// ticks at 480 to the beat, a quarter of a second at the default 120 bpm.
SmfTrack oneNote()
{
    SmfTrack track;
    track.noteOn(0, 0, 60, 100).noteOff(240, 0, 60).endOfTrack(0);
    return track;
}

Bytes withoutLast(Bytes bytes, std::size_t count)
{
    // `count` must not exceed the size: the subtraction is unsigned and would wrap to a huge
    // length.
    bytes.resize(bytes.size() - count);
    return bytes;
}

// No track chunk follows the header whatever it claims. Byte 11 is the low byte of the big-endian
// track count, so `tracks` must stay below 256.
Bytes headerClaiming(int tracks)
{
    auto bytes = smfFile(0, 480, {});
    bytes[11] = static_cast<std::uint8_t>(tracks);
    return bytes;
}

Bytes track(SmfTrack events) { return smfFile(0, 480, { events }); }

Bytes wave(std::size_t frames) { return encodeWave({}, testSignal(frames, 1)).bytes; }

// A LIST chunk of odd length before "data": chunk walking must pad and skip it.
Bytes waveWithListChunk()
{
    auto bytes = wave(2000);
    // The size field says 3, but the chunk takes 12 bytes: 8 of header, 3 of data and the pad byte
    // that RIFF adds after an odd length and leaves out of the size.
    const Bytes list { 'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0 };
    // Counted back from the end: 2000 frames of 2 bytes, then the 8-byte "data" header. With 44
    // bytes of headers the file has 4044 bytes, and "data" starts at 36.
    const auto dataAt = bytes.size() - 2000 * 2 - 8;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt), list.begin(), list.end());
    // The RIFF size leaves out its own 8-byte header and must grow with the insertion: 4056 - 8 =
    // 4048, stored little-endian as D0 0F 00 00.
    const auto riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return bytes;
}

// `type` goes into the open command as it stands. An `expected` of 0 also means that the file must
// play and close; any other value, that no device is left behind.
struct OddFile {
    const char* name;
    const char* type;
    Bytes bytes;
    MCIERROR expected;
};

std::vector<OddFile> oddFiles()
{
    // The raw events have no status byte and reuse the note-on before them; the last two, with
    // velocity 0, end the notes.
    SmfTrack runningStatus;
    runningStatus.noteOn(0, 0, 60, 100)
        .raw(120, { 64, 100 })
        .raw(120, { 60, 0 })
        .raw(0, { 64, 0 })
        .endOfTrack(0);
    SmfTrack withSysex;
    withSysex.raw(0, { 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7 })
        .noteOn(0, 0, 60, 100)
        .noteOff(240, 0, 60)
        .endOfTrack(0);
    SmfTrack noEnd;
    noEnd.noteOn(0, 0, 60, 100).noteOff(240, 0, 60);
    // 0xF4 has no defined meaning or length, so a reader cannot tell where the next event starts.
    SmfTrack undefinedStatus;
    undefinedStatus.noteOn(0, 0, 60, 100).raw(10, { 0xF4 }).noteOff(240, 0, 60).endOfTrack(0);
    // 60 is a data byte, and as the track's first event it has no earlier status to run on.
    SmfTrack strayData;
    strayData.raw(0, { 60, 100 }).endOfTrack(240);
    // 0xC0 stands where the velocity is due, but its top bit is set, which a data byte may not
    // have.
    SmfTrack dataByteTooHigh;
    dataByteTooHigh.raw(0, { 0x90, 60, 0xC0 }).endOfTrack(240);
    SmfTrack zeroLength;
    zeroLength.endOfTrack(0);
    SmfTrack zeroTempo;
    zeroTempo.tempo(0, 0).noteOn(0, 0, 60, 100).noteOff(240, 0, 60).endOfTrack(0);
    SmfTrack second;
    second.noteOn(480, 1, 64, 100).noteOff(480, 1, 64).endOfTrack(0);

    // A negative high byte in the division selects SMPTE time: 25 frames of 40 ticks make 1000
    // ticks a second, so the 240-tick note lasts 0.24 s whatever the tempo.
    auto smpte = track(oneNote());
    smpte[12] = 0xE7; // -25 fps
    smpte[13] = 40;
    auto smpteZeroTicks = smpte;
    smpteZeroTicks[13] = 0;
    // Byte 9 is the low byte of the format number; the single track itself stays valid.
    auto format2 = track(oneNote());
    format2[9] = 2;
    SmfTrack noNote; // a reset, an instrument and a bend, as a style library's file has
    noNote.raw(0, { 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7 })
        .programChange(0, 0, 27)
        .raw(0, { 0xE0, 0x05, 0x40 })
        .noteOn(0, 0, 60, 0)
        .endOfTrack(480);
    SmfTrack metaOnly;
    metaOnly.meta(0, 0x03, { 'n', 'a', 'm', 'e' }).tempo(0, 400000).endOfTrack(480);
    auto zeroDivision = track(oneNote());
    zeroDivision[12] = 0;
    zeroDivision[13] = 0;
    // Takes FF 2F 00 off the end-of-track event and leaves its delta time alone, so the chunk is
    // shorter than its length field says while both note events are whole.
    auto truncatedTrack = withoutLast(track(oneNote()), 3);
    // "data" at offset 12, after RIFF, the size and RMID, is the chunk that holds the MIDI file;
    // renamed, it leaves nothing to unwrap.
    auto rmidWithoutData = rmidFile(track(oneNote()));
    std::copy_n("junk", 4, rmidWithoutData.begin() + 12);
    auto zeroFrames = encodeWave({}, {}).bytes;

    // Two cuts are worked out in bytes. header_cut.wav keeps 30 of 244, ending inside the format
    // chunk; data_cut_short.wav keeps 2999 of its 4000 data bytes, 1499 whole frames and half a
    // sample, and must still open.
    return {
        { "empty.mid", "sequencer", {}, MCIERR_INVALID_FILE },
        { "garbage.mid", "sequencer", { 'h', 'e', 'l', 'l', 'o', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 },
            MCIERR_INVALID_FILE },
        { "header_only.mid", "sequencer", headerClaiming(1), MCIERR_INVALID_FILE },
        { "no_tracks.mid", "sequencer", headerClaiming(0), MCIERR_INVALID_FILE },
        { "format2.mid", "sequencer", format2, MCIERR_INVALID_FILE },

        { "undefined_status.mid", "sequencer", track(undefinedStatus), MCIERR_INVALID_FILE },
        { "data_without_status.mid", "sequencer", track(strayData), MCIERR_INVALID_FILE },
        { "data_byte_too_high.mid", "sequencer", track(dataByteTooHigh), MCIERR_INVALID_FILE },
        { "zero_length.mid", "sequencer", track(zeroLength), MCIERR_INVALID_FILE },
        { "smpte_zero_ticks.mid", "sequencer", smpteZeroTicks, MCIERR_INVALID_FILE },
        { "zero_division.mid", "sequencer", zeroDivision, MCIERR_INVALID_FILE },
        { "rmid_without_data.rmi", "sequencer", rmidWithoutData, MCIERR_INVALID_FILE },
        { "wave_as_midi.mid", "sequencer", wave(1000), MCIERR_INVALID_FILE },
        { "running_status.mid", "sequencer", track(runningStatus), 0 },
        // Valid files with no note play their length of silence.
        { "meta_events_only.mid", "sequencer", track(metaOnly), 0 },
        { "no_note.mid", "sequencer", track(noNote), 0 },
        { "sysex.mid", "sequencer", track(withSysex), 0 },
        { "format1.mid", "sequencer", smfFile(1, 96, { oneNote(), second }), 0 },
        { "rmid.rmi", "sequencer", rmidFile(track(oneNote())), 0 },
        // Real files break these rules and common players play them.
        { "truncated_track.mid", "sequencer", truncatedTrack, 0 },
        { "no_end_of_track.mid", "sequencer", track(noEnd), 0 },
        { "zero_tempo.mid", "sequencer", track(zeroTempo), 0 },
        { "smpte.mid", "sequencer", smpte, 0 },
        { "empty.wav", "waveaudio", {}, MCIERR_INVALID_FILE },
        { "garbage.wav", "waveaudio", { 'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'A', 'V', 'E', 1, 2, 3 },
            MCIERR_INVALID_FILE },
        { "zero_frames.wav", "waveaudio", zeroFrames, MCIERR_INVALID_FILE },
        { "header_cut.wav", "waveaudio", withoutLast(wave(100), 200 + 44 - 30), MCIERR_INVALID_FILE },
        { "midi_as_wave.wav", "waveaudio", track(oneNote()), MCIERR_INVALID_FILE },
        { "list_chunk.wav", "waveaudio", waveWithListChunk(), 0 },
        { "data_cut_short.wav", "waveaudio", withoutLast(wave(2000), 1001), 0 },
    };
}

} // namespace

// The files take turns under one alias, so each that opens is closed before the next, and for each
// refused one the status query must find no device of that name.
TEST(OddFiles, OpenAnswersWithTheRightNumber)
{
    ScratchFolder folder;
    for (const auto& odd : oddFiles()) {
        const auto path = folder.file(odd.name);
        writeFileBytes(path, odd.bytes);
        const auto alias = std::string("odd");
        EXPECT_EQ(send("open " + quoted(path) + " type " + odd.type + " alias " + alias).code, odd.expected)
            << odd.name;
        if (odd.expected == 0) {
            EXPECT_EQ(send("play odd from 0").code, 0u) << odd.name;
            EXPECT_EQ(send("close odd").code, 0u) << odd.name;
        } else {
            EXPECT_EQ(send("status odd mode").code, MCIERR_INVALID_DEVICE_NAME) << odd.name;
        }
    }
}

// A folder exists but is no playable file, so it answers differently from a missing name or a
// missing parent folder. Both types get the same paths, whatever the extension.
TEST(OddFiles, FoldersAndMissingFiles)
{
    ScratchFolder folder;
    for (const char* type : { "sequencer", "waveaudio" }) {
        EXPECT_EQ(send("open " + quoted(folder.path().string()) + " type " + type + " alias odd").code,
            MCIERR_INVALID_FILE);
        EXPECT_EQ(send("open " + quoted(folder.file("none.mid")) + " type " + type + " alias odd").code,
            MCIERR_FILE_NOT_FOUND);
        EXPECT_EQ(
            send("open " + quoted(folder.file("no/such/folder.wav")) + " type " + type + " alias odd").code,
            MCIERR_FILE_NOT_FOUND);
        EXPECT_EQ(send("status odd mode").code, MCIERR_INVALID_DEVICE_NAME);
    }
}

TEST(OddFiles, MidiFileFarLargerThanAnyPieceIsRefused)
{
    ScratchFolder folder;
    const auto path = folder.file("huge.mid");
    auto bytes = track(oneNote());
    // 64 MiB after a complete piece: the events are still valid, so the size alone is left as a
    // ground for refusal.
    bytes.resize(bytes.size() + (64 << 20)); // trailing bytes, which a small file may have
    writeFileBytes(path, bytes);
    EXPECT_EQ(send("open " + quoted(path) + " type sequencer alias odd").code, MCIERR_INVALID_FILE);
    EXPECT_EQ(send("status odd mode").code, MCIERR_INVALID_DEVICE_NAME);
}
