#pragma once
// A modal message box.
#include <string>

namespace toolkit {

constexpr int vbOKOnly = 0;
constexpr int vbInformation = 64;
constexpr int vbOK = 1;

// Shows prompt with an information icon and one OK button; returns vbOK once OK or Esc is
// pressed. A lone carriage return in prompt starts a new line. An empty title shows the
// product name.
int MsgBox(const std::string& prompt, int buttons, const std::string& title);

} // namespace toolkit
