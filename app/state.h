#pragma once
// What the program keeps for its whole run. Holds data only; no logic lives here.
#include <string>

class frmMain;
class frmAbout;

// Full path of the selected file; empty when none has been chosen.
extern std::string CurrentFile;
extern frmMain* mainWindow;
extern frmAbout* aboutBox;
