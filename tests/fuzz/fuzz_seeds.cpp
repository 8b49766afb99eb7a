// Writes the harnesses' seed corpora: fuzz_seeds <folder> makes <folder>/<harness>/seed-N.
#include "tests/support/files.h"
#include "tests/support/smf_writer.h"
#include "tests/support/wave_writer.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace test_support;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies by length, so NUL bytes inside the string would be kept.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Valid files that between them reach many kinds of event, giving the fuzzer well-formed input to
// mutate.
std::vector<Bytes> midiSeeds()
{
    SmfTrack tempoTrack;
    // Tempo is in microseconds per quarter note: 500000 is 120 beats a minute, 250000 is 240.
    tempoTrack.tempo(0, 500000).tempo(480, 250000).endOfTrack(480);
    SmfTrack notes;
    // The raw pair 64, 90 has no status byte and relies on running status: it repeats the note-on
    // before it, for key 64 at velocity 90. Next to it stand a system-exclusive message of length
    // 3 and a text event of length 2.
    notes.programChange(0, 0, 5)
        .noteOn(0, 0, 60, 100)
        .raw(120, { 64, 90 })
        .noteOff(120, 0, 60)
        .raw(0, { 0xF0, 0x03, 0x7E, 0x09, 0xF7 })
        .raw(0, { 0xFF, 0x01, 0x02, 'h', 'i' })
        .noteOff(0, 0, 64)
        .endOfTrack(0);
    SmfTrack drums;
    // Channel 9, counted from 0, is the General MIDI drum channel. The raw events set its volume
    // to 100 and its pitch bend to the centre.
    drums.noteOn(0, 9, 36, 127)
        .raw(0, { 0xB9, 7, 100 })
        .raw(60, { 0xE9, 0, 64 })
        .noteOff(60, 9, 36)
        .endOfTrack(0);
    auto type0 = smfFile(0, 480, { notes });
    auto type1 = smfFile(1, 96, { tempoTrack, notes, drums });
    // An unknown chunk before the track, as real files carry.
    auto unknownChunk = smfFile(0, 480, { notes });
    // Four letters of identifier, a big-endian length of 2, then the two data bytes.
    const Bytes junk { 'X', 'F', 'I', 'H', 0, 0, 0, 2, 1, 2 };
    // 14 is the size of the MThd chunk, 8 bytes of head and 6 of data, so the junk lands between
    // the header and the first track.
    unknownChunk.insert(unknownChunk.begin() + 14, junk.begin(), junk.end());
    return { type0, type1, unknownChunk, rmidFile(type0), rmidFile(type1) };
}

std::vector<Bytes> waveSeeds()
{
    std::vector<Bytes> seeds;
    // One short mono signal in each sample encoding, with the other format fields left at their
    // defaults.
    for (auto encoding : { WaveEncoding::Pcm8, WaveEncoding::Pcm16, WaveEncoding::Pcm24, WaveEncoding::Pcm32,
             WaveEncoding::Float32, WaveEncoding::Float64 }) {
        WaveFormat format;
        format.encoding = encoding;
        seeds.push_back(encodeWave(format, testSignal(64, 1)).bytes);
    }
    WaveFormat surround;
    surround.channels = 6;
    surround.extensible = true;
    surround.sampleRate = 48000;
    // The second argument of testSignal follows the channel count, 6 here and 2 below.
    seeds.push_back(encodeWave(surround, testSignal(32, 6)).bytes);
    WaveFormat stereo;
    stereo.channels = 2;
    stereo.sampleRate = 8000;
    seeds.push_back(encodeWave(stereo, testSignal(100, 2)).bytes);
    return seeds;
}

// Each seed is a whole script, one command to a line. The first four open, play and close a device
// with differing case, quoting and start positions; the last gathers malformed lines, such as an
// unclosed quote, an alias without a name and an unknown verb.
std::vector<Bytes> commandSeeds()
{
    return {
        text("open a.wav type waveaudio alias wavefile\nplay wavefile from 0\nstatus wavefile mode\n"
             "stop wavefile \nclose wavefile"),
        text("open \"a.mid\" type sequencer alias midifile\nplay midifile from 0\nstatus midifile mode\n"
             "play midifile\nstop midifile \nclose midifile"),
        text("OPEN a.wav TYPE WaveAudio\nplay a.wav from 10\nstatus \"A.WAV\" mode\nclose a.wav"),
        text("open a.wav type waveaudio alias \"two words\"\nplay \"two words\" from 99999\nclose \"two "
             "words\""),
        text("status\nplay x from 0x10\nopen \"unclosed\nopen a.wav alias\nfrobnicate\n   \t "),
    };
}

std::vector<Bytes> profileSeeds()
{
    // Lays a seed out as one flag byte, then the fields, each ended by \x01, then the text of the
    // settings file.
    auto seed = [](std::uint8_t flags, const std::string& fields, const std::string& file) {
        Bytes out { flags };
        const auto body = text(fields + file);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const std::string settings
        = "; kept\r\n[Main]\r\nLeft=1200\r\nTop=900\r\nLastFiles=\"/a b/c.mid\"\r\n\r\n[Other]\r\nx=y\r\n";
    // Some literals are split after \x01 because a hex escape takes in every hex digit that
    // follows: "\x013000" would be one oversized escape instead of a separator and "3000". In the
    // second seed two separators in a row make an empty third field.
    return {
        seed(0x10,
            "Main\x01Left\x01"
            "3000\x01",
            settings),
        seed(0x11, "Main\x01Top\x01\x01", settings),
        seed(0x00, "New\x01key\x01value\x01", "[Main]\nLeft=1"),
        seed(0x02,
            "Main\x01Version\x01"
            "12\x01",
            ""),
        seed(0x20,
            " main \x01 LEFT \x01"
            "7\x01",
            "\xEF\xBB\xBF[MAIN]\r\n left = 5 \r\n[Main]\r\nLeft=6\r\n"),
    };
}

// A folder that already exists is no error. Numbering starts at 0 and follows the order of the
// list.
void writeAll(const std::filesystem::path& folder, const std::vector<Bytes>& seeds)
{
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        writeFileBytes((folder / ("seed-" + std::to_string(i))).string(), seeds[i]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Each folder bears the name of the harness that reads it. Both smf harnesses get the same
    // MIDI files.
    writeAll(root / "mci_command_fuzz", commandSeeds());
    writeAll(root / "smf_reader_fuzz", midiSeeds());
    writeAll(root / "smf_open_fuzz", midiSeeds());
    writeAll(root / "wave_fuzz", waveSeeds());
    writeAll(root / "profile_fuzz", profileSeeds());
    return 0;
}
