#pragma once
// Where the sequencer looks for its General MIDI SoundFont.
#include <string>
#include <vector>

namespace mci {

// The user's font first (the `soundfont=` line of <configHome>/pokotamu-lite/mci.conf, where
// configHome is $XDG_CONFIG_HOME or else $HOME/.config), then the system's standard places.
std::vector<std::string> soundFontCandidates(const char* xdgConfigHome, const char* home);

} // namespace mci
