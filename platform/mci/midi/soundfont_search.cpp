/*
 * Builds the list of SoundFont paths to try, in order: the one named in the user's config file, if
 * any, then fixed system paths. The config is read afresh at each call. No path is checked for
 * existence here, and a config file that cannot be opened simply adds nothing.
 */
#include "platform/mci/midi/soundfont_search.h"

#include <fstream>
#include <string_view>

namespace mci {
namespace {

    constexpr const char* systemFonts[] = {
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/soundfonts/default.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
    };

    std::string_view trimmed(std::string_view text)
    {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            return {};
        const auto last = text.find_last_not_of(" \t\r");
        return text.substr(first, last - first + 1);
    }

    std::string configuredFont(const std::string& configFile)
    {
        std::ifstream in(configFile);
        std::string line;
        while (std::getline(in, line)) {
            const auto text = trimmed(line);
            if (text.empty() || text.front() == '#' || text.front() == ';')
                continue;
            const auto equals = text.find('=');
            // Splits at the first '=', so a path may hold more of them: " soundfont = /a=b.sf2"
            // gives "/a=b.sf2". The first matching line decides, even when its value is empty.
            if (equals != std::string_view::npos && trimmed(text.substr(0, equals)) == "soundfont")
                return std::string(trimmed(text.substr(equals + 1)));
        }
        return {};
    }

} // namespace

std::vector<std::string> soundFontCandidates(const char* xdgConfigHome, const char* home)
{
    std::vector<std::string> candidates;
    std::string configHome;
    // A relative XDG_CONFIG_HOME counts as unset, and HOME is used instead.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        configHome = xdgConfigHome;
    else if (home != nullptr && home[0] != '\0')
        configHome = std::string(home) + "/.config";
    if (!configHome.empty()) {
        auto font = configuredFont(configHome + "/pokotamu-lite/mci.conf");
        if (!font.empty())
            candidates.push_back(std::move(font));
    }
    candidates.insert(candidates.end(), std::begin(systemFonts), std::end(systemFonts));
    return candidates;
}

} // namespace mci
