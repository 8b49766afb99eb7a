#include "platform/mci/core/diagnostics.h"
#include "platform/mci/output/loss_record.h"
#include "platform/mci/output/server_choice.h"
#include "platform/mci/output/sound_device.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace mci {
namespace {

    // A stream that PipeWire pulls from once per graph cycle, as SDL's callback does: nothing is
    // queued past the cycle, so a stop's own fade is what is heard and a start lands on the next
    // cycle, with no rewriting of what the server holds.
    constexpr int maxPrimeWait = 4;

    // The library's loop calls are macros in C (statement expressions); these are what they
    // expand to.
    const spa_loop_utils_methods& loopUtils(pw_loop* loop)
    {
        return *static_cast<const spa_loop_utils_methods*>(loop->utils->iface.cb.funcs);
    }

    spa_source* addLoopEvent(pw_loop* loop, spa_source_event_func_t run, void* user)
    {
        return loopUtils(loop).add_event(loop->utils->iface.cb.data, run, user);
    }

    void signalLoopEvent(pw_loop* loop, spa_source* event)
    {
        loopUtils(loop).signal_event(loop->utils->iface.cb.data, event);
    }

    void destroyLoopSource(pw_loop* loop, spa_source* source)
    {
        loopUtils(loop).destroy_source(loop->utils->iface.cb.data, source);
    }

    class PipeWireDevice final : public SoundDevice {
    public:
        PipeWireDevice(Output& output, std::size_t blockFrames)
            : output_(output)
            , blockFrames_(blockFrames)
            , frameBytes_(sizeof(float) * static_cast<std::size_t>(output.channels()))
        {
        }

        ~PipeWireDevice() override
        {
            if (loop_ == nullptr)
                return;
            pw_thread_loop_lock(loop_);
            if (stream_ != nullptr)
                pw_stream_destroy(stream_);
            if (missEvent_ != nullptr)
                destroyLoopSource(pw_thread_loop_get_loop(loop_), missEvent_);
            if (core_ != nullptr)
                pw_core_disconnect(core_);
            pw_thread_loop_unlock(loop_);
            pw_thread_loop_stop(loop_);
            if (context_ != nullptr)
                pw_context_destroy(context_);
            pw_thread_loop_destroy(loop_);
        }

        bool open()
        {
            loop_ = pw_thread_loop_new("pktm-pipewire", nullptr);
            if (loop_ == nullptr)
                return fail("pw_thread_loop_new", errno);
            // The configuration audio clients use: its data thread asks for real-time priority,
            // without which a busy machine starves the graph's cycles.
            context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
            if (context_ == nullptr)
                return fail("pw_context_new", errno);
            if (pw_thread_loop_start(loop_) < 0)
                return fail("pw_thread_loop_start", errno);
            pw_thread_loop_lock(loop_);
            missEvent_ = addLoopEvent(pw_thread_loop_get_loop(loop_), &onMissed, this);
            const bool opened = connect();
            pw_thread_loop_unlock(loop_);
            return opened;
        }

        bool lost() const override { return loss_.lost(); }
        std::string lostReason() const override { return loss_.reason(); }

    private:
        bool connect() // loop locked
        {
            // No server here: quietly, the next kind is tried.
            core_ = pw_context_connect(context_, nullptr, 0);
            if (core_ == nullptr)
                return false;
            // A core is a proxy; its events are the proxy's object events (the library's own
            // add_listener is a macro in C).
            pw_proxy_add_object_listener(
                reinterpret_cast<pw_proxy*>(core_), &coreListener_, &coreEvents, this);
            const auto latency = std::to_string(blockFrames_) + "/" + std::to_string(output_.sampleRate());
            auto* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_LATENCY, latency.c_str(), PW_KEY_APP_NAME,
                "pokotamu-lite", nullptr);
            stream_ = pw_stream_new(core_, "playback", props);
            if (stream_ == nullptr)
                return fail("pw_stream_new", errno);
            pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
            std::uint8_t buffer[512];
            spa_pod_builder builder {};
            spa_pod_builder_init(&builder, buffer, sizeof buffer);
            spa_audio_info_raw info {};
            info.format = SPA_AUDIO_FORMAT_F32;
            info.rate = static_cast<std::uint32_t>(output_.sampleRate());
            info.channels = static_cast<std::uint32_t>(output_.channels());
            if (info.channels == 2) {
                info.position[0] = SPA_AUDIO_CHANNEL_FL;
                info.position[1] = SPA_AUDIO_CHANNEL_FR;
            } else if (info.channels == 1) {
                info.position[0] = SPA_AUDIO_CHANNEL_MONO;
            } else {
                info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
            }
            const spa_pod* params[] = { spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info) };
            const auto flags = static_cast<pw_stream_flags>(
                PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
            if (const int result
                = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
                result < 0)
                return fail("pw_stream_connect", -result);
            // Connected once the server has made the node; linking it to a sink is the session
            // manager's part and may come later (the stream then starts by itself).
            while (true) {
                const char* error = nullptr;
                const auto state = pw_stream_get_state(stream_, &error);
                if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
                    break;
                if (state == PW_STREAM_STATE_ERROR || loss_.lost())
                    return fail("pw_stream_connect", 0, error != nullptr ? error : lostReason().c_str());
                pw_thread_loop_wait(loop_);
            }
            output_.setBlockFrames(blockFrames_);
            return true;
        }

