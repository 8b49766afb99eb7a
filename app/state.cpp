/*
 * Defines the program-wide state, empty and null until StartUp sets it.
 */
#include "app/state.h"

std::string CurrentFile;
frmMain* mainWindow = nullptr;
frmAbout* aboutBox = nullptr;
