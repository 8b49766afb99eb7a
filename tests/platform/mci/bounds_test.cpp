// Hostile files and command values: every bound holds at open (or at play), answers at once with
// the right number, and nothing aborts the process.
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"
#include "tests/support/wave_writer.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;

namespace {

constexpr const char* deviceTypes[] = { "sequencer", "waveaudio" };

std::string openCommand(const std::string& path, const std::string& type)
{
    return "open " + quoted(path) + " type " + type + " alias bounded";
}

// A file of `size` bytes that takes no room on disk; false where the file system refuses it.
bool makeSparse(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return made;
}

std::vector<std::uint8_t> waveAt(int sampleRate, int channels, std::size_t frames = 64)
{
    WaveFormat format;
    format.sampleRate = sampleRate;
    format.channels = channels;
    format.extensible = channels > 2;
    return encodeWave(format, testSignal(frames, channels)).bytes;
}

} // namespace

TEST(Bounds, NamedPipeAnswersAtOnceInsteadOfWaitingForAWriter)
{
    ScratchFolder folder;
    const auto pipe = folder.file("pipe.mid");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char* type : deviceTypes) {
        auto opened = std::async(std::launch::async, [&] { return send(openCommand(pipe, type)).code; });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked open go, so the test fails instead of hanging.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << type << ": open of a named pipe blocked";
            opened.wait();
            ::close(writer);
            send("close bounded");
            continue;
        }
        EXPECT_EQ(opened.get(), MCIERR_INVALID_FILE) << type;
        EXPECT_EQ(send("status bounded mode").code, MCIERR_INVALID_DEVICE_NAME) << type;
    }
}

