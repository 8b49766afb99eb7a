// Start-up and exit as the program makes them: reads LastFiles in a session of its own and says
// "R", the value and a line break on stdout; then, told to on stdin (a line), writes that line as
// LastFiles the way the exit sequence writes, and ends. Lets a test replace or move the
// executable while it runs.
#include "settings/ini.h"

#include <iostream>
#include <string>

int main()
{
    std::string read;
    {
        SettingsSession settings;
        read = ReadIni("Main", "LastFiles");
    }
    std::cout << 'R' << read << '\n' << std::flush;
    std::string value;
    std::getline(std::cin, value);
    std::string result;
    {
        SettingsSession settings;
        result = WriteIni("Main", "LastFiles", value);
    }
    std::cout << result << std::flush;
    return 0;
}
