#pragma once
// The Open command's file dialog request.
#include <string>

// Shows the open-file dialog over `owner` (its top-level QWidget*) with `filter` (description and
// patterns pairs, each NUL-ended, as one text holding the NULs), starting in `initialDir`.
// Returns the chosen full path, or the empty text for cancel and failure.
std::string ShowOpenDialog(void* owner, const std::string& filter, const std::string& initialDir);
