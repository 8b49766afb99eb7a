#pragma once
// Outputs by format. An output opens at a device's first play and the next device of the same
// format reuses it (Play's stop, close, open, play never reopens the sound device); one left
// unused closes after a grace period, so an idle program has no stream and no thread. Sound
// devices open and close on the pool's own thread, so a stuck sound server cannot hold the
// calling thread; an output in use whose device was lost is reopened, at most once a second.
#include "platform/mci/output/output.h"

#include <cstdint>
#include <memory>

namespace mci {

// Calling thread. Null when there is no usable sound device. Waits a moment for the sound device
// to open; past that it answers with an output that starts playing once its device opens.
std::shared_ptr<Output> acquireOutput(int sampleRate, int channels, std::uint64_t pieceFrames);

// Calling thread: one user less.
void releaseOutput(const std::shared_ptr<Output>& output);

} // namespace mci
