#include "ui/release_windows.h"

#include "app/state.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"

void releaseWindows()
{
    // Taken out of the shared state first: nothing reached through it sees a window going away.
    toolkit::Form* main = mainWindow;
    toolkit::Form* about = aboutBox;
    mainWindow = nullptr;
    aboutBox = nullptr;
    for (toolkit::Form* form : { main, about })
        if (form != nullptr)
            form->Unload();
    toolkit::Form::release(main);
    toolkit::Form::release(about);
}
