#pragma once
// Engine internals that tests reach: the output capture and the loaded SoundFont.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mci {

// Called on the audio thread with every block the engine hands to the audio device, after it is
// filled. Must not block or allocate. Null to stop capturing.
using CaptureFunction = void (*)(void* user, const float* frames, std::size_t frameCount, int channels);
void setOutputCapture(CaptureFunction function, void* user);

// The SoundFont the shared synth loaded, empty before the first sequencer open.
std::string loadedSoundFont();

// Frames the shared synth has rendered (its sample clock, which FluidSynth keeps in 32 bits), and
// a way to move it on silently, with no sequencer playing. Loads the synth if needed.
std::uint64_t synthClock();
void advanceSynthClock(std::uint64_t frames);

// Frames a piece's render is ahead of the audio callback at most.
std::size_t lookaheadFrames(int sampleRate);

} // namespace mci
