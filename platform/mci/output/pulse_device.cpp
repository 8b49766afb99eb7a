#include "platform/mci/output/loss_record.h"
#include "platform/mci/output/server_choice.h"
#include "platform/mci/output/sound_device.h"

#include "platform/mci/core/diagnostics.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace mci {
namespace {

    // The server asks for one block at a time and holds this many: enough that a loaded machine
    // still never runs it dry, while a stop drops the queue instead of playing it out.
    constexpr std::size_t queuedBlocks = 3;
    // Less room than this waits for the server's next request.
    constexpr std::size_t stepFrames = 256;
    // A stop fades from this far past what the server has taken (it may be a moment ahead of
    // what was last reported), over the same ramp a device's own stop uses.
    constexpr std::int64_t rewindMarginMillis = 2;
    constexpr std::int64_t rampMillis = 3;
    // How far a sink takes frames ahead of what is heard, until it says (10 ms is a common
    // sink latency); a sink that takes far more at once also rewinds, so more is never needed.
    constexpr std::int64_t defaultSinkChunkMicros = 10'000;
    constexpr std::int64_t maxSinkChunkMicros = 25'000;

    class PulseDevice final : public SoundDevice {
    public:
        PulseDevice(Output& output, std::size_t blockFrames)
            : output_(output)
            , frameBytes_(sizeof(float) * static_cast<std::size_t>(output.channels()))
            , blockFrames_(blockFrames)
            , scratch_(blockFrames * static_cast<std::size_t>(output.channels()))
            , history_((queuedBlocks + 2) * blockFrames * static_cast<std::size_t>(output.channels()))
            , rewrite_(history_.size())
        {
        }

        ~PulseDevice() override
        {
            output_.setWaker(nullptr, nullptr);
            if (loop_ == nullptr)
                return;
            pa_threaded_mainloop_lock(loop_);
            if (stream_ != nullptr) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_started_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            if (wakeEvent_ != nullptr)
                pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
            if (lookAgain_ != nullptr)
                pa_threaded_mainloop_get_api(loop_)->time_free(lookAgain_);
            if (context_ != nullptr) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
            if (wakeFd_ >= 0)
                ::close(wakeFd_);
        }

        bool open()
        {
            wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            loop_ = pa_threaded_mainloop_new();
            if (wakeFd_ < 0 || loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0)
                return false;
            pa_threaded_mainloop_lock(loop_);
            const bool opened = connect();
            if (!opened) {
                const std::string why
                    = pa_strerror(context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL);
                noteDeviceFailure("PulseAudio: " + why);
                diagnostics::detail("PulseAudio stream did not open: " + why);
            }
            pa_threaded_mainloop_unlock(loop_);
            return opened;
        }

        bool lost() const override { return loss_.lost(); }
        std::string lostReason() const override { return loss_.reason(); }

    private:
        bool connect() // mainloop locked
        {
            auto* api = pa_threaded_mainloop_get_api(loop_);
            context_ = pa_context_new(api, "pokotamu-lite");
            if (context_ == nullptr)
                return false;
            pa_context_set_state_callback(context_, &onContextState, this);
            if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return false;
            while (true) {
                const auto state = pa_context_get_state(context_);
                if (state == PA_CONTEXT_READY)
                    break;
                if (!PA_CONTEXT_IS_GOOD(state))
                    return false;
                pa_threaded_mainloop_wait(loop_);
            }
            pa_sample_spec spec {};
            spec.format = PA_SAMPLE_FLOAT32NE;
            spec.rate = static_cast<std::uint32_t>(output_.sampleRate());
            spec.channels = static_cast<std::uint8_t>(output_.channels());
            stream_ = pa_stream_new(context_, "playback", &spec, nullptr);
            if (stream_ == nullptr)
                return false;
            pa_stream_set_state_callback(stream_, &onStreamState, this);
            pa_stream_set_write_callback(stream_, &onWritable, this);
            pa_stream_set_started_callback(stream_, &onStarted, this);
            pa_buffer_attr attr {};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.tlength = static_cast<std::uint32_t>(blockFrames_ * queuedBlocks * frameBytes_);
            attr.minreq = static_cast<std::uint32_t>(blockFrames_ * frameBytes_);
            attr.prebuf = static_cast<std::uint32_t>(stepFrames * frameBytes_);
            attr.fragsize = static_cast<std::uint32_t>(-1);
            if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
                return false;
            while (true) {
                const auto state = pa_stream_get_state(stream_);
                if (state == PA_STREAM_READY)
                    break;
                if (!PA_STREAM_IS_GOOD(state))
                    return false;
                pa_threaded_mainloop_wait(loop_);
            }
            if (auto* asking = pa_context_get_sink_info_by_index(
                    context_, pa_stream_get_device_index(stream_), &onSinkInfo, this))
                pa_operation_unref(asking);
            wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &onWake, this);
            if (wakeEvent_ == nullptr)
                return false;
            output_.setBlockFrames(blockFrames_);
            output_.setWaker(&wake, this);
            pump();
            return true;
        }

