#include "app/commands.h"

#include "app/desktop_link.h"
#include "app/outside_requests.h"
#include "app/play_stop.h"
#include "app/state.h"
#include "dialogs/open_dialog.h"
#include "playback/player.h"
#include "settings/ini.h"
#include "toolkit/app_identity.h"
#include "toolkit/curdir.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/release_windows.h"
#include "ui/show_path.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Upper-cases single-byte letters; wider codes (input methods) stay as they are and match nothing.
std::int16_t upperCaseCode(std::int16_t code)
{
    if (code >= 'a' && code <= 'z')
        return static_cast<std::int16_t>(code - 'a' + 'A');
    return code;
}

// Shortest plain decimal form: no exponent, a fraction only when there is one.
std::string decimalText(double value)
{
    if (value == 0)
        return "0";
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

void makeCurrent(const std::string& path)
{
    if (path == CurrentFile)
        return;
    closeBothDevices();
    CurrentFile = path;
    ShowPath(CurrentFile);
}

void openFile()
{
    const std::string path = [] {
        ModalScope modal;
        return SelectFile();
    }();
    if (path.empty())
        return;
    makeCurrent(path);
    desktopStateChanged();
}

void play()
{
    int action = play_action::play;
    PlayOrStop(action);
}

void stop()
{
    int action = play_action::stop;
    PlayOrStop(action);
    desktopStateChanged();
}

void showAbout()
{
    ModalScope modal;
    aboutBox->Show(toolkit::vbModal, mainWindow);
}

void exitProgram()
{
    {
        // The five values reach the file in one replacement, when the session ends.
        SettingsSession settings;
        WriteIni("Main", "Left", decimalText(mainWindow->Left()));
        WriteIni("Main", "Top", decimalText(mainWindow->Top()));
        WriteIni("Main", "Version",
            std::to_string(toolkit::App::Major()) + "." + std::to_string(toolkit::App::Minor()));
        WriteIni("Main", "Revision", std::to_string(toolkit::App::Revision()));
        WriteIni("Main", "LastFiles", CurrentFile);
    }
    closeBothDevices();

    releaseWindows();
}

} // namespace

void DoCommand(std::int16_t& code, std::uint8_t source)
{
    code = upperCaseCode(code);
    if (source != command_source::mainWindow) {
        if (source == command_source::aboutBox && code == command_code::open)
            aboutBox->Hide();
        return;
    }
    switch (code) {
    case command_code::open:
        openFile();
        break;
    case command_code::play:
        play();
        break;
    case command_code::stop:
        stop();
        break;
    case command_code::about:
        showAbout();
        break;
    case command_code::exit:
        exitProgram();
        break;
    default:
        break;
    }
}

namespace {

bool openable(const std::string& path)
{
    std::error_code error;
    return mainWindow != nullptr && !path.empty() && std::filesystem::is_regular_file(path, error);
}

void openAndPlayNow(const std::string& path)
{
    // Checked again: a held request runs later, and the file may be gone by then.
    if (!openable(path))
        return;
    makeCurrent(path);
    // The dialog would have made the file's folder the current one: the next Open starts there.
    toolkit::ChDir(std::filesystem::path(path).parent_path().string());
    desktopStateChanged();
    std::int16_t code = command_code::play;
    DoCommand(code, command_source::mainWindow);
}

} // namespace

void openAndPlay(const std::string& path)
{
    // A name that opens nothing does not displace a held one that does.
    if (openable(path))
        submitOutsideRequest(OutsideRequest::Open, [path] { openAndPlayNow(path); });
}

std::string SelectFile()
{
    using namespace std::string_view_literals;
    // Description and patterns in pairs, each ended by a NUL; the final NUL comes with the call.
    constexpr std::string_view filterText = "ぽこたむ(*.mid,*.rmi,*.wav)\0*.mid;*.midi;*.rmi;*.wav;*.wave\0"
                                            "MIDIﾌｧｲﾙ(*.mid,*.rmi)\0*.mid;*.midi;*.rmi\0"
                                            "Wave ﾌｧｲﾙ(*.wav)\0*.wav;*.wave\0"sv;
    const std::string filter(filterText);
    return ShowOpenDialog(mainWindow->hWnd(), filter, toolkit::CurDir());
}
