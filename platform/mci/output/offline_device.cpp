#include "platform/mci/output/offline_device.h"

#include <chrono>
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

void pullOfflineBlock(Output& output, std::vector<float>& frames)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!output.feedSettled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    const auto at = frames.size();
    frames.resize(at + output.blockFrames() * static_cast<std::size_t>(output.channels()));
    output.mix(frames.data() + at, output.blockFrames());
}

} // namespace mci
