#include "platform/mci/transport/device_render.h"

#include "platform/mci/transport/mode_hook.h"

#include <algorithm>

namespace mci {
namespace {

    constexpr std::size_t largestBlock = 8192;
    // What a stream that queues ahead may drop unheard at a pause (a few of its blocks of at
    // most 4096 frames), kept readable in the ring so that the resume plays it.
    constexpr std::size_t queuedTakeBack = 5 * 4096;
    constexpr int rampMillis = 3;
    constexpr std::size_t chunkTarget = 512;

    std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

} // namespace

DeviceRender::DeviceRender(std::unique_ptr<Source> source)
    : source_(std::move(source))
    , chunkFrames_(roundUp(chunkTarget, source_->frameGranularity()))
    , ring_(lookaheadFrames(source_->sampleRate()) + largestBlock + chunkFrames_ + queuedTakeBack,
          source_->channels())
    , scratch_(chunkFrames_ * static_cast<std::size_t>(source_->channels()))
{
}

void DeviceRender::useOutput(std::shared_ptr<Output> output)
{
    std::lock_guard lock(lock_);
    output_ = std::move(output);
}

void DeviceRender::requestPlay(std::optional<std::uint64_t> fromFrame)
{
    bool unpaused = false;
    {
        std::unique_lock lock(lock_);
        unpaused = endPause(!fromFrame);
        const bool active = state_ == State::Starting || state_ == State::Rendering;
        const auto requested = fromFrame.value_or(position_);
        // Going on from where it is: an active device already does, and one at the end stays
        // stopped there.
        if ((!fromFrame && active) || requested >= source_->lengthFrames()) {
            if (!unpaused)
                return;
            wakeAfterPause();
            lock.unlock();
            callModeChangeHook();
            wakeRenderThread();
            return;
        }
        const auto start = source_->startFrameFor(requested);
        // Right after the rendered end, while its lookahead still plays: frame 0 follows the
        // last frame directly.
        const bool afterEnd = state_ == State::Ended && start == 0;
        if (!afterEnd)
            dropLookahead();
        ++generation_;
        pendingRestart_ = Restart { start, afterEnd };
        position_ = start;
        state_ = State::Starting;
        rendering_.store(true);
    }
    if (unpaused)
        callModeChangeHook();
    setPlaying(true);
    wakeRenderThread();
}

void DeviceRender::requestStop()
{
    bool unpaused = false;
    {
        std::lock_guard lock(lock_);
        unpaused = endPause(false);
        if (state_ != State::Idle) {
            dropLookahead();
            ++generation_;
            pendingRestart_.reset();
            pendingSilence_ = true;
            state_ = State::Idle;
            rendering_.store(false);
        }
    }
    if (unpaused)
        callModeChangeHook();
    setPlaying(false);
    wakeRenderThread();
}

void DeviceRender::requestPause()
{
    {
        std::lock_guard lock(lock_);
        const bool active = state_ == State::Starting || state_ == State::Rendering;
        const bool endPlaying = state_ == State::Ended && ring_.filled() > 0;
        if (paused_.load() || !(active || endPlaying))
            return;
        paused_.store(true);
        if (output_) {
            // A stream that queues ahead would play its queue out first: it drops it, fading
            // from where it is heard, and says how much of it the resume must play again.
            output_->lock();
            output_->takeDropped(); // an earlier discard's count
            if (output_->queuesAhead() && delivered_ && output_->discardQueued())
                delivered_ = false;
            output_->unlock();
        }
    }
    callModeChangeHook();
}

void DeviceRender::requestResume()
{
    {
        std::lock_guard lock(lock_);
        if (!endPause(true))
            return;
        wakeAfterPause();
    }
    callModeChangeHook();
    wakeRenderThread();
}

bool DeviceRender::endPause(bool goOn)
{
    if (!paused_.load())
        return false;
    if (!output_) {
        paused_.store(false);
        return true;
    }
    output_->lock();
    // What the pause's discard dropped unheard is played again (room stays for a render that
    // was under way at the pause and writes when it is done). A discard still under way drops
    // what it drops: it cannot be known yet.
    const auto unheard = output_->takeDropped();
    if (goOn)
        ring_.unread(unheard, chunkFrames_);
    paused_.store(false);
    output_->unlock();
    return true;
}

void DeviceRender::wakeAfterPause()
{
    // A stream that waits to be told frames are ready has heard nothing since the pause.
    if (output_)
        output_->poke();
}

void DeviceRender::requestClose()
{
    std::lock_guard lock(lock_);
    closing_ = true;
}

std::size_t DeviceRender::renderRoom() const
{
    if (state_ != State::Rendering || paused_.load())
        return 0;
    // Whatever the ring takes up to the lookahead beyond one block, in whole granules: at a low
    // rate that is less than a chunk, and waiting for room for a whole one never rendered.
    const auto budget = lookaheadFrames(source_->sampleRate()) + (output_ ? output_->blockFrames() : 0);
    const auto filled = ring_.filled();
    if (filled >= budget)
        return 0;
    const auto room = std::min({ chunkFrames_, budget - filled, ring_.space() });
    return room - room % source_->frameGranularity();
}

bool DeviceRender::work()
{
    std::unique_lock lock(lock_);
    while (true) {
        if (pendingSilence_) {
            pendingSilence_ = false;
            lock.unlock();
            source_->silence();
            lock.lock();
            continue;
        }
        if (pendingRestart_) {
            const auto restart = *pendingRestart_;
            pendingRestart_.reset();
            lock.unlock();
            source_->restart(restart.frame, restart.afterEnd);
            lock.lock();
            if (state_ == State::Starting && !pendingRestart_)
                state_ = State::Rendering;
            continue;
        }
        if (closing_)
            return false;
        const auto room = renderRoom();
        if (room == 0)
            return true;
        const auto length = source_->lengthFrames();
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(room, length - position_));
        const auto generation = generation_;
        lock.unlock();
        source_->render(scratch_.data(), count);
        lock.lock();
        if (generation != generation_)
            continue; // dropped while it rendered
        ring_.write(scratch_.data(), count);
        position_ += count;
        output_->poke();
        if (position_ >= length) {
            state_ = State::Ended;
            rendering_.store(false);
            lock.unlock();
            setPlaying(false);
            lock.lock();
        }
    }
}

