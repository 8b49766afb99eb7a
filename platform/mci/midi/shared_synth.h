#pragma once
// The one FluidSynth synth that sequencer devices share. Its SoundFont is loaded the first time a
// sequencer opens, with dynamic sample loading: only the samples of the presets the last piece
// asked to keep (and of any preset a channel selects) are in memory.
#include <cstddef>
#include <cstdint>
#include <fluidsynth.h>
#include <string>
#include <utility>
#include <vector>

namespace mci {

inline constexpr int synthSampleRate = 44100;
// FluidSynth renders in blocks of this many frames, and starts and stops voices only between
// them.
inline constexpr std::size_t synthBlock = 64;

// Null when no SoundFont can be loaded (tried again at the next call).
fluid_synth_t* sharedSynth();
int sharedSoundFontId();

// Every render of the shared synth goes through here, so the engine knows the synth's clock.
void renderSharedSynth(float* stereoFrames, std::size_t count);

// Frames the synth has already rendered ahead of its clock: the rest of its current block.
std::size_t framesToSynthBlock();

// Ends every voice at once and renders the effects' tails away, out of hearing, with no voice
// playing (a few milliseconds at most). Leaves the clock on a block boundary.
void quietSharedSynth();

// Keeps the samples of exactly these (bank, program) presets loaded: loads those not yet loaded
// and releases the others.
void keepPresetsLoaded(const std::vector<std::pair<int, int>>& presets);

// Bytes read from the SoundFont file since the synth was made: samples are read on demand.
std::uint64_t soundFontBytesRead();

} // namespace mci
