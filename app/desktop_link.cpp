/*
 * Carries requests from the media controls and from later starts to the player, and hands its
 * state back for the controls to show. Play, pause, stop, exit and raise go through
 * submitOutsideRequest, which may hold them; the functions ending in Now do the work once it runs.
 * Status, file and length are read directly and never held.
 */
#include "app/desktop_link.h"

#include "app/commands.h"
#include "app/outside_requests.h"
#include "app/state.h"
#include "desktop/media_controls.h"
#include "playback/player.h"
#include "toolkit/events.h"
#include "toolkit/instance.h"
#include "ui/frmMain.h"

#include <cstdint>
#include <string>

namespace {

void command(std::int16_t code) { DoCommand(code, command_source::mainWindow); }

void playNow()
{
    // A resumed piece needs its new status announced here; when nothing was resumed, the Play
    // command takes over.
    if (resumeDevice())
        desktopStateChanged();
    else
        command(command_code::play);
}

void pauseNow()
{
    if (pauseDevice())
        desktopStateChanged();
}

void playPauseNow()
{
    // Read when the request runs, so a held toggle acts on the mode of that later moment.
    if (deviceMode() == DeviceMode::Playing)
        pauseNow();
    else
        playNow();
}

void play() { submitOutsideRequest(OutsideRequest::Play, &playNow); }
void pause() { submitOutsideRequest(OutsideRequest::Pause, &pauseNow); }
void playPause() { submitOutsideRequest(OutsideRequest::PlayPause, &playPauseNow); }
void stop()
{
    submitOutsideRequest(OutsideRequest::Stop, [] { command(command_code::stop); });
}
void exitProgram()
{
    submitOutsideRequest(OutsideRequest::Exit, [] { command(command_code::exit); });
}

// Waits for a modal window too: raised over it, the main window could hide it where the
// desktop does not keep a dialog above its owner.
void raiseMainWindow()
{
    submitOutsideRequest(OutsideRequest::Raise, [] {
        if (mainWindow != nullptr)
            mainWindow->activate();
    });
}

desktop::PlayerStatus status()
{
    switch (deviceMode()) {
    case DeviceMode::Playing:
        return desktop::PlayerStatus::Playing;
    case DeviceMode::Paused:
        return desktop::PlayerStatus::Paused;
    case DeviceMode::Closed:
        break;
    }
    return desktop::PlayerStatus::Stopped;
}

std::string currentFileNow() { return CurrentFile; }

// A later start handed its file over: opened and played here, the window brought forward.
void openFromAnotherStart(const std::string& path)
{
    // Raised first: openAndPlay may return only once playback has ended, and the window would come
    // forward too late.
    raiseMainWindow();
    openAndPlay(path);
}

} // namespace

void connectDesktop()
{
    toolkit::listenForOtherStarts(&openFromAnotherStart);
    if (desktop::startMediaControls(mediaPort()))
        toolkit::onWakeUp(&desktop::refreshMediaControls);
}

desktop::PlayerPort mediaPort()
{
    // Filled by position: several fields share one function type, so a swapped pair would still
    // compile.
    return { &play, &pause, &playPause, &stop, &exitProgram, &openAndPlay, &raiseMainWindow, &status,
        &currentFileNow, &pieceLengthMillis };
}

void desktopStateChanged() { desktop::refreshMediaControls(); }
