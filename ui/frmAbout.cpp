/*
 * Builds the about box and turns its button clicks into commands. The constructor sets the fixed
 * captions and connects the clicks, and Form_Load fills in the texts that come from the program's
 * identity. Neither click handler closes the form itself: each sends a letter code marked with the
 * about box as its source, and the installed sink decides what follows.
 */
#include "ui/frmAbout.h"

#include "toolkit/app_identity.h"
#include "ui/command_sink.h"
#include "ui/identity_text.h"

using namespace toolkit;

namespace {

// The values after the name are points, bold and italic, in that order; flags left out stay false.
const Font timesBold { "Times New Roman", 9.75, true };
const Font timesBoldItalic { "Times New Roman", 9.75, true, true };
const Font pGothic9 { "ＭＳ Ｐゴシック", 9 };

FormStyle aboutStyle()
{
    FormStyle style;
    style.width = 4140;
    style.height = 2205;
    style.fixedDialog = true;
    style.showInTaskbar = false;
    style.startUpPosition = FormStyle::Position::CenterOwner;
    style.font = { "ＭＳ ゴシック", 9 };
    style.icon = Picture::AboutIcon;
    return style;
}

// By value: the sink may change the code, and nothing here reads it afterwards.
void sendFromAboutBox(std::int16_t code) { sendCommand(code, command_source::aboutBox); }

} // namespace

// lblLogoBak comes before picIcon, so the icon lies on top of its backdrop.
frmAbout::frmAbout()
    : Form(aboutStyle())
    , lblLogoBak(*this, { 120, 180, 855, 855 }, { .border = true, .back = Colour::Desktop })
    , picIcon(*this, { 300, 360, 480, 480 })
    , lblTitle(*this, { 1080, 120, 1575, 360 },
          { .autoSize = true,
              .transparent = true,
              .fore = Colour::Black,
              .font = Font { "ＭＳ ゴシック", 18, true, true } })
    , lblVersion(*this, { 2295, 480, 945, 330 },
          { .alignment = Alignment::Center,
              .autoSize = true,
              .transparent = true,
              .font = Font { "Times New Roman", 14.25, true, true } })
    , lblMail(*this, { 2370, 840, 600, 225 },
          { .alignment = Alignment::Center, .autoSize = true, .transparent = true, .font = timesBold })
    , lblURL(*this, { 1740, 1140, 630, 240 },
          { .alignment = Alignment::Center, .autoSize = true, .transparent = true, .font = timesBoldItalic })
    , lblCopyright(*this, { 2910, 1440, 1065, 240 },
          { .alignment = Alignment::Right, .autoSize = true, .transparent = true, .font = timesBoldItalic })
    , cbtOK(*this, { 660, 1800, 1335, 315 }, { .isDefault = true, .isCancel = true, .font = pGothic9 })
    , cbtSysInfo(*this, { 2160, 1800, 1335, 315 }, { .font = pGothic9 })
{
    SetCaption("Version 情報");
    picIcon.SetPicture(Picture::ProgramIcon);
    cbtOK.SetCaption("OK");
    cbtSysInfo.SetCaption("ｼｽﾃﾑ情報(&S)...");
    // The lambdas capture this; the buttons are members, so they are destroyed along with the form
    // they call.
    cbtOK.onClick([this] { cbtOK_Click(); });
    cbtSysInfo.onClick([this] { cbtSysInfo_Click(); });
    // This order is independent of construction order: lblLogoBak is built first to lie
    // underneath, yet comes fourth here.
    setTabOrder({ &cbtOK, &picIcon, &cbtSysInfo, &lblLogoBak, &lblTitle, &lblVersion, &lblMail, &lblURL,
        &lblCopyright });
}

void frmAbout::Form_Load()
{
    lblTitle.SetCaption(App::ProductName());
    lblVersion.SetCaption("Version " + versionText());
    lblCopyright.SetCaption(App::LegalCopyright());
    lblURL.SetCaption(makerWebPage);
    lblMail.SetCaption(std::string("E-Mail : ") + makerMail);
    cbtSysInfo.SetEnabled(false);
}

// Closing the box from its frame only hides it, so the next About shows it as loaded.
void frmAbout::Form_QueryUnload(int& Cancel, int UnloadMode)
{
    // For any other unload mode Cancel is left as it came, so this handler does not hold up the
    // unload.
    if (UnloadMode != vbFormControlMenu)
        return;
    Cancel = 1;
    Hide();
}

// Sends 'O', the same letter as the open command; only the source, 1 instead of 0, lets the sink
// tell this click from a request to open a file.
void frmAbout::cbtOK_Click() { sendFromAboutBox(command_code::open); }

// Likewise 'S' is shared with stop and told apart by its source.
void frmAbout::cbtSysInfo_Click() { sendFromAboutBox(command_code::stop); }
