#include "playback/player.h"

#include "platform/mci/mci.h"
#include "toolkit/events.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cctype>

FixedText<8> DeviceAlias;

namespace {

constexpr const char* SequencerOpenTail = " type sequencer alias ";
constexpr const char* WaveOpenTail = " type waveaudio alias ";

// True while a playback loop runs on the stack; a nested Play then only restarts the device.
bool loopRunning = false;

MCIERROR Send(const std::string& command)
{
    return mciSendStringA(toolkit::ToSystemCodePage(command).c_str(), nullptr, 0, nullptr);
}

// Asks the device's mode; returns the MCI code and leaves the reply text in reply.
MCIERROR AskMode(std::string& reply)
{
    std::string buffer(16, ' ');
    const std::string command = toolkit::ToSystemCodePage("status " + DeviceAlias.str() + " mode");
    const MCIERROR code = mciSendStringA(command.c_str(), buffer.data(), 15, nullptr);
    reply = toolkit::FromSystemCodePage(buffer.substr(0, buffer.find('\0')));
    return code;
}

bool IsStopped(const std::string& reply)
{
    std::string head = reply.substr(0, 7);
    std::transform(head.begin(), head.end(), head.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head == "STOPPED";
}

void OpenAndStart(const std::string& path, int kind)
{
    MciStopClose(0);
    MciStopClose(1);
    DeviceAlias = DeviceAliasOf(static_cast<std::uint8_t>(kind));
    Send("open " + path + (kind == 0 ? SequencerOpenTail : WaveOpenTail) + DeviceAlias.str());
    Send("play " + DeviceAlias.str() + " from 0");
}

} // namespace

std::string DeviceAliasOf(std::uint8_t kind) { return kind == 0 ? "midifile" : "wavefile"; }

int MciStopClose(std::uint8_t kind)
{
    DeviceAlias = DeviceAliasOf(kind);
    Send("stop " + DeviceAlias.str() + " ");
    Send("close " + DeviceAlias.str());
    return 0;
}

int MciPlay(const std::string& path, int kind)
{
    OpenAndStart(path, kind);
    if (loopRunning)
        return 0;

    loopRunning = true;
    // The first pass does not wait, so a device that failed to open ends the loop at once.
    bool waitForEvents = false;
    for (;;) {
        // Later passes sleep until the engine reports a mode change or another event arrives,
        // so a playing piece costs no CPU here; the restart still follows the end at once.
        if (waitForEvents)
            toolkit::WaitEvents();
        else
            toolkit::DoEvents();
        std::string reply;
        const MCIERROR code = AskMode(reply);
        if (code == MCIERR_INVALID_DEVICE_NAME)
            break;
        waitForEvents = true;
        if (IsStopped(reply))
            Send("play " + DeviceAlias.str() + " from 0");
    }
    loopRunning = false;
    return 0;
}

void ConnectEngineWakeUp() { mciSetModeChangeHook(&toolkit::WakeUpFromAnyThread); }
