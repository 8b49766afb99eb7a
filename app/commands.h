#pragma once
// The one command dispatcher every button, key and close request passes through.
#include "ui/command_codes.h"

#include <cstdint>
#include <string>

// Codes and sources: ui/command_codes.h. The code is upper-cased in place.
void DoCommand(std::int16_t& code, std::uint8_t source);

// A file given from outside (command line, a later start, a drop, media controls): made the
// current file as the Open dialog's choice would be, then played as Play plays. Ignored once
// the program is exiting, and when path is not an existing regular file. Held while a modal
// window is up (outside_requests.h).
void openAndPlay(const std::string& path);

// Asks the user for a file; the empty text when cancelled.
std::string SelectFile();
