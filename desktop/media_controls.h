#pragma once
// Desktop media controls (MPRIS 2 on the session bus). Knows nothing of the player: it reaches
// it only through the port the program hands over, and every command it receives is posted, so
// the bus gets its answer before a command (Play runs a loop) begins.
#include <cstdint>
#include <string>

namespace desktop {

enum class PlayerStatus { Stopped, Playing, Paused };

struct PlayerPort {
    void (*play)(); // goes on with a paused piece, else plays as the Play button does
    void (*pause)();
    void (*playPause)();
    void (*stop)(); // as the Stop button
    void (*exit)(); // as the Exit button
    void (*open)(const std::string& path); // opens a local file (its bytes) and plays it
    void (*raise)();
    PlayerStatus (*status)();
    std::string (*currentFile)();
    std::uint64_t (*lengthMillis)(); // of the open piece; 0 when none is open
};

// Registers org.mpris.MediaPlayer2.pokotamu_lite. False, silently, when there is no session bus;
// then nothing else here does anything either.
bool startMediaControls(const PlayerPort& port);

// Reads the player's state again and announces what changed (status, file).
void refreshMediaControls();

} // namespace desktop
