#include "app/startup.h"

#include "app/state.h"
#include "settings/ini.h"
#include "toolkit/app_identity.h"
#include "toolkit/application.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"

void StartUp()
{
    if (toolkit::App::PrevInstance())
        toolkit::End();

    toolkit::Form* splash = new frmSplash;
    splash->Load();
    splash->Show();
    splash->Repaint();

    CurrentFile = ReadIni("Main", "LastFiles");

    MainWindow = new frmMain;
    AboutBox = new frmAbout;

    MainWindow->Load();
    AboutBox->Load();

    splash->Unload();
    toolkit::Form::Release(splash);

    MainWindow->Show();
}
