#include "platform/mci/device.h"

#include "platform/mci/engine_seams.h"
#include "platform/mci/mode_hook.h"

#include <cerrno>
#include <chrono>

namespace mci {
namespace {

    constexpr int lookaheadMillis = 90;
    // The callback takes a whole output block (under 40 ms) at once; the lookahead counts beyond
    // it, so the render thread keeps the same margin whatever the block size.
    constexpr int outputBlockMillis = 40;
    constexpr int rampMillis = 3;
    constexpr std::size_t chunkTarget = 512;

    std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

} // namespace

std::size_t lookaheadFrames(int sampleRate)
{
    return static_cast<std::size_t>(sampleRate) * (lookaheadMillis + outputBlockMillis) / 1000;
}

Device::Device(std::unique_ptr<Source> source)
    : source_(std::move(source))
    , chunkFrames_(roundUp(chunkTarget, source_->frameGranularity()))
    , ring_(lookaheadFrames(source_->sampleRate()) + chunkFrames_, source_->channels())
    , scratch_(chunkFrames_ * static_cast<std::size_t>(source_->channels()))
{
    sem_init(&wake_, 0, 0);
}

Device::~Device()
{
    stop();
    waitUntilDrained();
    output_.close();
    if (renderThread_.joinable()) {
        {
            std::lock_guard lock(renderLock_);
            quit_ = true;
        }
        sem_post(&wake_);
        renderThread_.join();
    }
    sem_destroy(&wake_);
}

MCIERROR Device::play(std::optional<std::uint64_t> fromFrame)
{
    const auto length = source_->lengthFrames();
    if (fromFrame && *fromFrame > length)
        return MCIERR_OUTOFRANGE;
    if (!output_.open(source_->sampleRate(), source_->channels(), length, &Device::fillOutput, this))
        return MCIERR_HARDWARE;
    if (!renderThread_.joinable())
        renderThread_ = std::thread([this] { renderLoop(); });
    {
        std::lock_guard lock(renderLock_);
        if (!fromFrame && state_ == RenderState::Rendering)
            return 0;
        const auto requested = fromFrame.value_or(position_);
        if (requested >= length)
            return 0; // at the end already: stays stopped there
        const auto start = source_->startFrameFor(requested);
        // Right after the rendered end, while its lookahead still plays: frame 0 follows the
        // last frame directly.
        const bool afterEnd = state_ == RenderState::Ended && start == 0;
        if (!afterEnd)
            dropLookahead();
        source_->restart(start, afterEnd);
        position_ = start;
        state_ = RenderState::Rendering;
        rendering_.store(true);
        setPlaying(true);
        renderAhead();
    }
    output_.start();
    return 0;
}

void Device::stop()
{
    {
        std::lock_guard lock(renderLock_);
        if (state_ != RenderState::Idle) {
            dropLookahead();
            source_->silence();
            state_ = RenderState::Idle;
            rendering_.store(false);
        }
    }
    setPlaying(false);
}

void Device::fillOutput(void* self, float* frames, int frameCount)
{
    auto* device = static_cast<Device*>(self);
    device->ring_.read(frames, static_cast<std::size_t>(frameCount));
    if (device->rendering_.load()) {
        int pending = 0;
        sem_getvalue(&device->wake_, &pending);
        if (pending <= 0)
            sem_post(&device->wake_);
    }
}

void Device::renderLoop()
{
    while (true) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) { }
        std::lock_guard lock(renderLock_);
        if (quit_)
            return;
        renderAhead();
    }
}

void Device::renderAhead()
{
    const auto length = source_->lengthFrames();
    while (state_ == RenderState::Rendering && ring_.space() >= chunkFrames_) {
        const auto count
            = static_cast<std::size_t>(std::min<std::uint64_t>(chunkFrames_, length - position_));
        source_->render(scratch_.data(), count);
        ring_.write(scratch_.data(), count);
        position_ += count;
        if (position_ >= length) {
            state_ = RenderState::Ended;
            rendering_.store(false);
            setPlaying(false);
        }
    }
}

void Device::dropLookahead()
{
    output_.lock();
    ring_.keepFadedHead(static_cast<std::size_t>(source_->sampleRate()) * rampMillis / 1000);
    output_.unlock();
}

void Device::setPlaying(bool playing)
{
    if (playing_.exchange(playing) != playing)
        callModeChangeHook();
}

void Device::waitUntilDrained()
{
    // Lets the stop ramp reach the speaker before the output closes; bounded.
    if (!output_.isOpen())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (ring_.filled() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace mci
