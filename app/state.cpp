#include "app/state.h"

std::string CurrentFile;
frmMain* MainWindow = nullptr;
frmAbout* AboutBox = nullptr;
