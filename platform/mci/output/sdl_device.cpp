/*
 * Plays an Output through SDL, which calls back for float samples whenever it needs a block.
 * Opening a device first acquires the audio subsystem, which is counted so that the first open
 * starts it and the last close quits it. The open device is then wrapped in an SdlSoundDevice,
 * whose destructor closes it and gives the count back. The count has no lock, so opening and
 * destroying must stay on one thread, while mixing runs on SDL's own audio thread. A separate
 * helper starts detached threads through SDL.
 */
#include "platform/mci/output/sdl_device.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/output/sound_device.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

namespace mci {
namespace {

    int openDevices = 0; // pool thread only

    // Neither SDL nor the ALSA library it may load writes to stderr; a failure reaches the
    // diagnostic log with SDL's own error text.
    void discardSdlLog(void*, int, SDL_LogPriority, const char*) { }
    void discardAlsaError(const char*, int, const char*, int, const char*, ...) { }

    // The count goes up only after a successful start, so a failed start leaves it at zero and the
    // next open tries again. A true return must be paired with one releaseSubsystem().
    bool acquireSubsystem()
    {
        if (openDevices == 0) {
            SDL_LogSetOutputFunction(discardSdlLog, nullptr);
            snd_lib_error_set_handler(discardAlsaError);
            // SIGINT and SIGTERM keep ending the program as they do before any sound plays.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                noteDeviceFailure(std::string("SDL: ") + SDL_GetError());
                diagnostics::detail(std::string("SDL audio did not start: ") + SDL_GetError());
                return false;
            }
        }
        ++openDevices;
        return true;
    }

    void releaseSubsystem()
    {
        if (--openDevices == 0)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // length is in bytes: 4096 bytes of stereo floats are 4096 / 4 / 2 = 512 frames.
    void callback(void* user, Uint8* stream, int length)
    {
        auto* output = static_cast<Output*>(user);
        const auto frames
            = static_cast<std::size_t>(length) / sizeof(float) / static_cast<std::size_t>(output->channels());
        output->mix(reinterpret_cast<float*>(stream), frames);
    }

    SDL_AudioDeviceID openSdlDevice(Output& output, std::size_t wantedBlockFrames)
    {
        if (!acquireSubsystem())
            return 0;
        SDL_AudioSpec wanted {};
        wanted.freq = output.sampleRate();
        wanted.format = AUDIO_F32SYS;
        wanted.channels = static_cast<Uint8>(output.channels());
        wanted.samples = static_cast<Uint16>(wantedBlockFrames);
        wanted.callback = &callback;
        wanted.userdata = &output;
        SDL_AudioSpec obtained {};
        // No allowed changes: SDL converts to whatever the hardware takes, so we always hand it the
        // source's own rate and channels; only the block is what SDL makes of it.
        const auto device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device == 0) {
            noteDeviceFailure(std::string("SDL: ") + SDL_GetError());
            diagnostics::detail(std::string("sound device did not open: ") + SDL_GetError());
            releaseSubsystem();
            return 0;
        }
        // A device opens paused, so the block size is set before the first callback can ask for a
        // mix.
        output.setBlockFrames(obtained.samples);
        SDL_PauseAudioDevice(device, 0);
        return device;
    }

    void closeSdlDevice(SDL_AudioDeviceID device)
    {
        // Closing ends the callbacks, so the Output must live until then; the subsystem may quit
        // only after that.
        SDL_CloseAudioDevice(device);
        releaseSubsystem();
    }

    bool sdlDeviceLost(SDL_AudioDeviceID device)
    {
        // The device is unpaused at opening and not paused again here, so a stopped status means
        // that SDL has lost it.
        return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
    }

    class SdlSoundDevice final : public SoundDevice {
    public:
        explicit SdlSoundDevice(SDL_AudioDeviceID device)
            : device_(device)
        {
        }
        ~SdlSoundDevice() override { closeSdlDevice(device_); }
        bool lost() const override { return sdlDeviceLost(device_); }
        std::string lostReason() const override { return "SDL stopped the device"; }

    private:
        const SDL_AudioDeviceID device_;
    };

} // namespace

bool startSdlThread(void (*run)(void*), void* user)
{
    struct Start {
        void (*run)(void*);
        void* user;
    };
    auto* start = new Start { run, user };
    auto* thread = SDL_CreateThread(
        [](void* data) {
            // Copied and freed before run, so nothing stays allocated however long run lasts.
            const auto begun = *static_cast<Start*>(data);
            delete static_cast<Start*>(data);
            begun.run(begun.user);
            return 0;
        },
        "mci-output", start);
    if (thread == nullptr) {
        // The thread function did not run, so its argument is still ours to free.
        delete start;
        return false;
    }
    SDL_DetachThread(thread);
    return true;
}

std::unique_ptr<SoundDevice> openSdlSoundDevice(Output& output, std::size_t blockFrames)
{
    const auto device = openSdlDevice(output, blockFrames);
    if (device == 0)
        return nullptr;
    return std::make_unique<SdlSoundDevice>(device);
}

} // namespace mci
