// WAVE files decoded as they play: every seam exact, for every encoding libsndfile decodes.
#include "tests/platform/mci/engine_harness.h"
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
