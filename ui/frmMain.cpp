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

constexpr std::uint8_t FromMainWindow = 0;

const Font Gothic9 { "ＭＳ ゴシック", 9 };
const Font Gothic9Bold { "ＭＳ ゴシック", 9, true };
const Font Gothic11 { "ＭＳ ゴシック", 11.25 };

const LabelStyle CaptionStyle { .autoSize = true, .font = Gothic9Bold };
const LabelStyle PathStyle {
    .border = true, .back = Colour::WindowBackground, .fore = Colour::WindowText, .font = Gothic11
};

FormStyle MainStyle()
{
    FormStyle style;
    style.width = 5280;
    style.height = 2115;
    style.minButton = true;
    style.keyPreview = true;
    style.acceptFileDrops = true;
    style.font = Gothic9;
    return style;
}

// The leading decimal number of text (sign and fraction allowed); 0 when it starts with none.
double LeadingNumber(const std::string& text)
{
    const char* begin = text.data();
    const char* const end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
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
    if (!digits || std::from_chars(begin, stop, value, std::chars_format::fixed).ec != std::errc {})
        return 0;
    return negative ? -value : value;
}

double PositionSetting(const std::string& key)
{
    // No value counts as "0".
    const std::string text = ReadIni("Main", key);
    return text.empty() ? 0.0 : LeadingNumber(text);
}

} // namespace

frmMain::frmMain()
    : Form(MainStyle())
    , lblCap { Label { *this, { 240, 120, 645, 180 }, CaptionStyle },
        Label { *this, { 240, 780, 645, 180 }, CaptionStyle } }
    , lblDIR(*this, { 240, 360, 4755, 315 }, PathStyle)
    , lblFile(*this, { 240, 1020, 4770, 315 }, PathStyle)
    , cbtOpen(*this, { 240, 1500, 975, 375 })
    , cbtPlay(*this, { 1200, 1500, 975, 375 }, { .isDefault = true })
    , cbtStop(*this, { 2160, 1500, 975, 375 })
    , cbtAbout(*this, { 3120, 1500, 975, 375 })
    , cbtExit(*this, { 4080, 1500, 975, 375 })
{
    cbtOpen.OnClick([this] { cbtOpen_Click(); });
    cbtPlay.OnClick([this] { cbtPlay_Click(); });
    cbtStop.OnClick([this] { cbtStop_Click(); });
    cbtAbout.OnClick([this] { cbtAbout_Click(); });
    cbtExit.OnClick([this] { cbtExit_Click(); });
    SetTabOrder(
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
    SetLeft(PositionSetting("Left"));
    SetTop(PositionSetting("Top"));
    if (!CurrentFile.empty())
        ShowPath(CurrentFile);
}

void frmMain::Form_KeyPress(std::int16_t& KeyAscii) { SendCommand(KeyAscii, FromMainWindow); }

void frmMain::Form_QueryUnload(int& /*Cancel*/, int UnloadMode)
{
    if (UnloadMode != vbFormControlMenu)
        return;
    std::int16_t code = 'X';
    SendCommand(code, FromMainWindow);
}

void frmMain::Form_FileDropped(const std::string& path) { SendFile(path); }

void frmMain::cbtOpen_Click()
{
    std::int16_t code = 'O';
    SendCommand(code, FromMainWindow);
}

void frmMain::cbtPlay_Click()
{
    std::int16_t code = 'P';
    SendCommand(code, FromMainWindow);
}

void frmMain::cbtStop_Click()
{
    std::int16_t code = 'S';
    SendCommand(code, FromMainWindow);
}

void frmMain::cbtAbout_Click()
{
    std::int16_t code = 'A';
    SendCommand(code, FromMainWindow);
}

void frmMain::cbtExit_Click()
{
    std::int16_t code = 'X';
    SendCommand(code, FromMainWindow);
}
