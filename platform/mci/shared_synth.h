#pragma once
// The one FluidSynth synth that sequencer devices share, with its SoundFont loaded in full the
// first time a sequencer opens (so no sample is ever loaded while rendering).
#include <fluidsynth.h>
#include <string>

namespace mci {

inline constexpr int synthSampleRate = 44100;

// Null when no SoundFont can be loaded (tried again at the next call).
fluid_synth_t* sharedSynth();

} // namespace mci
