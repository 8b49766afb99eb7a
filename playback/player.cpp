#include "playback/player.h"

// Work in progress: filled in with the engine.
void ConnectEngineWakeUp() { }
