#pragma once
// Single-producer single-consumer ring of interleaved float frames: the render side writes the
// lookahead, the audio callback reads it. Lock-free; the callback side never allocates.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mci {

class LookaheadRing {
public:
    LookaheadRing(std::size_t capacityFrames, int channels)
        : samples_(capacityFrames * static_cast<std::size_t>(channels))
        , capacity_(capacityFrames)
        , channels_(static_cast<std::size_t>(channels))
    {
    }

    std::size_t capacity() const { return capacity_; }
    std::size_t filled() const { return static_cast<std::size_t>(write_.load() - read_.load()); }
    std::size_t space() const { return capacity_ - filled(); }

    // Producer side.
    void write(const float* frames, std::size_t count)
    {
        auto at = write_.load(std::memory_order_relaxed);
        for (std::size_t done = 0; done < count;) {
            const auto slot = static_cast<std::size_t>(at % capacity_);
            const auto run = std::min(count - done, capacity_ - slot);
            std::copy_n(frames + done * channels_, run * channels_, samples_.data() + slot * channels_);
            done += run;
            at += run;
        }
        write_.store(at, std::memory_order_release);
    }

    // Consumer side: fills `count` frames, silence where the ring runs dry. Returns frames read.
    std::size_t read(float* out, std::size_t count)
    {
        auto at = read_.load(std::memory_order_relaxed);
        const auto available = static_cast<std::size_t>(write_.load(std::memory_order_acquire) - at);
        const auto take = std::min(count, available);
        for (std::size_t done = 0; done < take;) {
            const auto slot = static_cast<std::size_t>(at % capacity_);
            const auto run = std::min(take - done, capacity_ - slot);
            std::copy_n(samples_.data() + slot * channels_, run * channels_, out + done * channels_);
            done += run;
            at += run;
        }
        std::fill(out + take * channels_, out + count * channels_, 0.0f);
        read_.store(at, std::memory_order_release);
        return take;
    }

    // Both sides held off: takes back up to `count` of the frames read last, as far as the ring
    // still holds them with room for `reserve` more to be written; returns how many.
    std::size_t unread(std::size_t count, std::size_t reserve)
    {
        const auto kept = capacity_ - std::min(capacity_, filled() + reserve);
        const auto back = std::min(count, kept);
        read_.store(read_.load() - back);
        return back;
    }

    // Both sides held off: keeps at most `rampFrames` of what is queued, faded out to silence, and
    // drops the rest.
    void keepFadedHead(std::size_t rampFrames)
    {
        const auto at = read_.load();
        const auto keep = std::min(filled(), rampFrames);
        for (std::size_t i = 0; i < keep; ++i) {
            const float gain = static_cast<float>(keep - i - 1) / static_cast<float>(keep);
            float* frame = samples_.data() + static_cast<std::size_t>((at + i) % capacity_) * channels_;
            for (std::size_t c = 0; c < channels_; ++c)
                frame[c] *= gain;
        }
        write_.store(at + keep);
    }

private:
    std::vector<float> samples_;
    std::size_t capacity_;
    std::size_t channels_;
    std::atomic<std::uint64_t> write_ { 0 };
    std::atomic<std::uint64_t> read_ { 0 };
};

} // namespace mci
