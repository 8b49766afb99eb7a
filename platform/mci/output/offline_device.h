#pragma once
// The offline sink: a sound device that plays nowhere. Nothing takes its output's frames by
// itself; time moves on only as a test pulls blocks (output_seams.h).
#include "platform/mci/output/sound_device.h"

#include <vector>

namespace mci {

// Never fails; the blocks are the pool's request, which an offline sink has no use for.
std::unique_ptr<SoundDevice> openOfflineDevice(
    Output& output, std::size_t callbackBlock, std::size_t queuedBlock);

// Waits until the render side has caught up with what it owes (as a render thread that always
// keeps up would have it). The bound only catches a render thread that is stuck: false then.
bool waitUntilSettled(const Output& output);

// Appends the output's next block, taken once the render side has caught up; false, with nothing
// appended, when it does not.
bool pullOfflineBlock(Output& output, std::vector<float>& frames);

} // namespace mci
