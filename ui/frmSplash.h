#pragma once
// The splash screen shown while the program starts.
#include "toolkit/controls.h"
#include "toolkit/form.h"

class frmSplash : public toolkit::Form {
public:
    frmSplash();

    toolkit::Frame fram;
    toolkit::Image imgLogo;
    toolkit::Label lblProductName;
    toolkit::Label lblAppName2;
    toolkit::Label lblPlatform;
    toolkit::Label lblVersion;
    toolkit::Label lblCopyright;

protected:
    void Form_Load() override;
};
