// Runs in its own process, so memory is measured from before the SoundFont was loaded: a piece
// holds the samples of the instruments it uses, not the whole font.
#include "platform/mci/midi/midi_source.h"
#include "platform/mci/midi/synth_seams.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

using namespace test_support;

namespace {

// VmRSS is given in kB: std::stoull skips the blanks before the figure and stops at the unit, so
// "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
std::uint64_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

} // namespace

TEST(InstrumentMemory, APieceOfTwoInstrumentsHoldsFarLessThanTheFont)
{
    const auto before = residentBytes();
    SmfTrack track;
    track.programChange(0, 0, 73).programChange(0, 1, 32);
    // Keys 72 to 79 and 40 to 47, 240 ticks each: 1920 ticks, two seconds at the default 120 bpm,
    // so both instruments play over a range of keys, not on one.
    for (int i = 0; i < 8; ++i)
        track.noteOn(0, 0, 72 + i, 100)
            .noteOn(0, 1, 40 + i, 100)
            .noteOff(240, 0, 72 + i)
            .noteOff(0, 1, 40 + i);
    track.endOfTrack(0);
    ScratchFolder folder;
    const auto path = folder.file("flute and bass.mid");
    writeFileBytes(path, smfFile(0, 480, { track }));
    {
        std::unique_ptr<mci::Source> source;
        ASSERT_EQ(mci::MidiSource::load(path, source), mci::OpenResult::Opened);
        source->restart(0, false);
        // Interleaved stereo, two floats to a frame. The loop steps by whole blocks, so the last
        // one may run past the end of the piece.
        std::vector<float> block(2 * 512);
        for (std::uint64_t at = 0; at < source->lengthFrames(); at += 512)
            source->render(block.data(), 512);
        source->silence();
    }
    const auto fontBytes = std::filesystem::file_size(mci::loadedSoundFont());
    // Growth counts more than samples, and with a small font that other part could outweigh the
    // third allowed below; a font of 150 MiB leaves room for 50.
    ASSERT_GT(fontBytes, 64u << 20) << "the test needs the full General MIDI font, not "
                                    << mci::loadedSoundFont();
    const auto grown = residentBytes() - before;
    std::cout << "resident growth " << (grown >> 20) << " MiB for a font of " << (fontBytes >> 20)
              << " MiB\n";
    EXPECT_LT(grown, fontBytes / 3);
}
