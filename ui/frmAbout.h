#pragma once
// The About box: product name, version, the maker's legal notice and contact texts.
#include "toolkit/controls.h"
#include "toolkit/form.h"

class frmAbout : public toolkit::Form {
public:
    frmAbout();

    toolkit::Label lblLogoBak;
    toolkit::PictureBox picIcon;
    toolkit::Label lblTitle;
    toolkit::Label lblVersion;
    toolkit::Label lblMail;
    toolkit::Label lblURL;
    toolkit::Label lblCopyright;
    toolkit::CommandButton cbtOK;
    toolkit::CommandButton cbtSysInfo;

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    void cbtOK_Click();
    void cbtSysInfo_Click();
};