        // Mainloop thread: writes what the server has room for, as far as it is rendered, in one
        // piece per request (each piece written costs a message back from the server).
        void pump()
        {
            if (rewinding_ || loss_.lost() || stream_ == nullptr
                || pa_stream_get_state(stream_) != PA_STREAM_READY)
                return;
            const auto minimumBytes = stepFrames * frameBytes_;
            auto room = pa_stream_writable_size(stream_);
            if (room == static_cast<std::size_t>(-1))
                return markLost("pa_stream_writable_size");
            if (!started_) {
                // A new stream joins its sink with a rewind that a monitor (a recording, a
                // headset's copy) cannot follow, and the first frames written were lost there. It
                // starts on silence; sound is placed over it once the server plays the stream.
                if (written_ == 0) {
                    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
                    if (!writeFrames(scratch_.data(), blockFrames_))
                        return;
                    silenceQueued_ = true;
                }
                return;
            }
            while (room >= minimumBytes || output_.discardPending()) {
                const auto frames = std::min(blockFrames_, std::max(room, minimumBytes) / frameBytes_);
                const auto mixed = output_.mixReady(scratch_.data(), frames);
                if (mixed.discardQueued) {
                    pendingFrames_ = mixed.frames;
                    reportDropped_ = true;
                    silenceQueued_ = false;
                    startRewind();
                    return;
                }
                if (mixed.frames == 0) {
                    // Nothing to play yet: the output pokes once there is. The stream never runs
                    // dry while it is open, not even after a stop (a server that ends an underrun
                    // rewinds its sink, and on a sink that cannot take back what it played the
                    // next start loses its first frames): silence goes on, and the next start is
                    // placed over it.
                    if (room + blockFrames_ * frameBytes_ < attrTarget())
                        return;
                    // While frames to be heard are queued, the render side (held up on a busy
                    // machine) has until the queue is nearly played out; only then a gap.
                    if (soundSinceStop_ && room + blockFrames_ * frameBytes_ / 2 < attrTarget())
                        return lookAgainSoon();
                    seekTo_ = -1; // by now a stop's fade has been heard
                    std::fill_n(
                        scratch_.begin(), frames * static_cast<std::size_t>(output_.channels()), 0.0f);
                    if (!writeFrames(scratch_.data(), frames))
                        return;
                    // Frames played since the last stop may still be queued before this silence
                    // (a render side held up just after a start): what comes next goes after it,
                    // not over them, until a whole queue of silence has been written.
                    silenceSinceSound_ += frames;
                    silenceQueued_ = !soundSinceStop_ || silenceSinceSound_ * frameBytes_ >= attrTarget();
                    room -= std::min(room, frames * frameBytes_);
                    continue;
                }
                if (silenceQueued_) {
                    // A start after queued silence: the server places it over the silence, at
                    // the next frame it takes, however late this write arrives. Placed by a timing
                    // reply instead, starts on a busy machine lost their first frames: the reply
                    // was stale by the time the write arrived.
                    seekTo_ = -1;
                    silenceQueued_ = false;
                    placeOnRead_ = true;
                    if (!writeSound(scratch_.data(), mixed.frames))
                        return;
                    room -= std::min(room, mixed.frames * frameBytes_);
                    continue;
                }
                if (seekTo_ >= 0 && lateForSeek()) {
                    // A start after a stop's fade had played: placed anew, a little past where
                    // the server reads now, not behind the queue.
                    pendingFrames_ = mixed.frames;
                    reportDropped_ = false;
                    seekTo_ = -1;
                    startRewind();
                    return;
                }
                if (!writeSound(scratch_.data(), mixed.frames))
                    return;
                room -= std::min(room, mixed.frames * frameBytes_);
            }
        }

