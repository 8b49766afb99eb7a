#pragma once
// Desktop media controls (MPRIS 2 on the session bus). Knows nothing of the player: it reaches
// it only through the port the program hands over, and every command it receives is posted, so
// the bus gets its answer before a command (Play runs a loop) begins.
#include <string>

namespace desktop {

struct PlayerPort {
    // Play, Stop and Exit, as their buttons give them.
    void (*play)();
    void (*stop)();
    void (*exit)();
    void (*open)(const std::string& path); // opens a local file and plays it
    void (*raise)();
    bool (*playing)();
    std::string (*currentFile)();
};

// Registers org.mpris.MediaPlayer2.pokotamu_lite. False, silently, when there is no session bus;
// then nothing else here does anything either.
bool startMediaControls(const PlayerPort& port);

// Reads the player's state again and announces what changed (status, file).
void refreshMediaControls();

} // namespace desktop
