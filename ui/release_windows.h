#pragma once
// The end of the main window and the About box.

// Unloads both windows and releases them; mainWindow and aboutBox are null from then on.
// Either may already be null.
void releaseWindows();
