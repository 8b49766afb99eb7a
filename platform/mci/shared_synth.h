#pragma once
// The one FluidSynth synth that sequencer devices share, with its SoundFont loaded in full the
// first time a sequencer opens (so no sample is ever loaded while rendering).
#include <cstddef>
#include <cstdint>
#include <fluidsynth.h>
#include <string>

namespace mci {

inline constexpr int synthSampleRate = 44100;

// Null when no SoundFont can be loaded (tried again at the next call).
fluid_synth_t* sharedSynth();

// Every render of the shared synth goes through here, so the engine knows the synth's clock.
void renderSharedSynth(float* stereoFrames, std::size_t count);

} // namespace mci
