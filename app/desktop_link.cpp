#include "app/desktop_link.h"

#include "app/commands.h"
#include "app/state.h"
#include "desktop/media_controls.h"
#include "platform/mci/mci.h"
#include "playback/player.h"
#include "toolkit/events.h"
#include "toolkit/instance.h"
#include "toolkit/text.h"
#include "ui/frmMain.h"

#include <cstdint>
#include <string>

namespace {

void command(std::int16_t code) { DoCommand(code, command_source::mainWindow); }

void play() { command(command_code::play); }
void stop() { command(command_code::stop); }
void exitProgram() { command(command_code::exit); }

void raiseMainWindow()
{
    if (mainWindow != nullptr)
        mainWindow->activate();
}

// Playing from Play until Stop, another file or Exit closes the device: a loop seam, where the
// device reads "stopped" for a moment, is still playing.
bool playing()
{
    for (std::uint8_t kind : { file_kind::midi, file_kind::wave }) {
        std::string reply(16, '\0');
        const std::string command = toolkit::toSystemCodePage("status " + DeviceAliasOf(kind) + " mode");
        if (mciSendStringA(command.c_str(), reply.data(), static_cast<unsigned>(reply.size()), nullptr) == 0)
            return true;
    }
    return false;
}

std::string currentFileNow() { return CurrentFile; }

// A later start handed its file over: opened and played here, the window brought forward.
void openFromAnotherStart(const std::string& path)
{
    raiseMainWindow();
    openAndPlay(path);
}

} // namespace

void connectDesktop()
{
    toolkit::listenForOtherStarts(&openFromAnotherStart);
    if (desktop::startMediaControls(
            { &play, &stop, &exitProgram, &openAndPlay, &raiseMainWindow, &playing, &currentFileNow }))
        toolkit::onWakeUp(&desktop::refreshMediaControls);
}

void desktopStateChanged() { desktop::refreshMediaControls(); }
