#pragma once
// One value in, one value out of the program's settings file: the executable's folder, its base
// name and ".INI". Nothing is cached; every call opens and closes the file.
#include <string>

// The value, or the empty text when the file, the section or the key is missing.
std::string ReadIni(const std::string& section, const std::string& key);

// "1" when the value was stored, "0" when not (callers may ignore it).
std::string WriteIni(const std::string& section, const std::string& key, const std::string& value);
