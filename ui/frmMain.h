/*
 * Keeps the controls public because ShowPath writes to lblDIR and lblFile from outside, while the
 * event handlers stay out of reach.
 */
#pragma once
// The main window: the current file's folder and name, and the five command buttons.
#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <array>

class frmMain : public toolkit::Form {
public:
    frmMain();

    // Index 0 is the caption above lblDIR and index 1 the one above lblFile; the constructor and
    // Form_Load rely on that order.
    std::array<toolkit::Label, 2> lblCap;
    toolkit::Label lblDIR;
    toolkit::Label lblFile;
    toolkit::CommandButton cbtOpen;
    toolkit::CommandButton cbtPlay;
    toolkit::CommandButton cbtStop;
    toolkit::CommandButton cbtAbout;
    toolkit::CommandButton cbtExit;

protected:
    void Form_Load() override;
    void Form_KeyPress(std::int16_t& KeyAscii) override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_FileDropped(const std::string& path) override;

private:
    void cbtOpen_Click();
    void cbtPlay_Click();
    void cbtStop_Click();
    void cbtAbout_Click();
    void cbtExit_Click();
};
