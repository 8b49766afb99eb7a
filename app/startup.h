#pragma once

// Where the program's own logic begins: called once, before any window exists. Returns once
// the main window shows (or ends the process at once when another instance runs).
void StartUp();
