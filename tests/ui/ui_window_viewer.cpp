// Shows one window and waits, so it can be looked at (screenshots under Xvfb).
// Usage: ui_window_viewer main|about|splash
#include "app/state.h"
#include "toolkit/application.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"

#include <string>

int main(int argc, char** argv)
{
    toolkit::Application application(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "main";
    if (argc > 2)
        CurrentFile = argv[2];
    mainWindow = new frmMain;
    mainWindow->Load();
    if (which == "main") {
        mainWindow->Show();
    } else if (which == "about") {
        mainWindow->Show();
        aboutBox = new frmAbout;
        aboutBox->Load();
        aboutBox->Show(toolkit::vbModeless, mainWindow);
    } else {
        auto* splash = new frmSplash;
        splash->Load();
        splash->Show();
        splash->repaint();
    }
    return application.run();
}
