#include "tests/platform/mci/engine_harness.h"

#include "platform/mci/engine_seams.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mci_test {
namespace {

    int wakeFd = -1;
    std::atomic<std::size_t> wakes { 0 };

    void onModeChange() noexcept
    {
        wakes.fetch_add(1);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wakeFd, &one, sizeof one);
    }

    constexpr auto deadline = std::chrono::seconds(60);

    // SDL's dummy driver unless the environment names another (the disk driver, say).
    const bool audioDriverChosen = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

    void waitForWake(int millis)
    {
        pollfd fd { wakeFd, POLLIN, 0 };
        if (poll(&fd, 1, millis) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto got = read(wakeFd, &count, sizeof count);
        }
    }

} // namespace

SendResult send(const std::string& command)
{
    char buffer[16];
    std::memset(buffer, ' ', sizeof buffer);
    const auto code = mciSendStringA(command.c_str(), buffer, 15, nullptr);
    const auto end = std::find(buffer, buffer + 15, '\0');
    return { code, std::string(buffer, end == buffer + 15 ? buffer + 15 : end) };
}

void installWakeHook()
{
    static_cast<void>(audioDriverChosen);
    if (wakeFd < 0) {
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        mciSetModeChangeHook(onModeChange);
    }
}

std::size_t wakeCount() { return wakes.load(); }

OutputCapture::OutputCapture(std::size_t capacitySamples)
    : buffer_(capacitySamples)
{
    mci::setOutputCapture(&OutputCapture::capture, this);
}

OutputCapture::~OutputCapture() { mci::setOutputCapture(nullptr, nullptr); }

std::vector<float> OutputCapture::taken() const
{
    return std::vector<float>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_.load()));
}

void OutputCapture::capture(void* self, const float* frames, std::size_t frameCount, int channels)
{
    auto* capture = static_cast<OutputCapture*>(self);
    const auto at = capture->used_.load();
    const auto take = std::min(frameCount * static_cast<std::size_t>(channels), capture->buffer_.size() - at);
    std::copy_n(frames, take, capture->buffer_.data() + at);
    capture->channels_.store(channels);
    capture->used_.store(at + take);
}

bool loopUntilCaptured(const std::string& alias, const OutputCapture& capture, std::size_t samples)
{
    installWakeHook();
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (capture.samples() < samples) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        const auto status = send("status " + alias + " mode");
        if (status.code == MCIERR_INVALID_DEVICE_NAME)
            return false;
        if (status.reply == "stopped")
            send("play " + alias + " from 0");
        waitForWake(100);
    }
    return true;
}

bool waitForCaptured(const OutputCapture& capture, std::size_t samples)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (capture.samples() < samples) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        usleep(2000);
    }
    return true;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

} // namespace mci_test
