#pragma once
// One SDL audio device in float32, opened at a device's first play, closed at its close. The
// SDL audio subsystem itself runs only while some output is open.
#include <SDL.h>
#include <cstdint>

namespace mci {

class AudioOutput {
public:
    using Fill = void (*)(void* user, float* frames, int frameCount);

    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput() { close(); }

    bool isOpen() const { return device_ != 0; }
    // Opens paused; false when there is no usable sound device (the next call tries again).
    // pieceFrames bounds the block size, so a piece shorter than a block still loops seamlessly.
    bool open(int sampleRate, int channels, std::uint64_t pieceFrames, Fill fill, void* user);
    void start();
    void close();

    // Holds the audio callback off while the caller swaps state.
    void lock();
    void unlock();

private:
    static void callback(void* self, Uint8* stream, int length);

    SDL_AudioDeviceID device_ = 0;
    int channels_ = 0;
    Fill fill_ = nullptr;
    void* user_ = nullptr;
};

} // namespace mci
