#include "platform/mci/output/offline_device.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace mci {
namespace {

    class OfflineDevice final : public SoundDevice {
    public:
        bool lost() const override { return false; }
        std::string lostReason() const override { return {}; }
    };

} // namespace

std::unique_ptr<SoundDevice> openOfflineDevice(Output&, std::size_t, std::size_t)
{
    return std::make_unique<OfflineDevice>();
}

bool waitUntilSettled(const Output& output)
{
    // Far beyond any render on a loaded machine: taking the block anyway would only turn a stuck
    // render thread into a puzzling gap in the output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!output.feedSettled()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fputs("offline sink: the render side never caught up\n", stderr);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

bool pullOfflineBlock(Output& output, std::vector<float>& frames)
{
    if (!waitUntilSettled(output))
        return false;
    const auto at = frames.size();
    frames.resize(at + output.blockFrames() * static_cast<std::size_t>(output.channels()));
    output.mix(frames.data() + at, output.blockFrames());
    return true;
}

} // namespace mci
