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

void Command(char code)
{
    std::int16_t key = code;
    DoCommand(key, 0);
}

void Raise()
{
    if (MainWindow != nullptr)
        MainWindow->Activate();
}

// Playing from Play until Stop, another file or Exit closes the device: a loop seam, where the
// device reads "stopped" for a moment, is still playing.
bool Playing()
{
    for (std::uint8_t kind : { 0, 1 }) {
        std::string reply(16, '\0');
        const std::string command = toolkit::ToSystemCodePage("status " + DeviceAliasOf(kind) + " mode");
        if (mciSendStringA(command.c_str(), reply.data(), static_cast<unsigned>(reply.size()), nullptr) == 0)
            return true;
    }
    return false;
}

std::string CurrentFileNow() { return CurrentFile; }

// A later start handed its file over: opened and played here, the window brought forward.
void OpenFromAnotherStart(const std::string& path)
{
    Raise();
    OpenAndPlay(path);
}

} // namespace

void ConnectDesktop()
{
    toolkit::ListenForOtherStarts(&OpenFromAnotherStart);
    if (desktop::StartMediaControls({ &Command, &OpenAndPlay, &Raise, &Playing, &CurrentFileNow }))
        toolkit::OnWakeUp(&desktop::RefreshMediaControls);
}

void DesktopStateChanged() { desktop::RefreshMediaControls(); }