bool DeviceRender::fill(float* frames, std::size_t frameCount)
{
    if (paused_.load()) {
        std::fill_n(frames, frameCount * static_cast<std::size_t>(source_->channels()), 0.0f);
        return false;
    }
    const bool rendering = rendering_.load();
    // After a (re)start, sound begins with a whole block (or all the ring can hold), not with a
    // fragment and a gap.
    const auto whole = std::min(frameCount, ring_.capacity() - chunkFrames_);
    bool audible = true;
    if ((!primed_ && rendering && ring_.filled() < whole) || (!rendering && ring_.filled() == 0)) {
        std::fill_n(frames, frameCount * static_cast<std::size_t>(source_->channels()), 0.0f);
        audible = false;
    } else {
        primed_ = true;
        delivered_ = delivered_ || ring_.filled() > 0;
        ring_.read(frames, frameCount);
    }
    if (rendering)
        wakeRenderThread();
    return audible;
}

std::size_t DeviceRender::ready(std::size_t wanted) const
{
    if (paused_.load())
        return 0;
    const auto filled = std::min(wanted, ring_.filled());
    if (!rendering_.load())
        return filled;
    const auto whole = std::min(wanted, ring_.capacity() - chunkFrames_);
    return primed_ || filled >= whole ? filled : 0;
}

std::size_t DeviceRender::takeRest(float* frames, std::size_t maxFrames)
{
    return ring_.read(frames, std::min(maxFrames, ring_.filled()));
}

bool DeviceRender::settled() const
{
    std::lock_guard lock(lock_);
    // A rendered end counts once its mode change is out: the render thread announces it just
    // after it lets go of the lock, and a status taken before then still says "playing".
    const bool endAnnounced = state_ != State::Ended || !playing_.load();
    return !pendingSilence_ && state_ != State::Starting && endAnnounced && renderRoom() == 0;
}

void DeviceRender::dropLookahead()
{
    if (!output_)
        return;
    output_->lock();
    // A stream that queues ahead fades out what it queued itself, and only this feed's frames.
    const bool streamFades = output_->queuesAhead();
    if (streamFades && delivered_)
        output_->discardQueued();
    delivered_ = false;
    ring_.keepFadedHead(
        streamFades ? 0 : static_cast<std::size_t>(source_->sampleRate()) * rampMillis / 1000);
    primed_ = false;
    output_->unlock();
}

void DeviceRender::setPlaying(bool playing)
{
    if (playing_.exchange(playing) != playing)
        callModeChangeHook();
}

} // namespace mci
