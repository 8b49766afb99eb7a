#pragma once
// One value in, one value out of the program's settings file: the executable's folder, its file
// name and ".INI" while that folder is the user's own, no one else may write to it and the file
// in it is the user's; otherwise (an installed copy, a shared folder) the user's own
// ${XDG_CONFIG_HOME:-~/.config}/pokotamu-lite/pokotamu-lite.INI.
#include <string>

// The value, or the empty text when the file, the section or the key is missing.
std::string ReadIni(const std::string& section, const std::string& key);

// "1" when the value was stored (or, in a session, kept for storing), "0" when not (callers may
// ignore it). A value holding a line break is refused and said so on stderr.
std::string WriteIni(const std::string& section, const std::string& key, const std::string& value);

// Where the settings file is right now, in the system code page; empty when there is none.
std::string settingsFilePath();

// While one lives (one at a time), the settings file is found once, read once (at the first
// ReadIni) and written once (when it ends, with every WriteIni made meanwhile), and what a
// killed write left beside it is removed. Without one, every call finds, opens and closes it.
class SettingsSession {
public:
    SettingsSession();
    ~SettingsSession();
    SettingsSession(const SettingsSession&) = delete;
    SettingsSession& operator=(const SettingsSession&) = delete;

private:
    bool owner_ = false; // false for one made while another lived
};
