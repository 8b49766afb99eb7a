// WAVE files decoded as they play: every seam exact, for every encoding libsndfile decodes, and
// a reopen of the same file that reads nothing again.
#include "platform/mci/wave/wave_seams.h"
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/byte_order.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/wave_writer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace test_support;

namespace {

constexpr int passes = 4;

// What the engine plays of `path`, looped, from its first sound: `frames` × `passes` frames.
std::vector<float> loopedOutput(const std::string& path, std::size_t samples, int& channels)
{
    EXPECT_EQ(send("open " + quoted(path) + " type waveaudio alias wavefile").code, 0u);
    OutputCapture capture(samples * (passes + 2) + 1'000'000);
    EXPECT_EQ(send("play wavefile from 0").code, 0u);
    EXPECT_TRUE(loopUntilCaptured("wavefile", capture, samples * (passes + 1) + 4096));
    send("stop wavefile ");
    send("close wavefile");
    channels = capture.channels();
    auto output = capture.taken();
    const auto first = std::find_if(output.begin(), output.end(), [](float s) { return s != 0.0f; });
    output.erase(output.begin(), first);
    return output;
}

void expectRepeats(const std::vector<float>& output, const std::vector<float>& source)
{
    ASSERT_GE(output.size(), source.size() * passes);
    for (int pass = 0; pass < passes; ++pass) {
        const auto* got = output.data() + source.size() * static_cast<std::size_t>(pass);
        const auto mismatch = std::mismatch(source.begin(), source.end(), got);
        ASSERT_EQ(mismatch.first, source.end())
            << "pass " << pass << " differs at sample " << (mismatch.first - source.begin()) << " of "
            << source.size() << ": " << *mismatch.first << " vs " << *mismatch.second;
    }
}

struct Codec {
    const char* name;
    int subtype;
    int channels;
    // libsndfile's IMA ADPCM writer counts its padding into the fact chunk (and for stereo only
    // half the frames): whole blocks of mono, where its count is right.
    std::size_t frames;
};

std::ostream& operator<<(std::ostream& out, const Codec& codec) { return out << codec.name; }

// Encoded by libsndfile; the reference is its own decode of the whole file in one read, cut where
// the written audio ends.
std::vector<float> writeEncoded(const std::string& path, const Codec& codec, int sampleRate)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = codec.channels;
    info.format = SF_FORMAT_WAV | codec.subtype;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return {};
    const auto signal = testSignal(codec.frames, codec.channels);
    sf_writef_double(out, signal.data(), static_cast<sf_count_t>(codec.frames));
    sf_close(out);
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    if (in == nullptr)
        return {};
    std::vector<float> decoded(
        static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const auto got = sf_readf_float(in, decoded.data(), info.frames);
    sf_close(in);
    decoded.resize(static_cast<std::size_t>(std::min<sf_count_t>(got, static_cast<sf_count_t>(codec.frames)))
        * static_cast<std::size_t>(codec.channels));
    return decoded;
}

class StreamedWaveLoops : public ::testing::TestWithParam<Codec> { };

} // namespace

// Several seconds: far more than the head decoded at open, so every pass after the first reads
// the rest from the file again, seeking or decoding from the start where the encoding cannot seek.
TEST_P(StreamedWaveLoops, EverySeamIsExact)
{
    const auto& codec = GetParam();
    ScratchFolder folder;
    const auto path = folder.file("coded.wav");
    const auto reference = writeEncoded(path, codec, 8000);
    ASSERT_FALSE(reference.empty()) << "libsndfile wrote no " << codec.name;
    int channels = 0;
    const auto output = loopedOutput(path, reference.size(), channels);
    ASSERT_EQ(channels, codec.channels);
    expectRepeats(output, reference);
}

