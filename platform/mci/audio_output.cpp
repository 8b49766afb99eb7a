#include "platform/mci/audio_output.h"

#include "platform/mci/engine_seams.h"

#include <alsa/asoundlib.h>
#include <atomic>

namespace mci {
namespace {

    int openOutputs = 0; // calling thread only

    std::atomic<CaptureFunction> captureFunction { nullptr };
    std::atomic<void*> captureUser { nullptr };

    // The program has no log: neither SDL nor the ALSA library it may load writes to stderr.
    void discardSdlLog(void*, int, SDL_LogPriority, const char*) { }
    void discardAlsaError(const char*, int, const char*, int, const char*, ...) { }

    bool acquireSubsystem()
    {
        if (openOutputs == 0) {
            SDL_LogSetOutputFunction(discardSdlLog, nullptr);
            snd_lib_error_set_handler(discardAlsaError);
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return false;
        }
        ++openOutputs;
        return true;
    }

    void releaseSubsystem()
    {
        if (--openOutputs == 0)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // About 20 ms per callback, in the power of two SDL prefers: with one block of 10 ms the
    // sound server ran dry now and then on a loaded machine; 20 ms still stops at once. At most a
    // quarter of the piece, though: the first restart of a piece must arrive before the callback
    // asks for frames past its end, and a block longer than the piece leaves no time for it.
    Uint16 blockFrames(int sampleRate, std::uint64_t pieceFrames)
    {
        Uint16 frames = 128;
        while (frames < 4096 && frames * 50 < sampleRate && std::uint64_t { frames } * 8 <= pieceFrames)
            frames = static_cast<Uint16>(frames * 2);
        return frames;
    }

} // namespace

void setOutputCapture(CaptureFunction function, void* user)
{
    captureUser.store(user);
    captureFunction.store(function);
}

bool AudioOutput::open(int sampleRate, int channels, std::uint64_t pieceFrames, Fill fill, void* user)
{
    if (device_ != 0)
        return true;
    if (!acquireSubsystem())
        return false;
    SDL_AudioSpec wanted {};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = blockFrames(sampleRate, pieceFrames);
    wanted.callback = &AudioOutput::callback;
    wanted.userdata = this;
    fill_ = fill;
    user_ = user;
    channels_ = channels;
    SDL_AudioSpec obtained {};
    // No allowed changes: SDL converts to whatever the hardware takes, so we always hand it the
    // source's own rate and channels.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        releaseSubsystem();
        return false;
    }
    return true;
}

void AudioOutput::start()
{
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::close()
{
    if (device_ == 0)
        return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    releaseSubsystem();
}

void AudioOutput::lock()
{
    if (device_ != 0)
        SDL_LockAudioDevice(device_);
}

void AudioOutput::unlock()
{
    if (device_ != 0)
        SDL_UnlockAudioDevice(device_);
}

void AudioOutput::callback(void* self, Uint8* stream, int length)
{
    auto* output = static_cast<AudioOutput*>(self);
    auto* frames = reinterpret_cast<float*>(stream);
    const int frameCount = length / static_cast<int>(sizeof(float)) / output->channels_;
    output->fill_(output->user_, frames, frameCount);
    if (auto capture = captureFunction.load())
        capture(captureUser.load(), frames, static_cast<std::size_t>(frameCount), output->channels_);
}

} // namespace mci
