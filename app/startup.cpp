#include "app/startup.h"

#include "app/state.h"
#include "settings/ini.h"
#include "toolkit/app_identity.h"
#include "toolkit/application.h"
#include "toolkit/events.h"
#include "toolkit/instance.h"
#include "ui/command_sink.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"

#include <cstdio>

void StartUp()
{
    const std::string given = toolkit::commandLineFile();
    if (toolkit::App::PrevInstance()) {
        // Without a file, not a word. A file the running copy did not take would be lost unseen.
        if (!given.empty() && !toolkit::handToRunningInstance(given)) {
            std::fprintf(stderr, "pokotamu-lite: the running copy did not take %s\n", given.c_str());
            toolkit::End(1);
        }
        toolkit::End();
    }

    toolkit::Form* splash = new frmSplash;
    splash->Load();
    splash->Show();
    splash->repaint();

    {
        // One reading of the settings file for all that start-up takes from it.
        SettingsSession settings;
        CurrentFile = ReadIni("Main", "LastFiles");

        mainWindow = new frmMain;
        aboutBox = new frmAbout;

        mainWindow->Load();
        aboutBox->Load();
    }

    splash->Unload();
    toolkit::Form::release(splash);

    mainWindow->Show();

    // Started with a file: it is opened and played once the event loop runs.
    if (!given.empty())
        toolkit::post([given] { sendFile(given); });
}
