/*
 * Fills a stream's frames from the tail of detached feeds first, then from the attached feed, with
 * silence where there is neither. mixLock_ keeps attaching, detaching and mixing apart. A mix that
 * finds nothing to play sets starved_; the next attach, detach or poke clears it and wakes a
 * stream that registered a waker. A discard request is handed over once, with the next mix.
 */
#include "platform/mci/output/output.h"

#include <algorithm>

namespace mci {
namespace {

    // Room for the stop fade a leaving feed hands over (a few ms), at any rate we play.
    constexpr std::size_t tailCapacityFrames = 2048;

} // namespace

Output::Output(int sampleRate, int channels, std::size_t blockFrames)
    : sampleRate_(sampleRate)
    , channels_(channels)
    , blockFrames_(blockFrames)
    , tail_(tailCapacityFrames * static_cast<std::size_t>(channels))
{
}

void Output::attach(Feed& feed)
{
    {
        std::lock_guard lock(mixLock_);
        feed_.store(&feed);
    }
    // Outside the scope above, since poke takes mixLock_ itself.
    poke();
}

void Output::detach(Feed& feed)
{
    std::lock_guard lock(mixLock_);
    if (feed_.load() != &feed)
        return;
    // What is left of an earlier tail plays first; the new rest goes after it.
    const auto channels = static_cast<std::size_t>(channels_);
    // Moves the unplayed frames to the front to make room: with 100 of 300 frames read, 200 move
    // down and takeRest may add up to 1848. The copy runs forwards to a lower address, so the
    // overlap is harmless.
    std::copy(tail_.begin() + static_cast<std::ptrdiff_t>(tailRead_ * channels),
        tail_.begin() + static_cast<std::ptrdiff_t>(tailFrames_ * channels), tail_.begin());
    tailFrames_ -= tailRead_;
    tailRead_ = 0;
    tailFrames_ += feed.takeRest(tail_.data() + tailFrames_ * channels, tailCapacityFrames - tailFrames_);
    feed_.store(nullptr);
    // Wakes directly, because poke would lock mixLock_ a second time.
    if (wake_ != nullptr && starved_.exchange(false))
        wake_(wakeUser_);
}

std::size_t Output::readyFrames(std::size_t wanted)
{
    std::lock_guard lock(mixLock_);
    auto count = std::min(wanted, tailFrames_ - tailRead_);
    if (auto* feed = feed_.load(); feed != nullptr && count < wanted)
        count += feed->ready(wanted - count);
    return count;
}

Output::Ready Output::mixReady(float* frames, std::size_t maxFrames)
{
    std::lock_guard lock(mixLock_);
    auto count = std::min(maxFrames, tailFrames_ - tailRead_);
    if (auto* feed = feed_.load(); feed != nullptr && count < maxFrames)
        count += feed->ready(maxFrames - count);
    if (count == 0) {
        starved_.store(true);
        // A pending discard is passed on even with no frames to give.
        return { 0, discard_.exchange(false) };
    }
    return { count, mixLocked(frames, count).discardQueued };
}

void Output::setWaker(void (*wake)(void*), void* user)
{
    std::lock_guard lock(mixLock_);
    wake_ = wake;
    wakeUser_ = user;
}

bool Output::discardQueued()
{
    if (wake_ == nullptr)
        return false;
    discard_.store(true);
    wake_(wakeUser_);
    return true;
}

void Output::poke()
{
    // The exchange lets just one of several concurrent pokes wake the stream.
    if (!starved_.exchange(false))
        return;
    std::lock_guard lock(mixLock_);
    if (wake_ != nullptr)
        wake_(wakeUser_);
}

Output::Mixed Output::mix(float* frames, std::size_t frameCount)
{
    std::lock_guard lock(mixLock_);
    return mixLocked(frames, frameCount);
}

Output::Mixed Output::mixLocked(float* frames, std::size_t frameCount)
{
    const bool discard = discard_.exchange(false);
    const auto channels = static_cast<std::size_t>(channels_);
    const auto fromTail = std::min(frameCount, tailFrames_ - tailRead_);
    std::copy_n(tail_.data() + tailRead_ * channels, fromTail * channels, frames);
    tailRead_ += fromTail;
    if (tailRead_ == tailFrames_)
        tailRead_ = tailFrames_ = 0;
    float* rest = frames + fromTail * channels;
    const auto restFrames = frameCount - fromTail;
    bool audible = fromTail > 0;
    // fill stands first in the "or": after a tail, the short circuit would otherwise skip it and
    // leave the remaining frames unwritten.
    if (auto* feed = feed_.load())
        audible = feed->fill(rest, restFrames) || audible;
    else
        std::fill_n(rest, restFrames * channels, 0.0f);
    starved_.store(!audible);
    return { audible, discard };
}

} // namespace mci
