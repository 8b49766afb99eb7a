#pragma once
// What tests reach of the shared synth.
#include <cstdint>
#include <string>

namespace mci {

// The SoundFont the shared synth loaded, empty before the first sequencer open.
std::string loadedSoundFont();

// Frames the shared synth has rendered: its sample clock, which FluidSynth keeps in 32 bits.
std::uint64_t synthClock();

} // namespace mci
