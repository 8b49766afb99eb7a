#pragma once
// Requests that come from outside a key or click (a later start, a drop, the media controls).
// A modal window runs an event loop of its own; a request carried out inside it could start a
// playback loop there, and the modal could not return until that loop ended. So while one is
// up, requests are held, and they run from the event loop once the last modal has returned.
#include <functional>

enum class OutsideRequest { Open, Raise, Play, Pause, PlayPause, Stop, Exit };

// Runs action now when no modal window is up and nothing is held; else holds it, replacing a
// held request of the same kind (the newest wins). Held requests run in the order they came,
// one per event-loop turn. While a message box is up, requests that would only show it again
// (Play, Pause, PlayPause, Stop, with no Open held) are dropped: the box already answers them.
// Once Exit has run, nothing held runs any more.
void submitOutsideRequest(OutsideRequest kind, std::function<void()> action);

// Held around each modal window the dispatcher shows.
class ModalScope {
public:
    enum class Kind { Window, MessageBox };
    explicit ModalScope(Kind kind = Kind::Window);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    Kind kind_;
};

// True while a modal window the dispatcher showed is up.
bool modalWindowUp();
