// Writes one setting when told to on stdin (a line), the way the exit sequence writes, then ends:
// lets a test replace or move the executable while it runs.
#include "settings/ini.h"

#include <iostream>
#include <string>

int main()
{
    std::cout << 'R' << std::flush;
    std::string value;
    std::getline(std::cin, value);
    std::cout << WriteIni("Main", "LastFiles", value) << std::flush;
    return 0;
}