        bool fail(const char* call, int error, const char* text = nullptr)
        {
            diagnostics::detail(std::string("PipeWire stream did not open: ") + call + ": "
                + (text != nullptr ? text : std::strerror(error)));
            return false;
        }

        // Loop thread: the stream is given up; the pool opens another.
        void markLost(const char* what, const char* text) { loss_.mark(std::string(what) + ": " + text); }

        // The data thread, once per graph cycle.
        void process()
        {
            auto* held = pw_stream_dequeue_buffer(stream_);
            if (held == nullptr)
                return;
            auto& data = held->buffer->datas[0];
            if (data.data == nullptr) {
                pw_stream_queue_buffer(stream_, held);
                return;
            }
            auto frames = data.maxsize / frameBytes_;
            if (held->requested != 0)
                frames = std::min<std::size_t>(frames, held->requested);
            auto* out = static_cast<float*>(data.data);
            noteMissedCycles(frames);
            // A start waits, a few cycles at most, until the render side is a cycle ahead: the
            // graph asks again in one cycle, and on a busy machine the render side may not have
            // the next block by then.
            if (!sounding_ && waited_ < maxPrimeWait && output_.readyFrames(2 * frames) < 2 * frames) {
                ++waited_;
                std::fill_n(out, frames * static_cast<std::size_t>(output_.channels()), 0.0f);
            } else {
                waited_ = 0;
                sounding_ = output_.mix(out, frames).audible;
            }
            data.chunk->offset = 0;
            data.chunk->stride = static_cast<std::int32_t>(frameBytes_);
            data.chunk->size = static_cast<std::uint32_t>(frames * frameBytes_);
            pw_stream_queue_buffer(stream_, held);
        }

        // Data thread: a graph clock that moved on by more than the last cycle's frames went on
        // without this stream (the machine ran its thread too late), and what it played then was
        // not the stream's. Noted for the log, which the loop thread writes, while sound plays
        // (an idle graph may suspend the stream, and its clock then moves on by rights).
        void noteMissedCycles(std::size_t frames)
        {
            pw_time time {};
            if (pw_stream_get_time_n(stream_, &time, sizeof time) < 0)
                return;
            const auto ticks = static_cast<std::uint64_t>(time.ticks);
            if (sounding_ && lastTicks_ != 0 && ticks > lastTicks_ + lastFrames_) {
                missedFrames_.fetch_add(ticks - lastTicks_ - lastFrames_);
                signalLoopEvent(pw_thread_loop_get_loop(loop_), missEvent_);
            }
            lastTicks_ = ticks;
            lastFrames_ = frames;
        }

        static void onMissed(void* user, std::uint64_t)
        {
            auto& self = *static_cast<PipeWireDevice*>(user);
            if (const auto frames = self.missedFrames_.exchange(0); frames != 0)
                diagnostics::detail("PipeWire went on without the stream for " + std::to_string(frames)
                    + " frames: the machine ran it too late");
        }

        static void onProcess(void* user) { static_cast<PipeWireDevice*>(user)->process(); }

        static void onStreamState(void* user, pw_stream_state, pw_stream_state state, const char* error)
        {
            auto& self = *static_cast<PipeWireDevice*>(user);
            if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
                self.markLost("pw_stream", error != nullptr ? error : pw_stream_state_as_string(state));
            pw_thread_loop_signal(self.loop_, false);
        }

        // The server went away, or refused something: the stream is lost, and the pool reopens it.
        static void onCoreError(void* user, std::uint32_t id, int, int result, const char* message)
        {
            auto& self = *static_cast<PipeWireDevice*>(user);
            if (id == PW_ID_CORE)
                self.markLost("pw_core", message != nullptr ? message : std::strerror(-result));
            pw_thread_loop_signal(self.loop_, false);
        }

        static constexpr pw_stream_events streamEvents = [] {
            pw_stream_events events {};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = &onStreamState;
            events.process = &onProcess;
            return events;
        }();

        static constexpr pw_core_events coreEvents = [] {
            pw_core_events events {};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &onCoreError;
            return events;
        }();

        Output& output_;
        const std::size_t blockFrames_;
        const std::size_t frameBytes_;
        pw_thread_loop* loop_ = nullptr;
        pw_context* context_ = nullptr;
        pw_core* core_ = nullptr;
        pw_stream* stream_ = nullptr;
        spa_hook coreListener_ {};
        spa_hook streamListener_ {};
        bool sounding_ = false; // data thread: the last cycle played something
        int waited_ = 0; // data thread: cycles a start has waited
        std::uint64_t lastTicks_ = 0; // data thread: the graph clock at the last cycle
        std::size_t lastFrames_ = 0; // data thread: the frames it took then
        std::atomic<std::uint64_t> missedFrames_ { 0 };
        spa_source* missEvent_ = nullptr;
        LossRecord loss_;
    };

} // namespace

std::unique_ptr<SoundDevice> openPipeWireDevice(Output& output, std::size_t blockFrames)
{
    if (!soundServerWanted())
        return nullptr;
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    static_cast<void>(initialised);
    auto device = std::make_unique<PipeWireDevice>(output, blockFrames);
    if (!device->open())
        return nullptr;
    return device;
}

} // namespace mci