TEST(Bounds, FilesLargerThanTheBoundAreRefusedBeforeTheyAreRead)
{
    ScratchFolder folder;
    struct Case {
        const char* type;
        std::uint64_t size;
        MCIERROR expected;
    };
    // A MIDI file is read whole: 1 GiB at most. A WAVE file is read as it plays: as large as a
    // RIFF length can address. Far beyond what the machine could allocate, both refuse.
    const Case cases[] = {
        { "sequencer", (std::uint64_t { 1 } << 30) + 1, MCIERR_INVALID_FILE },
        { "sequencer", std::uint64_t { 1 } << 40, MCIERR_INVALID_FILE },
        { "waveaudio", (std::uint64_t { 1 } << 30) + 1, 0 },
        { "waveaudio", (std::uint64_t { 1 } << 32) + 9, MCIERR_INVALID_FILE },
        { "waveaudio", std::uint64_t { 1 } << 40, MCIERR_INVALID_FILE },
    };
    for (const auto& c : cases) {
        const auto path = folder.file("huge.wav");
        if (!makeSparse(path, c.size))
            GTEST_SKIP() << "the scratch file system cannot hold a sparse file of " << c.size << " bytes";
        // A WAVE header whose data chunk runs to the end of the file (or as far as it can say).
        auto header = waveAt(44100, 2, 0);
        const auto put = [&](std::size_t at, std::uint64_t value) {
            for (std::size_t i = 0; i < 4; ++i)
                header[at + i]
                    = static_cast<std::uint8_t>(std::min<std::uint64_t>(value, 0xFFFFFFFF) >> (8 * i));
        };
        put(4, c.size - 8);
        put(header.size() - 4, c.size - header.size());
        {
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.write(
                reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        }
        EXPECT_EQ(send(openCommand(path, c.type)).code, c.expected) << c.type << " " << c.size;
        EXPECT_EQ(send("status bounded mode").code, c.expected == 0 ? 0 : MCIERR_INVALID_DEVICE_NAME);
        send("close bounded");
        std::filesystem::remove(path);
    }
}

TEST(Bounds, WaveSampleRateAndChannels)
{
    struct Case {
        int sampleRate;
        int channels;
        MCIERROR expected;
    };
    // 1 and 2 Hz made close wait minutes for the output's block; 2^31-1 Hz x 8 channels sized a
    // lookahead of gigabytes.
    const Case cases[] = {
        { 1, 1, MCIERR_INVALID_FILE },
        { 2, 2, MCIERR_INVALID_FILE },
        { 999, 1, MCIERR_INVALID_FILE },
        { 1000, 1, 0 },
        { 384000, 2, 0 },
        { 384001, 1, MCIERR_INVALID_FILE },
        { 2147483647, 8, MCIERR_INVALID_FILE },
        { 44100, 8, 0 },
        { 44100, 9, MCIERR_INVALID_FILE },
    };
    ScratchFolder folder;
    const auto path = folder.file("rate.wav");
    for (const auto& c : cases) {
        writeFileBytes(path, waveAt(c.sampleRate, c.channels, 2000));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(send(openCommand(path, "waveaudio")).code, c.expected) << c.sampleRate << " Hz";
        if (c.expected == 0) {
            EXPECT_EQ(send("play bounded from 0").code, 0u) << c.sampleRate << " Hz";
            EXPECT_EQ(send("close bounded").code, 0u) << c.sampleRate << " Hz";
        }
        // Generous: only a stuck open or close fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.sampleRate;
    }
}

// Other formats libsndfile knows, named .wav: refused before libsndfile parses them (it leaks on
// every open of a cut Ogg Vorbis file).
TEST(Bounds, OnlyRiffWaveReachesTheDecoder)
{
    ScratchFolder folder;
    const auto source = folder.file("source.wav");
    writeFileBytes(source, waveAt(44100, 1, 44100));
    for (const char* format : { "aiff", "flac", "ogg", "au", "caf" }) {
        const auto other = folder.file(std::string("other.") + format);
        ASSERT_TRUE(runSox({ source, other })) << format;
        const auto bytes = readFileBytes(other);
        ASSERT_FALSE(bytes.empty()) << format;
        for (const std::size_t keep :
            { bytes.size(), bytes.size() / 2, std::size_t { 1000 }, std::size_t { 100 } }) {
            const auto path = folder.file("disguised.wav");
            writeFileBytes(path,
                std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
            // Repeated, so that a leak per open outgrows any stale pointer that hides one.
            for (int again = 0; again < 8; ++again)
                EXPECT_EQ(send(openCommand(path, "waveaudio")).code, MCIERR_INVALID_FILE)
                    << format << " " << keep;
            EXPECT_EQ(send("status bounded mode").code, MCIERR_INVALID_DEVICE_NAME);
        }
    }
}

TEST(Bounds, EmptyAliasIsRefusedAndTheSequencerSlotStaysFree)
{
    ScratchFolder folder;
    SmfTrack track;
    track.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(0);
    const auto midi = folder.file("a.mid");
    writeFileBytes(midi, smfFile(0, 480, { track }));
    const auto wave = folder.file("a.wav");
    writeFileBytes(wave, waveAt(44100, 1, 4410));

    EXPECT_EQ(send("open " + quoted(midi) + " type sequencer alias \"\"").code, MCIERR_MISSING_DEVICE_NAME);
    EXPECT_EQ(send("open " + quoted(wave) + " type waveaudio alias \"\"").code, MCIERR_MISSING_DEVICE_NAME);
    // A quoted alias with blanks can be named later, so it stays allowed.
    EXPECT_EQ(send("open " + quoted(midi) + " type sequencer alias \"my song\"").code, 0u);
    EXPECT_EQ(send("status \"MY SONG\" mode").code, 0u);
    EXPECT_EQ(send("close \"my song\"").code, 0u);
    EXPECT_EQ(send("open " + quoted(midi) + " type sequencer alias midifile").code, 0u);
    EXPECT_EQ(send("close midifile").code, 0u);
}

TEST(Bounds, PlayFromAnOverflowingPositionIsOutOfRange)
{
    ScratchFolder folder;
    const auto wave = folder.file("a.wav");
    writeFileBytes(wave, waveAt(48000, 1, 48000));
    ASSERT_EQ(send(openCommand(wave, "waveaudio")).code, 0u);
    // Each times 48000 wraps past 2^64 to a frame inside the piece frames 32, 80 and 16.
    for (const char* from : { "384307168202283", "384307168202284", "768614336404565" }) {
        EXPECT_EQ(send(std::string("play bounded from ") + from).code, MCIERR_OUTOFRANGE) << from;
        EXPECT_EQ(send("status bounded mode").reply, "stopped") << from;
    }
    EXPECT_EQ(send("play bounded from 1000").code, 0u);
    EXPECT_EQ(send("close bounded").code, 0u);
}

#if !defined(__SANITIZE_ADDRESS__)
// An allocation that fails inside a command answers 264; the process goes on.
TEST(Bounds, FailedAllocationAnswersOutOfMemory)
{
    ScratchFolder folder;
    const auto path = folder.file("dense.mid");
    // Twenty million notes in 60 MB (running status, no delta): their event list takes several
    // times the memory the child is given.
    std::vector<std::uint8_t> events { 0x00, 0x90, 60, 100 };
    events.reserve(60u << 20);
    while (events.size() + 3 <= (60u << 20))
        events.insert(events.end(), { 0x00, 60, 100 });
    writeFileBytes(path, smfHeader(0, 1, 480));
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const auto chunk = smfChunk("MTrk", {});
        out.write(reinterpret_cast<const char*>(chunk.data()), 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.put(static_cast<char>(events.size() >> shift));
        out.write(reinterpret_cast<const char*>(events.data()), static_cast<std::streamsize>(events.size()));
    }
    events = {};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what the process has, not for the file.
        rlimit limit { 128u << 20, 128u << 20 };
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        limit.rlim_cur = limit.rlim_max
            = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (128u << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        const auto code = mciSendStringA(openCommand(path, "sequencer").c_str(), nullptr, 0, nullptr);
        const auto status = mciSendStringA("status bounded mode", nullptr, 0, nullptr);
        ::_exit(code == MCIERR_OUT_OF_MEMORY && status == MCIERR_INVALID_DEVICE_NAME ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the open did not answer 264";
}
#endif