        // Mainloop thread: pump once more in a quarter block, whatever the server and the render
        // side do meanwhile.
        void lookAgainSoon()
        {
            if (lookingAgain_)
                return;
            lookingAgain_ = true;
            const auto at = pa_rtclock_now()
                + static_cast<pa_usec_t>(
                    blockFrames_ * 250'000 / static_cast<std::size_t>(output_.sampleRate()));
            if (lookAgain_ != nullptr)
                pa_context_rttime_restart(context_, lookAgain_, at);
            else if ((lookAgain_ = pa_context_rttime_new(context_, at, &onLookAgain, this)) == nullptr)
                markLost("pa_context_rttime_new");
        }

        static void onLookAgain(pa_mainloop_api*, pa_time_event*, const timeval*, void* user)
        {
            auto& self = *static_cast<PulseDevice*>(user);
            self.lookingAgain_ = false;
            self.pump();
        }

        bool writeSound(const float* frames, std::size_t count)
        {
            soundSinceStop_ = true;
            silenceSinceSound_ = 0;
            return writeFrames(frames, count);
        }

        bool writeFrames(const float* frames, std::size_t count)
        {
            auto mode = PA_SEEK_RELATIVE;
            std::int64_t offset = 0;
            if (placeOnRead_) {
                mode = PA_SEEK_RELATIVE_ON_READ;
                placeOnRead_ = false;
            } else if (seekTo_ >= 0) {
                mode = PA_SEEK_ABSOLUTE;
                offset = (seekTo_ + shift_) * static_cast<std::int64_t>(frameBytes_);
                written_ = static_cast<std::uint64_t>(seekTo_);
                seekTo_ = -1;
            }
            if (pa_stream_write(stream_, frames, count * frameBytes_, nullptr, offset, mode) < 0) {
                markLost("pa_stream_write");
                return false;
            }
            const auto channels = static_cast<std::size_t>(output_.channels());
            const auto historyFrames = history_.size() / channels;
            for (std::size_t i = 0; i < count; ++i, ++written_)
                std::copy_n(
                    frames + i * channels, channels, history_.data() + (written_ % historyFrames) * channels);
            return true;
        }

        // Mainloop thread: the stream is given up, and the pool opens another.
        void markLost(const char* call)
        {
            if (!loss_.lost())
                loss_.mark(std::string(call) + ": " + pa_strerror(pa_context_errno(context_)));
        }

        bool lateForSeek() const
        {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - rewoundAt_)
                                     .count();
            const auto rate = static_cast<std::int64_t>(output_.sampleRate());
            return rewoundFrom_ + (elapsed + marginMicros()) * rate / 1'000'000 > seekTo_;
        }

        // How far past the server's reported read a write is placed: a write reaches the server
        // as late as its last timing reply came back, and on a loaded machine that is far more
        // than the idle margin.
        std::int64_t marginMicros() const { return rewindMarginMillis * 1000 + 2 * replyMicros_; }

        // A stop: the queue is rewritten from just past what the server has taken so far, as
        // the short fade of what is heard and then silence, and what plays next follows the fade.
        // Which frames those are takes one round trip to learn; nothing is written meanwhile.
        void startRewind()
        {
            rewinding_ = true;
            askedAt_ = std::chrono::steady_clock::now();
            if (auto* asking = pa_stream_update_timing_info(stream_, &onTiming, this)) {
                pa_operation_unref(asking);
                return;
            }
            rewinding_ = false;
            markLost("pa_stream_update_timing_info");
        }

