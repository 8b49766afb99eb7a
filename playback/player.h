#pragma once
// The looping player over MCI command strings.
#include <cstdint>
#include <string>

// Lets the engine wake the UI thread whenever a device's mode changes. Called once at start.
void ConnectEngineWakeUp();
