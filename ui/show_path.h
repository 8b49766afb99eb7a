#pragma once
#include <string>

// Shows path in the main window: its folder (up to and with the last "/") in lblDIR and the
// rest in lblFile. path is left unchanged.
void ShowPath(const std::string& path);
