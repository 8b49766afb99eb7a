// WAVE files: open and close through the command strings, then the decoded source rendered
// offline across its loop seam, as the device's render side does.
#include "platform/mci/wave/wave_source.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    test_support::setUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = test_support::writeScratch("input.wav", data, size);
    const auto opened = test_support::send("open \"" + path + "\" type waveaudio alias fuzzed");
    if (opened == 0
        && (test_support::send("status fuzzed mode") != 0 || test_support::send("close fuzzed") != 0))
        std::abort();

    std::unique_ptr<mci::Source> source;
    const auto loaded = mci::WaveSource::load(path, source);
    if ((loaded == mci::OpenResult::Opened) != (opened == 0))
        std::abort(); // the device and the decoder must agree on the same bytes
    if (loaded != mci::OpenResult::Opened)
        return 0;
    const auto length = source->lengthFrames();
    if (length == 0 || source->channels() < 1 || source->channels() > 8)
        std::abort();
    // The whole piece, then the seam into the next pass, in uneven chunks.
    std::vector<float> chunk(97 * static_cast<std::size_t>(source->channels()));
    source->restart(0, false);
    for (int pass = 0; pass < 2; ++pass) {
        std::uint64_t at = 0;
        while (at < length && (pass == 0 || at < 300)) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(97, length - at));
            source->render(chunk.data(), count);
            at += count;
        }
        source->restart(0, true);
    }
    return 0;
}
