#pragma once
// The looping player: plays one file through MCI command strings and restarts it each time it
// ends, until something closes its device. Runs on the UI thread only.
#include "playback/fixed_text.h"

#include <cstdint>
#include <string>

// FileKind: which device plays a file, by its ending.
using FileKind = int;
namespace file_kind {
inline constexpr FileKind midi = 0; // sequencer, alias midifile
inline constexpr FileKind wave = 1; // waveaudio, alias wavefile
inline constexpr FileKind none = -1; // nothing playable
} // namespace file_kind

// The alias addressed last; every command takes its alias from here when it is composed.
extern FixedText<8> DeviceAlias;

// file_kind::midi gives the sequencer's alias, every other kind the waveaudio one.
std::string DeviceAliasOf(std::uint8_t kind);

// Stops and closes the device of that kind, open or not. Always 0.
int MciStopClose(std::uint8_t kind);

// Stops and closes the MIDI device, then the WAVE one.
void closeBothDevices();

// path arrives already enclosed in double quotes. Returns (always 0) once the loop has ended,
// that is once its device has been closed. A Play that arrives while a loop already runs only
// restarts the device and returns; the running loop goes on with DeviceAlias.
int MciPlay(const std::string& path, FileKind kind);

// What the open device does. A device is open from Play until Stop, another file or Exit; at a
// loop seam it reads "stopped" for a moment and is still Playing.
enum class DeviceMode { Closed, Playing, Paused };
DeviceMode deviceMode();

// Pause holds the open device at the frame it plays, Resume goes on from there; each does
// nothing (false) when no device is open or it is not in the mode it leaves.
bool pauseDevice();
bool resumeDevice();

// The open piece's length in milliseconds; 0 when no device is open.
std::uint64_t pieceLengthMillis();

// Lets the engine wake the UI thread whenever a device's mode changes. Called once at start.
void connectEngineWakeUp();