INSTANTIATE_TEST_SUITE_P(Encodings, StreamedWaveLoops,
    ::testing::Values(Codec { "pcm_u8", SF_FORMAT_PCM_U8, 2, 30011 },
        Codec { "pcm16", SF_FORMAT_PCM_16, 2, 30011 }, Codec { "pcm24", SF_FORMAT_PCM_24, 1, 30011 },
        Codec { "pcm32", SF_FORMAT_PCM_32, 2, 30011 }, Codec { "float", SF_FORMAT_FLOAT, 2, 30011 },
        Codec { "double", SF_FORMAT_DOUBLE, 1, 30011 }, Codec { "ulaw", SF_FORMAT_ULAW, 1, 30011 },
        Codec { "alaw", SF_FORMAT_ALAW, 2, 30011 }, Codec { "ima_adpcm", SF_FORMAT_IMA_ADPCM, 1, 30300 },
        Codec { "ms_adpcm", SF_FORMAT_MS_ADPCM, 2, 30011 }, Codec { "gsm610", SF_FORMAT_GSM610, 1, 30011 },
        Codec { "g721", SF_FORMAT_G721_32, 1, 30011 }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

namespace {

// A PCM WAVE of `frames` stereo frames of a ramp, written as a user's file: changed long ago.
void writeOldWave(const std::string& path, std::size_t frames, int sampleRate, long secondsAgo)
{
    const auto data = frames * 4;
    // The header of an empty file, its lengths then set for the data that follows.
    auto bytes = encodeWave({ WaveEncoding::Pcm16, sampleRate, 2, false }, {}).bytes;
    const auto setLength = [&](std::size_t at, std::uint64_t length) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
    };
    setLength(4, bytes.size() - 8 + data);
    setLength(bytes.size() - 4, data);
    bytes.reserve(bytes.size() + data);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<std::uint64_t>(1 + frame % 20000);
        appendLittleEndian(bytes, value, 2);
        appendLittleEndian(bytes, value, 2);
    }
    writeFileBytes(path, bytes);
    setChangedSecondsAgo(path, secondsAgo);
}

void playAgain(const std::string& path)
{
    // The player's Play: stop, close, open, play from the start.
    send("stop wavefile ");
    send("close wavefile");
    ASSERT_EQ(send("open " + quoted(path) + " type waveaudio alias wavefile").code, 0u);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
}

} // namespace

TEST(WaveReads, OpenReadsTheHeadOnlyAndPlayOfTheSameFileReadsNothingAgain)
{
    ScratchFolder folder;
    const auto path = folder.file("long.wav");
    constexpr std::size_t frames = 4 << 20; // 16 MiB, 95 s
    writeOldWave(path, frames, 44100, 3600);
    const auto fileBytes = static_cast<std::uint64_t>(frames * 4);

    const auto beforeOpen = mci::waveBytesRead();
    ASSERT_EQ(send("open " + quoted(path) + " type waveaudio alias wavefile").code, 0u);
    const auto opened = mci::waveBytesRead() - beforeOpen;
    EXPECT_GT(opened, 0u);
    EXPECT_LT(opened, fileBytes / 32) << "open read more than the headers and the head";

    OutputCapture capture(1u << 24);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    ASSERT_TRUE(waitForCaptured(capture, 2 * 44100 * 2)); // two seconds of it
    // Play held down: every Play starts the same file again, from memory.
    const auto beforePlays = mci::waveBytesRead();
    std::size_t lastPlayAt = 0;
    for (int press = 0; press < 60; ++press) {
        lastPlayAt = capture.samples();
        playAgain(path);
        ASSERT_TRUE(capture.pull());
    }
    EXPECT_LT(mci::waveBytesRead() - beforePlays, fileBytes / 32);
    // Nothing of the burst is left to play: the last Play's start follows at once, whole.
    ASSERT_TRUE(waitForCaptured(capture, lastPlayAt + 44100 * 4));
    const auto output = capture.taken();
    const auto ramp = [](std::size_t frame) { return static_cast<float>(1 + frame % 20000) / 32768.0f; };
    auto start = lastPlayAt;
    while (start + 4 < output.size() && !(output[start] == ramp(0) && output[start + 2] == ramp(1)))
        start += 2;
    ASSERT_LT(start - lastPlayAt, 2u * 4096) << "the last start is not heard within a block of the Play";
    for (std::size_t i = 0; i < 44100; ++i)
        ASSERT_EQ(output[start + 2 * i], ramp(i)) << "frame " << i;
    send("close wavefile");
}

TEST(WaveReads, AFileChangedSinceItWasOpenedIsReadAgain)
{
    ScratchFolder folder;
    const auto path = folder.file("changed.wav");
    struct Version {
        std::size_t frames;
        int sampleRate;
        long secondsAgo;
        const char* playableFrom; // ms
        const char* pastTheEnd;
    };
    // A second at 8 kHz, then two seconds, then the same bytes' length at twice the rate.
    const Version versions[] = { { 8000, 8000, 7200, "900", "1100" }, { 16000, 8000, 3600, "1900", "2100" },
        { 16000, 16000, 1800, "900", "1100" } };
    for (const auto& version : versions) {
        writeOldWave(path, version.frames, version.sampleRate, version.secondsAgo);
        playAgain(path);
        EXPECT_EQ(send(std::string("play wavefile from ") + version.playableFrom).code, 0u) << version.frames;
        EXPECT_EQ(send(std::string("play wavefile from ") + version.pastTheEnd).code, MCIERR_OUTOFRANGE)
            << version.frames;
    }
    send("close wavefile");
}
