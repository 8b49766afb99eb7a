#include "playback/player.h"

#include "platform/mci/mci.h"
#include "toolkit/events.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <system_error>

FixedText<8> DeviceAlias;

namespace {

constexpr const char* sequencerOpenTail = " type sequencer alias ";
constexpr const char* waveOpenTail = " type waveaudio alias ";

// True while a playback loop runs on the stack; a nested Play then only restarts the device.
bool loopRunning = false;

MCIERROR send(const std::string& command)
{
    return mciSendStringA(toolkit::toSystemCodePage(command).c_str(), nullptr, 0, nullptr);
}

// Asks the device's mode; returns the MCI code and leaves the reply text in reply.
MCIERROR askMode(std::string& reply)
{
    std::string buffer(16, ' ');
    const std::string command = toolkit::toSystemCodePage("status " + DeviceAlias.str() + " mode");
    const MCIERROR code = mciSendStringA(command.c_str(), buffer.data(), 15, nullptr);
    reply = toolkit::fromSystemCodePage(buffer.substr(0, buffer.find('\0')));
    return code;
}

// Status of the device of that kind; the MCI code, and the reply in reply.
MCIERROR askStatus(std::uint8_t kind, const char* item, std::string& reply)
{
    std::string buffer(32, '\0');
    const std::string command = toolkit::toSystemCodePage("status " + DeviceAliasOf(kind) + " " + item);
    const MCIERROR code
        = mciSendStringA(command.c_str(), buffer.data(), static_cast<unsigned>(buffer.size()), nullptr);
    reply = buffer.substr(0, buffer.find('\0'));
    return code;
}

// The kind whose device is open, if any.
bool openKind(std::uint8_t& kind, std::string& mode)
{
    for (std::uint8_t candidate : { file_kind::midi, file_kind::wave }) {
        if (askStatus(candidate, "mode", mode) == 0) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

bool startsWith(const std::string& reply, const char* word)
{
    std::string head = reply.substr(0, std::char_traits<char>::length(word));
    std::transform(head.begin(), head.end(), head.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head == word;
}

bool isStopped(const std::string& reply)
{
    std::string head = reply.substr(0, 7);
    std::transform(head.begin(), head.end(), head.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head == "STOPPED";
}

void openAndStart(const std::string& path, FileKind kind)
{
    closeBothDevices();
    DeviceAlias = DeviceAliasOf(static_cast<std::uint8_t>(kind));
    send("open " + path + (kind == file_kind::midi ? sequencerOpenTail : waveOpenTail) + DeviceAlias.str());
    send("play " + DeviceAlias.str() + " from 0");
}

} // namespace

std::string DeviceAliasOf(std::uint8_t kind) { return kind == file_kind::midi ? "midifile" : "wavefile"; }

int MciStopClose(std::uint8_t kind)
{
    DeviceAlias = DeviceAliasOf(kind);
    send("stop " + DeviceAlias.str() + " ");
    send("close " + DeviceAlias.str());
    return 0;
}

void closeBothDevices()
{
    MciStopClose(file_kind::midi);
    MciStopClose(file_kind::wave);
}

int MciPlay(const std::string& path, FileKind kind)
{
    openAndStart(path, kind);
    if (loopRunning)
        return 0;

    loopRunning = true;
    // The first pass does not wait, so a device that failed to open ends the loop at once.
    bool waitForEvents = false;
    for (;;) {
        // Later passes sleep until the engine reports a mode change or another event arrives,
        // so a playing piece costs no CPU here; the restart still follows the end at once.
        if (waitForEvents)
            toolkit::waitEvents();
        else
            toolkit::DoEvents();
        std::string reply;
        const MCIERROR code = askMode(reply);
        if (code == MCIERR_INVALID_DEVICE_NAME)
            break;
        waitForEvents = true;
        if (isStopped(reply))
            send("play " + DeviceAlias.str() + " from 0");
    }
    loopRunning = false;
    return 0;
}

DeviceMode deviceMode()
{
    std::uint8_t kind = 0;
    std::string mode;
    if (!openKind(kind, mode))
        return DeviceMode::Closed;
    return startsWith(mode, "paused") ? DeviceMode::Paused : DeviceMode::Playing;
}

bool pauseDevice()
{
    std::uint8_t kind = 0;
    std::string mode;
    if (!openKind(kind, mode) || startsWith(mode, "paused"))
        return false;
    return send("pause " + DeviceAliasOf(kind)) == 0;
}

bool resumeDevice()
{
    std::uint8_t kind = 0;
    std::string mode;
    if (!openKind(kind, mode) || !startsWith(mode, "paused"))
        return false;
    return send("resume " + DeviceAliasOf(kind)) == 0;
}

std::uint64_t pieceLengthMillis()
{
    std::uint8_t kind = 0;
    std::string reply;
    if (!openKind(kind, reply) || askStatus(kind, "length", reply) != 0)
        return 0;
    std::uint64_t millis = 0;
    const auto result = std::from_chars(reply.data(), reply.data() + reply.size(), millis);
    return result.ec == std::errc() && result.ptr == reply.data() + reply.size() ? millis : 0;
}

void connectEngineWakeUp() { mciSetModeChangeHook(&toolkit::wakeUpFromAnyThread); }