        void rewind(bool known)
        {
            rewinding_ = false;
            soundSinceStop_ = false; // what was queued ends in silence now
            replyMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - askedAt_)
                               .count();
            const auto* info = known ? pa_stream_get_timing_info(stream_) : nullptr;
            const auto channels = static_cast<std::size_t>(output_.channels());
            const auto rate = static_cast<std::int64_t>(output_.sampleRate());
            if (info == nullptr || info->read_index_corrupt || info->write_index_corrupt) {
                // Where the server reads is unknown: drop the queue at once.
                auto* flushing = pa_stream_flush(stream_, &onFlushed, this);
                if (flushing == nullptr)
                    return markLost("pa_stream_flush");
                pa_operation_unref(flushing);
            } else {
                // Stream places; the history is kept by this side's count of frames written,
                // which a flush moves away from the stream's.
                const auto end = info->write_index / static_cast<std::int64_t>(frameBytes_);
                shift_ = end - static_cast<std::int64_t>(written_);
                auto taken = info->read_index / static_cast<std::int64_t>(frameBytes_);
                const auto age = static_cast<std::int64_t>(pa_timeval_age(&info->timestamp));
                if (info->playing) {
                    taken += age * rate / 1'000'000;
                    // The sink takes frames a chunk at a time, once what it took before is nearly
                    // heard; a chunk taken before this write arrives cannot be rewritten on a
                    // sink that does not rewind (what it sent to a monitor or a headset stays).
                    const auto aheadMicros = static_cast<std::int64_t>(info->sink_usec) - age;
                    if (aheadMicros < rewindMarginMillis * 1000)
                        taken += sinkChunkMicros_ * rate / 1'000'000;
                }
                const auto historyFrames = history_.size() / channels;
                const auto rampFrames = rate * rampMillis / 1000;
                auto from = taken + marginMicros() * rate / 1'000'000;
                // Never so far that what is queued ends without its fade.
                if (from > end - rampFrames)
                    from = std::max(taken + rate * rewindMarginMillis / 1000, end - rampFrames);
                from = std::max(from, end - static_cast<std::int64_t>(historyFrames));
                if (from < end) {
                    const auto count = static_cast<std::size_t>(end - from);
                    const auto ramp
                        = std::min<std::size_t>(count, static_cast<std::size_t>(rate * rampMillis / 1000));
                    const auto first = static_cast<std::size_t>(from - shift_);
                    std::fill_n(rewrite_.begin(), count * channels, 0.0f);
                    for (std::size_t i = 0; i < ramp; ++i) {
                        const float gain = static_cast<float>(ramp - i - 1) / static_cast<float>(ramp);
                        const float* frame = history_.data() + ((first + i) % historyFrames) * channels;
                        for (std::size_t c = 0; c < channels; ++c)
                            rewrite_[i * channels + c] = frame[c] * gain;
                    }
                    rewoundAt_ = std::chrono::steady_clock::now();
                    rewoundFrom_ = static_cast<std::int64_t>(first);
                    seekTo_ = rewoundFrom_;
                    if (!writeFrames(rewrite_.data(), count))
                        return;
                    seekTo_ = rewoundFrom_ + static_cast<std::int64_t>(ramp);
                    // A pause plays these again when it ends: from the first one faded here.
                    if (reportDropped_)
                        output_.queueDropped(count);
                } else {
                    // Ran dry: the server reads past the end of what was written.
                    rewoundAt_ = std::chrono::steady_clock::now();
                    rewoundFrom_ = from - shift_;
                    seekTo_ = rewoundFrom_;
                }
            }
            if (pendingFrames_ > 0 && !writeSound(scratch_.data(), pendingFrames_))
                return;
            pendingFrames_ = 0;
            pump();
        }

        static void onSinkInfo(pa_context*, const pa_sink_info* info, int last, void* user)
        {
            if (last != 0 || info == nullptr || info->configured_latency == 0)
                return;
            static_cast<PulseDevice*>(user)->sinkChunkMicros_
                = std::min(static_cast<std::int64_t>(info->configured_latency), maxSinkChunkMicros);
        }

        static void onFlushed(pa_stream*, int success, void* user)
        {
            if (success == 0)
                static_cast<PulseDevice*>(user)->markLost("pa_stream_flush");
        }

        static void onTiming(pa_stream*, int success, void* user)
        {
            static_cast<PulseDevice*>(user)->rewind(success != 0);
        }

        std::size_t attrTarget() const
        {
            const auto* attr = pa_stream_get_buffer_attr(stream_);
            return attr != nullptr ? attr->tlength : blockFrames_ * queuedBlocks * frameBytes_;
        }

        static void wake(void* user)
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written
                = ::write(static_cast<PulseDevice*>(user)->wakeFd_, &one, sizeof one);
        }

        static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* user)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(fd, &count, sizeof count);
            static_cast<PulseDevice*>(user)->pump();
        }

        static void onStarted(pa_stream*, void* user)
        {
            auto& self = *static_cast<PulseDevice*>(user);
            self.started_ = true;
            self.pump();
        }

        static void onWritable(pa_stream*, std::size_t, void* user)
        {
            static_cast<PulseDevice*>(user)->pump();
        }

        static void onContextState(pa_context* context, void* user)
        {
            auto& self = *static_cast<PulseDevice*>(user);
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                self.markLost("the server connection");
            pa_threaded_mainloop_signal(self.loop_, 0);
        }

        static void onStreamState(pa_stream* stream, void* user)
        {
            auto& self = *static_cast<PulseDevice*>(user);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                self.markLost("the stream");
            pa_threaded_mainloop_signal(self.loop_, 0);
        }

        Output& output_;
        const std::size_t frameBytes_;
        const std::size_t blockFrames_;
        std::vector<float> scratch_;
        std::vector<float> history_; // the last frames written, by their place in the stream
        std::vector<float> rewrite_;
        std::uint64_t written_ = 0; // frames into the stream of the next write
        std::int64_t seekTo_ = -1; // where the next write goes (by this side's count), if not after the last
        std::int64_t shift_ = 0; // the stream's place of the frame this side counts as 0
        std::int64_t rewoundFrom_ = 0; // where the last stop's fade began, and when
        std::chrono::steady_clock::time_point rewoundAt_ {};
        std::chrono::steady_clock::time_point askedAt_ {}; // the last timing request
        std::int64_t replyMicros_ = 0; // how long its reply took
        std::size_t pendingFrames_ = 0; // mixed after a stop, written once the queue is rewritten
        bool rewinding_ = false;
        bool placeOnRead_ = false; // the next write goes where the server reads
        std::int64_t sinkChunkMicros_ = defaultSinkChunkMicros; // mainloop thread
        bool silenceQueued_ = false; // what the server holds past the last frames played is silence
        bool started_ = false; // the server has begun to play the stream
        bool soundSinceStop_ = false; // frames to be heard were written since the last stop
        std::size_t silenceSinceSound_ = 0; // frames of silence written after them
        bool reportDropped_ = false; // the rewind under way was asked for by the feed (a stop, a pause)
        pa_threaded_mainloop* loop_ = nullptr;
        pa_context* context_ = nullptr;
        pa_stream* stream_ = nullptr;
        pa_io_event* wakeEvent_ = nullptr;
        pa_time_event* lookAgain_ = nullptr;
        bool lookingAgain_ = false; // lookAgain_ is armed
        int wakeFd_ = -1;
        LossRecord loss_;
    };

} // namespace

std::unique_ptr<SoundDevice> openPulseDevice(Output& output, std::size_t blockFrames)
{
    if (!soundServerWanted())
        return nullptr;
    auto device = std::make_unique<PulseDevice>(output, blockFrames);
    if (!device->open())
        return nullptr;
    return device;
}

} // namespace mci
