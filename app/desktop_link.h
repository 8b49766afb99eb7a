#pragma once
// The running player's links to the desktop: later starts that hand over their file, and the
// media controls on the session bus. Each fails silently when its service is missing.
#include "desktop/media_controls.h"

// Called once, after start-up has shown the main window.
void connectDesktop();

// What the media controls show may have changed (the file, playing or not).
void desktopStateChanged();

// What the media controls reach the player through (its requests wait for modal windows).
desktop::PlayerPort mediaPort();
