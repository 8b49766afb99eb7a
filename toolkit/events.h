#pragma once
// Event processing from inside a running handler, and the engine's way to wake the UI thread.

namespace toolkit {

// Runs the handlers of every pending event, then returns. May be nested.
void DoEvents();

// Like DoEvents, but first waits until at least one event arrives. Never sleeps much longer
// than a second, so a caller that polls still polls.
void WaitEvents();

// Makes a waiting WaitEvents return. Safe from any thread, including an audio callback:
// it only writes to an eventfd (no lock, no allocation, never blocks).
void WakeUpFromAnyThread() noexcept;

} // namespace toolkit
