// MIDI files through the command strings: open, then play on the offline sink across the loop
// seam (as the player restarts it), stop and close. A file that opens must play, answer status
// and close; rendering is bounded, so a hang shows as libFuzzer's timeout.
#include "platform/mci/mci.h"
#include "platform/mci/output/output_seams.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// About two seconds at the synth's rate, whatever the block size.
constexpr std::size_t maxFramesRendered = 88200;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    test_support::setUpOnce();
    mci::useOfflineOutput(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = test_support::writeScratch("input.mid", data, size);
    if (test_support::send("open \"" + path + "\" type sequencer alias fuzzed") != 0)
        return 0;
    if (test_support::send("play fuzzed from 0") != 0)
        std::abort();
    std::vector<float> frames;
    int channels = 0;
    int restarts = 0;
    while (frames.size() < maxFramesRendered * 2 && restarts < 2) {
        if (!mci::pullOfflineBlock(frames, channels) || channels != 2)
            std::abort();
        char mode[16] = {};
        if (mciSendStringA("status fuzzed mode", mode, sizeof mode, nullptr) != 0)
            std::abort();
        if (std::string_view(mode) == "stopped") {
            if (test_support::send("play fuzzed from 0") != 0)
                std::abort();
            ++restarts;
        }
    }
    for (float sample : frames) {
        if (!(sample > -16.0f && sample < 16.0f))
            std::abort(); // NaN, infinity or a runaway synth
    }
    if (test_support::send("stop fuzzed") != 0 || test_support::send("close fuzzed") != 0)
        std::abort();
    return 0;
}
