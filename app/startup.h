#pragma once

// Where the program's own logic begins: called once, before any window exists. Returns once
// the main window shows (or ends the process at once when another instance runs, handing it
// the file named on the command line, if any; status 1, said on stderr, when the running copy
// does not answer that it took it). A file named on the command line is opened and
// played through the file sink once the event loop runs.
void StartUp();
