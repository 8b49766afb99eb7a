#pragma once
// Event processing from inside a running handler, and the engine's way to wake the UI thread.

#include <functional>

namespace toolkit {

// Runs the handlers of every pending event, then returns. May be nested.
void DoEvents();

// Like DoEvents, but first waits until at least one event arrives. Never sleeps much longer
// than a second, so a caller that polls still polls.
void waitEvents();

// Calls listener on the UI thread after wake-ups from other threads, whether or not anyone waits
// in waitEvents (several wake-ups may come as one call). Lives as long as the application.
void onWakeUp(std::function<void()> listener);

// Runs task on the UI thread from the event loop, once the handler now running has returned.
void post(std::function<void()> task);

// Makes a waiting waitEvents return. Safe from any thread, including an audio callback:
// it only writes to an eventfd (no lock, no allocation, never blocks).
void wakeUpFromAnyThread() noexcept;

} // namespace toolkit
