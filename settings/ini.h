#pragma once
// One value in, one value out of the program's settings file: the executable's folder, its file
// name and ".INI" while that folder is writable; otherwise (an installed copy) the user's own
// ${XDG_CONFIG_HOME:-~/.config}/pokotamu-lite/pokotamu-lite.INI. Nothing is cached; every call
// finds the file anew, opens and closes it.
#include <string>

// The value, or the empty text when the file, the section or the key is missing.
std::string ReadIni(const std::string& section, const std::string& key);

// "1" when the value was stored, "0" when not (callers may ignore it).
std::string WriteIni(const std::string& section, const std::string& key, const std::string& value);

// Where the settings file is right now, in the system code page.
std::string settingsFilePath();
