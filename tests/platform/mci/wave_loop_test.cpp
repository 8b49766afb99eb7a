// A looped WAVE comes out as the source repeated, sample for sample, with no gap at the seams.
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/wave_writer.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

using namespace test_support;

namespace {

constexpr int passes = 5;

std::size_t firstSound(const std::vector<float>& samples)
{
    const auto it = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    return static_cast<std::size_t>(it - samples.begin());
}

// Plays `path` in a loop and checks the output is `source` repeated `passes` times.
void expectSeamlessLoop(const std::string& path, const std::vector<float>& source, int channels)
{
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(send("open " + quoted(path) + " type waveaudio alias wavefile").code, 0u);
    OutputCapture capture(source.size() * (passes + 4) + 1'000'000);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    ASSERT_TRUE(loopUntilCaptured("wavefile", capture, source.size() * (passes + 1) + 4096));
    send("stop wavefile ");
    send("close wavefile");

    const auto output = capture.taken();
    ASSERT_EQ(capture.channels(), channels);
    const auto start = firstSound(output);
    ASSERT_GE(output.size(), start + source.size() * passes);
    for (int pass = 0; pass < passes; ++pass) {
        const auto* got = output.data() + start + source.size() * static_cast<std::size_t>(pass);
        const auto mismatch = std::mismatch(source.begin(), source.end(), got);
        ASSERT_EQ(mismatch.first, source.end())
            << "pass " << pass << " differs at sample " << (mismatch.first - source.begin()) << ": "
            << *mismatch.first << " vs " << *mismatch.second;
    }
}

struct WaveCase {
    const char* name;
    WaveFormat format;
    std::size_t frames;
};

// What ctest lists for a case: its name, not the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const WaveCase& c)
{
    return out << c.name << ", " << c.format.sampleRate << " Hz, " << c.format.channels << " channels, "
               << c.frames << " frames";
}

class WaveLoops : public ::testing::TestWithParam<WaveCase> { };

} // namespace

TEST_P(WaveLoops, OutputIsTheSourceRepeated)
{
    const auto& param = GetParam();
    ScratchFolder folder;
    const auto wave = encodeWave(param.format, testSignal(param.frames, param.format.channels));
    const auto path = folder.file("loop.wav");
    writeFileBytes(path, wave.bytes);
    expectSeamlessLoop(path, wave.decoded, param.format.channels);
}

// Pieces shorter and longer than the lookahead; every encoding libsndfile reads from our writer.
INSTANTIATE_TEST_SUITE_P(Formats, WaveLoops,
    ::testing::Values(WaveCase { "pcm16_stereo", { WaveEncoding::Pcm16, 44100, 2, false }, 9000 },
        WaveCase { "pcm16_short", { WaveEncoding::Pcm16, 44100, 1, false }, 1001 },
        WaveCase { "pcm8", { WaveEncoding::Pcm8, 22050, 1, false }, 5000 },
        WaveCase { "pcm24_6ch_extensible", { WaveEncoding::Pcm24, 96000, 6, true }, 12000 },
        WaveCase { "pcm32", { WaveEncoding::Pcm32, 8000, 1, false }, 3001 },
        WaveCase { "float32", { WaveEncoding::Float32, 48000, 2, false }, 7000 },
        WaveCase { "float64_extensible", { WaveEncoding::Float64, 11025, 1, true }, 2000 },
        // Rates whose lookahead is shorter than a render chunk, and a piece shorter than one
        // output block.
        WaveCase { "lowest_rate", { WaveEncoding::Pcm16, 1000, 1, false }, 2500 },
        WaveCase { "game_sound_rate", { WaveEncoding::Pcm8, 4143, 1, false }, 3000 },
        WaveCase { "shorter_than_a_block", { WaveEncoding::Pcm16, 44100, 2, false }, 100 }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A float file may hold any value: the device gets silence for what is not finite and full scale
// for what lies beyond it.
TEST(WaveSamples, NonFiniteBecomeSilenceAndTheRestIsClamped)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float odd[] = { nan, inf, -inf, 3.0f, -3.0f, 1.0f, -1.0f, 0.5f };
    const float played[] = { 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.5f };
    auto signal = testSignal(4000, 1);
    for (std::size_t i = 1000; i < 3000; ++i)
        signal[i] = odd[i % std::size(odd)];
    ScratchFolder folder;
    const auto path = folder.file("odd.wav");
    auto wave = encodeWave({ WaveEncoding::Float32, 44100, 1, false }, signal);
    writeFileBytes(path, wave.bytes);
    for (std::size_t i = 1000; i < 3000; ++i)
        wave.decoded[i] = played[i % std::size(odd)];
    expectSeamlessLoop(path, wave.decoded, 1);
}

// Compressed encodings made by sox; sox also decodes them for the reference. ADPCM ends at the
// fact chunk's count, not at the end of its padded last block.
class CompressedWaveLoops : public ::testing::TestWithParam<const char*> { };

TEST_P(CompressedWaveLoops, OutputIsTheDecodedSourceRepeated)
{
    ScratchFolder folder;
    constexpr std::size_t frames = 3001;
    const auto plain = folder.file("plain.wav");
    const auto coded = folder.file("coded.wav");
    const auto decoded = folder.file("decoded.wav");
    writeFileBytes(plain, encodeWave({ WaveEncoding::Pcm16, 22050, 1, false }, testSignal(frames, 1)).bytes);
    ASSERT_TRUE(runSox({ plain, "-e", GetParam(), coded }));
    ASSERT_TRUE(runSox({ coded, "-e", "signed-integer", "-b", "16", decoded }));
    int channels = 0;
    auto reference = readPcm16Wave(decoded, channels);
    ASSERT_GE(reference.size(), frames);
    reference.resize(frames); // sox keeps the padding of the last ADPCM block
    expectSeamlessLoop(coded, reference, 1);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CompressedWaveLoops,
    ::testing::Values("ima-adpcm", "ms-adpcm", "u-law", "a-law"), [](const auto& testInfo) {
        std::string name = testInfo.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
