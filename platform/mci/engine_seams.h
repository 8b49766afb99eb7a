#pragma once
// Engine internals that tests reach: the offline sink and the loaded SoundFont.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mci {

// Tests: while on, outputs made from now on go to an offline sink instead of a sound device.
// Nothing plays there by itself; time moves on only as the test pulls blocks.
void useOfflineOutput(bool on);

// Tests, on the thread that sends commands: appends the next block of the newest offline output,
// taken once the render side has caught up (as a render thread that always keeps up). False when
// there is no offline output.
bool pullOfflineBlock(std::vector<float>& frames, int& channels);

// Times an output was opened or reopened so far, offline ones included (a reused output is not).
std::size_t outputsOpened();

// The SoundFont the shared synth loaded, empty before the first sequencer open.
std::string loadedSoundFont();

// Frames the shared synth has rendered: its sample clock, which FluidSynth keeps in 32 bits.
std::uint64_t synthClock();

} // namespace mci
