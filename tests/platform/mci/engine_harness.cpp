/*
 * Sends command strings to the engine and draws the resulting audio out block by block on the
 * calling thread. An OutputCapture must exist before the play command, because it is what switches
 * new playback to the offline sink. Both waiting loops advance through its pull(), and the looping
 * one also reads the mode and restarts the piece through send(). The sink switch, the hook and the
 * wake counter are shared by the whole process.
 */
#include "tests/platform/mci/engine_harness.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/error_names.h"
#include "platform/mci/midi/shared_synth.h"
#include "platform/mci/output/output_seams.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace test_support {
namespace {

    bool hookInstalled = false;
    // Atomic because the hook may run on a different thread from the test that reads the count.
    std::atomic<std::size_t> wakes { 0 };

    void onModeChange() noexcept { wakes.fetch_add(1); }

    // SDL's dummy driver unless the environment names another (the disk driver, say).
    const bool audioDriverChosen = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

} // namespace

std::ostream& operator<<(std::ostream& out, MciCode code)
{
    if (code.value == 0)
        return out << 0;
    // The name may be null, and streaming a null char pointer is undefined.
    const char* name = mci::errorName(code.value);
    return out << code.value << " (" << (name != nullptr ? name : "not an error the engine returns") << ")";
}

// Without a terminator in the first 15 bytes all 15 are returned, so a buffer left untouched shows
// up as blanks and not as an empty reply.
SendResult send(const std::string& command)
{
    char buffer[16];
    std::memset(buffer, ' ', sizeof buffer);
    const auto code = mciSendStringA(command.c_str(), buffer, 15, nullptr);
    const auto end = std::find(buffer, buffer + 15, '\0');
    return { { code }, std::string(buffer, end == buffer + 15 ? buffer + 15 : end) };
}

void installWakeHook()
{
    static_cast<void>(audioDriverChosen);
    if (!hookInstalled) {
        hookInstalled = true;
        mciSetModeChangeHook(onModeChange);
    }
}

std::size_t wakeCount() { return wakes.load(); }

OutputCapture::OutputCapture(std::size_t capacitySamples)
    : capacity_(capacitySamples)
{
    buffer_.reserve(capacitySamples);
    mci::useOfflineOutput(true);
}

OutputCapture::~OutputCapture() { mci::useOfflineOutput(false); }

bool OutputCapture::pull() const
{
    // Checked before pulling, so a full capture does not move the sink's time on.
    if (buffer_.size() >= capacity_)
        return false;
    if (!mci::pullOfflineBlock(buffer_, channels_))
        return false;
    // The last block may overshoot: with 90 samples held and a capacity of 100, only 10 of its
    // samples are kept. That pull still returns true; the next returns false.
    if (buffer_.size() > capacity_)
        buffer_.resize(capacity_);
    return true;
}

bool loopUntilCaptured(const std::string& alias, const OutputCapture& capture, std::size_t samples)
{
    installWakeHook();
    // As the program, woken at every end: a piece shorter than a block ends again before the
    // block is taken, and is restarted each time.
    constexpr int maxRestartsPerBlock = 1000;
    while (capture.samples() < samples) {
        for (int restart = 0; restart < maxRestartsPerBlock; ++restart) {
            // Settling comes before the status, so the mode read is not one about to change.
            if (!mci::settleOffline())
                return false;
            const auto status = send("status " + alias + " mode");
            if (status.code == MCIERR_INVALID_DEVICE_NAME)
                return false;
            if (status.reply != "stopped")
                break;
            send("play " + alias + " from 0");
        }
        if (!capture.pull())
            return false;
    }
    return true;
}

bool waitForCaptured(const OutputCapture& capture, std::size_t samples)
{
    while (capture.samples() < samples) {
        if (!capture.pull())
            return false;
    }
    return true;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Rendering is what moves the clock, so the frames are rendered and thrown away in steps: 100000
// becomes 65536 and then 34464. The block holds two floats per frame, and -1 addresses all effect
// groups.
bool advanceSynthClock(std::uint64_t frames)
{
    auto* synth = mci::sharedSynth();
    if (synth == nullptr)
        return false;
    fluid_synth_reverb_on(synth, -1, 0);
    fluid_synth_chorus_on(synth, -1, 0);
    constexpr std::size_t step = 65536;
    std::vector<float> block(2 * step);
    while (frames > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, step));
        mci::renderSharedSynth(block.data(), count);
        frames -= count;
    }
    fluid_synth_reverb_on(synth, -1, 1);
    fluid_synth_chorus_on(synth, -1, 1);
    return true;
}

} // namespace test_support
