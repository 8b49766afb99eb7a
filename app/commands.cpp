#include "app/commands.h"

#include "app/desktop_link.h"
#include "app/play_stop.h"
#include "app/state.h"
#include "dialogs/open_dialog.h"
#include "playback/player.h"
#include "settings/ini.h"
#include "toolkit/app_identity.h"
#include "toolkit/curdir.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/show_path.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr std::int16_t CommandAbout = 'A';
constexpr std::int16_t CommandOpen = 'O';
constexpr std::int16_t CommandPlay = 'P';
constexpr std::int16_t CommandStop = 'S';
constexpr std::int16_t CommandExit = 'X';

constexpr std::uint8_t FromMainWindow = 0;
constexpr std::uint8_t FromAboutBox = 1;

// Upper-cases single-byte letters; wider codes (input methods) stay as they are and match nothing.
std::int16_t UpperCaseCode(std::int16_t code)
{
    if (code >= 'a' && code <= 'z')
        return static_cast<std::int16_t>(code - 'a' + 'A');
    return code;
}

// Shortest plain decimal form: no exponent, a fraction only when there is one.
std::string DecimalText(double value)
{
    if (value == 0)
        return "0";
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

void CloseBothDevices()
{
    MciStopClose(0);
    MciStopClose(1);
}

void MakeCurrent(const std::string& path)
{
    if (path == CurrentFile)
        return;
    CloseBothDevices();
    CurrentFile = path;
    ShowPath(CurrentFile);
}

void OpenFile()
{
    const std::string path = SelectFile();
    if (path.empty())
        return;
    MakeCurrent(path);
    DesktopStateChanged();
}

void Play()
{
    int action = 0;
    PlayOrStop(action);
}

void Stop()
{
    int action = 1;
    PlayOrStop(action);
    DesktopStateChanged();
}

void ShowAbout() { AboutBox->Show(toolkit::vbModal, MainWindow); }

void ExitProgram()
{
    WriteIni("Main", "Left", DecimalText(MainWindow->Left()));
    WriteIni("Main", "Top", DecimalText(MainWindow->Top()));
    WriteIni("Main", "Version",
        std::to_string(toolkit::App::Major()) + "." + std::to_string(toolkit::App::Minor()));
    WriteIni("Main", "Revision", std::to_string(toolkit::App::Revision()));
    WriteIni("Main", "LastFiles", CurrentFile);
    CloseBothDevices();

    MainWindow->Unload();
    AboutBox->Unload();
    toolkit::Form* mainWindow = MainWindow;
    toolkit::Form* aboutBox = AboutBox;
    MainWindow = nullptr;
    AboutBox = nullptr;
    toolkit::Form::Release(mainWindow);
    toolkit::Form::Release(aboutBox);
}

} // namespace

void DoCommand(std::int16_t& code, std::uint8_t source)
{
    code = UpperCaseCode(code);
    if (source != FromMainWindow) {
        if (source == FromAboutBox && code == CommandOpen)
            AboutBox->Hide();
        return;
    }
    switch (code) {
    case CommandOpen:
        OpenFile();
        break;
    case CommandPlay:
        Play();
        break;
    case CommandStop:
        Stop();
        break;
    case CommandAbout:
        ShowAbout();
        break;
    case CommandExit:
        ExitProgram();
        break;
    default:
        break;
    }
}

void OpenAndPlay(const std::string& path)
{
    std::error_code error;
    if (MainWindow == nullptr || path.empty() || !std::filesystem::is_regular_file(path, error))
        return;
    MakeCurrent(path);
    // The dialog would have made the file's folder the current one: the next Open starts there.
    toolkit::ChDir(std::filesystem::path(path).parent_path().string());
    DesktopStateChanged();
    std::int16_t code = CommandPlay;
    DoCommand(code, FromMainWindow);
}

std::string SelectFile()
{
    using namespace std::string_view_literals;
    // Description and patterns in pairs, each ended by a NUL; the final NUL comes with the call.
    constexpr std::string_view filterText = "ぽこたむ(*.mid,*.rmi,*.wav)\0*.mid;*.midi;*.rmi;*.wav;*.wave\0"
                                            "MIDIﾌｧｲﾙ(*.mid,*.rmi)\0*.mid;*.midi;*.rmi\0"
                                            "Wave ﾌｧｲﾙ(*.wav)\0*.wav;*.wave\0"sv;
    const std::string filter(filterText);
    return ShowOpenDialog(MainWindow->hWnd(), filter, toolkit::CurDir());
}
