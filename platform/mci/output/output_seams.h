#pragma once
// What tests reach of the outputs: the offline sink and the count of opened outputs.
#include <cstddef>
#include <vector>

namespace mci {

// Tests: while on, outputs made from now on go to an offline sink instead of a sound device.
// Nothing plays there by itself; time moves on only as the test pulls blocks.
void useOfflineOutput(bool on);

// Tests, on the thread that sends commands: appends the next block of the newest offline output,
// taken once the render side has caught up (as a render thread that always keeps up). False when
// there is no offline output or its render side never catches up.
bool pullOfflineBlock(std::vector<float>& frames, int& channels);

// Tests, on the thread that sends commands: waits until the newest offline output's render side
// has caught up with what it owes, as pullOfflineBlock does before it takes a block. False when it
// never does.
bool settleOffline();

// Times an output was opened or reopened so far, offline ones included (a reused output is not).
std::size_t outputsOpened();

// Outputs still open, in use or waiting out their grace period, or closing their device now.
std::size_t outputsHeld();

} // namespace mci
