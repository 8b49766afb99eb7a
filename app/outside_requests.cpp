#include "app/outside_requests.h"

#include "app/state.h"
#include "toolkit/events.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace {

struct HeldRequest {
    OutsideRequest kind;
    std::function<void()> action;
};

// In the order they came, at most one of each kind.
std::deque<HeldRequest> held;
int modalDepth = 0;
int messageBoxDepth = 0;
bool drainPosted = false;

bool openHeld()
{
    return std::any_of(
        held.begin(), held.end(), [](const HeldRequest& r) { return r.kind == OutsideRequest::Open; });
}

bool answeredByTheBox(OutsideRequest kind)
{
    const bool playRequest = kind == OutsideRequest::Play || kind == OutsideRequest::Pause
        || kind == OutsideRequest::PlayPause || kind == OutsideRequest::Stop;
    return messageBoxDepth > 0 && playRequest && !openHeld();
}

void drain();

void postDrain()
{
    if (drainPosted)
        return;
    drainPosted = true;
    toolkit::post(&drain);
}

// One request per turn: the one before may have started a playback loop (the rest then run from
// its events, as any command does) or shown a modal window (the rest wait for it again).
void drain()
{
    drainPosted = false;
    if (modalDepth > 0 || held.empty())
        return;
    HeldRequest next = std::move(held.front());
    held.pop_front();
    if (!held.empty())
        postDrain();
    // Once Exit has released the windows, nothing is left to act on.
    if (mainWindow == nullptr) {
        held.clear();
        return;
    }
    next.action();
}

} // namespace

void submitOutsideRequest(OutsideRequest kind, std::function<void()> action)
{
    if (mainWindow == nullptr || !action)
        return;
    if (modalDepth == 0 && held.empty()) {
        action();
        return;
    }
    if (answeredByTheBox(kind))
        return;
    std::erase_if(held, [kind](const HeldRequest& r) { return r.kind == kind; });
    held.push_back({ kind, std::move(action) });
    if (modalDepth == 0)
        postDrain();
}

ModalScope::ModalScope(Kind kind)
    : kind_(kind)
{
    ++modalDepth;
    if (kind_ == Kind::MessageBox)
        ++messageBoxDepth;
}

ModalScope::~ModalScope()
{
    if (kind_ == Kind::MessageBox)
        --messageBoxDepth;
    // The modal's own event loop has returned by now: what waited runs from the loop below it.
    if (--modalDepth == 0 && !held.empty())
        postDrain();
}

bool modalWindowUp() { return modalDepth > 0; }
