#pragma once
// The one command dispatcher every button, key and close request passes through.
#include <cstdint>
#include <string>

// Source: 0 = the main window, 1 = the About box. The code is upper-cased in place.
void DoCommand(std::int16_t& code, std::uint8_t source);

// Asks the user for a file; the empty text when cancelled.
std::string SelectFile();
