/*
 * Lays out the main window and turns its clicks, key presses, dropped files and close request into
 * calls to sendCommand or sendFile, leaving the work itself to them. The constructor places the
 * controls and wires the buttons; Form_Load then fills in the captions, the saved position and the
 * current file. That path comes from the shared CurrentFile, and ShowPath splits it over the two
 * path labels.
 */
#include "ui/frmMain.h"

#include "app/state.h"
#include "settings/ini.h"
#include "toolkit/app_identity.h"
#include "ui/command_sink.h"
#include "ui/show_path.h"

#include <cctype>
#include <charconv>

using namespace toolkit;

namespace {

const Font gothic9 { "ＭＳ ゴシック", 9 };
const Font gothic9Bold { "ＭＳ ゴシック", 9, true };
const Font gothic11 { "ＭＳ ゴシック", 11.25 };

const LabelStyle captionStyle { .autoSize = true, .font = gothic9Bold };
const LabelStyle pathStyle {
    .border = true, .back = Colour::WindowBackground, .fore = Colour::WindowText, .font = gothic11
};

FormStyle mainStyle()
{
    FormStyle style;
    style.width = 5280;
    style.height = 2115;
    style.minButton = true;
    style.keyPreview = true;
    style.acceptFileDrops = true;
    style.font = gothic9;
    return style;
}

// The leading decimal number of text (sign and fraction allowed); 0 when it starts with none.
double leadingNumber(const std::string& text)
{
    const char* begin = text.data();
    const char* const end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    // The sign is taken off by hand because from_chars accepts no leading plus. For "-12.5px" the
    // scan stops at "p", 12.5 is converted and -12.5 is returned.
    const bool negative = begin != end && *begin == '-';
    if (begin != end && (*begin == '-' || *begin == '+'))
        ++begin;
    const char* stop = begin;
    bool digits = false;
    bool point = false;
    for (; stop != end; ++stop) {
        if (std::isdigit(static_cast<unsigned char>(*stop)))
            digits = true;
        else if (*stop == '.' && !point)
            point = true;
        else
            break;
    }
    double value = 0;
    // A lone "-" or "." has no digits and gives 0, as does a number too large for a double.
    if (!digits || std::from_chars(begin, stop, value, std::chars_format::fixed).ec != std::errc {})
        return 0;
    return negative ? -value : value;
}

double positionSetting(const std::string& key)
{
    // No value counts as "0".
    const std::string text = ReadIni("Main", key);
    return text.empty() ? 0.0 : leadingNumber(text);
}

// By value: the sink may change the code, and nothing here reads it afterwards.
void sendFromMainWindow(std::int16_t code) { sendCommand(code, command_source::mainWindow); }

} // namespace

// The buttons are 975 wide but start 960 apart, so neighbours overlap by 15 units.
frmMain::frmMain()
    : Form(mainStyle())
    , lblCap { Label { *this, { 240, 120, 645, 180 }, captionStyle },
        Label { *this, { 240, 780, 645, 180 }, captionStyle } }
    , lblDIR(*this, { 240, 360, 4755, 315 }, pathStyle)
    , lblFile(*this, { 240, 1020, 4770, 315 }, pathStyle)
    , cbtOpen(*this, { 240, 1500, 975, 375 })
    , cbtPlay(*this, { 1200, 1500, 975, 375 }, { .isDefault = true })
    , cbtStop(*this, { 2160, 1500, 975, 375 })
    , cbtAbout(*this, { 3120, 1500, 975, 375 })
    , cbtExit(*this, { 4080, 1500, 975, 375 })
{
    cbtOpen.onClick([this] { cbtOpen_Click(); });
    cbtPlay.onClick([this] { cbtPlay_Click(); });
    cbtStop.onClick([this] { cbtStop_Click(); });
    cbtAbout.onClick([this] { cbtAbout_Click(); });
    cbtExit.onClick([this] { cbtExit_Click(); });
    // Tab order differs from the left-to-right order on screen: Play comes before About, Stop and
    // Open.
    setTabOrder(
        { &lblFile, &cbtPlay, &cbtAbout, &cbtStop, &cbtOpen, &cbtExit, &lblDIR, &lblCap[0], &lblCap[1] });
}

void frmMain::Form_Load()
{
    if (CurrentFile.empty()) {
        lblFile.SetCaption("(none)");
        lblDIR.SetCaption("(none)");
    }
    lblCap[0].SetCaption("DIR");
    lblCap[1].SetCaption("Files");
    SetCaption(App::ProductName());
    cbtAbout.SetCaption("&About");
    cbtOpen.SetCaption("&Open");
    cbtPlay.SetCaption("&Play");
    cbtStop.SetCaption("&Stop");
    cbtExit.SetCaption("E&xit");
    SetLeft(positionSetting("Left"));
    SetTop(positionSetting("Top"));
    // ShowPath does nothing while mainWindow is null, so mainWindow must be set before this form
    // loads for the path to appear.
    if (!CurrentFile.empty())
        ShowPath(CurrentFile);
}

// KeyAscii itself is handed on, so a change made by the sink reaches the caller; the button codes
// go as copies.
void frmMain::Form_KeyPress(std::int16_t& KeyAscii) { sendCommand(KeyAscii, command_source::mainWindow); }

void frmMain::Form_QueryUnload(int& /*Cancel*/, int UnloadMode)
{
    // Closing from the control menu is sent on as an exit command. Other unloads end here, so one
    // started by code does not ask for exit again. Cancel is left alone in both cases.
    if (UnloadMode != vbFormControlMenu)
        return;
    sendFromMainWindow(command_code::exit);
}

void frmMain::Form_FileDropped(const std::string& path) { sendFile(path); }

void frmMain::cbtOpen_Click() { sendFromMainWindow(command_code::open); }

void frmMain::cbtPlay_Click() { sendFromMainWindow(command_code::play); }

void frmMain::cbtStop_Click() { sendFromMainWindow(command_code::stop); }

void frmMain::cbtAbout_Click() { sendFromMainWindow(command_code::about); }

void frmMain::cbtExit_Click() { sendFromMainWindow(command_code::exit); }
