#include "ui/frmSplash.h"

#include "toolkit/app_identity.h"
#include "ui/identity_text.h"

using namespace toolkit;

namespace {

FormStyle splashStyle()
{
    FormStyle style;
    style.width = 5325;
    style.height = 2505;
    style.fixedDialog = true;
    style.titleBar = false;
    style.showInTaskbar = false;
    style.startUpPosition = FormStyle::Position::CenterScreen;
    style.font = { "ＭＳ ゴシック", 9 };
    style.icon = Picture::None;
    return style;
}

// Shared by the three lower labels. The platform and version boxes both end at 4635 (2400 + 2235
// and 3810 + 825), so their right edges line up.
LabelStyle rightAligned(const Font& font)
{
    return { .alignment = Alignment::Right, .autoSize = true, .font = font };
}

} // namespace

// "Lite" is light text on a light window; its highlight-coloured shadow keeps it legible.
frmSplash::frmSplash()
    : Form(splashStyle())
    , fram(*this, { 120, 60, 5100, 2310 })
    , imgLogo(*this, { 360, 360, 1635, 1425 }, &fram)
    , lblProductName(*this, { 1920, 360, 1725, 555 },
          { .autoSize = true,
              .transparent = true,
              .fore = Colour::Highlight,
              .font = Font { "ＭＳ ゴシック", 27.75, true, true } },
          &fram)
    , lblAppName2(*this, { 4020, 480, 885, 645 },
          { .autoSize = true,
              .transparent = true,
              .fore = Colour::HighlightText,
              .font = Font { "Times New Roman", 27.75, true, true },
              .shadow = Colour::Highlight },
          &fram)
    , lblPlatform(
          *this, { 2400, 1080, 2235, 360 }, rightAligned({ "Times New Roman", 15.75, true, true }), &fram)
    , lblVersion(
          *this, { 3810, 1500, 825, 330 }, rightAligned({ "Times New Roman", 14.25, true, true }), &fram)
    , lblCopyright(*this, { 3840, 1920, 975, 255 }, rightAligned({ "Times New Roman", 11.25, true }), &fram)
{
    imgLogo.SetPicture(Picture::SplashLogo);
    lblAppName2.SetCaption("Lite");
    lblPlatform.SetCaption("Platform Version");
}

void frmSplash::Form_Load()
{
    lblVersion.SetCaption(versionText());
    // Written out here, while the main window's title comes from App::ProductName(), so a rename
    // has to cover both.
    lblProductName.SetCaption("ぽこたむ");
    lblCopyright.SetCaption(App::LegalCopyright());
}
