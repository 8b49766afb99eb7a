// The exit sequence's writes as the program makes them: exit_writer <file> <key=value>... writes
// each key into [Main] in order, one profile call per key, then exits.
#include "platform/profile/profile.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string::npos)
            return 2;
        if (WritePrivateProfileStringA(
                "Main", pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), argv[1])
            == 0)
            return 1;
    }
    return 0;
}
