/*
 * Prefers sound servers when SDL_AUDIODRIVER is unset, empty or contains "pulse" or "pipewire" in
 * lower case, so "pulseaudio" counts too.
 */
#include "platform/mci/output/server_choice.h"

#include <cstdlib>
#include <string_view>

namespace mci {

bool soundServerWanted()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || *driver == '\0')
        return true;
    const std::string_view named(driver);
    return named.find("pulse") != std::string_view::npos || named.find("pipewire") != std::string_view::npos;
}

} // namespace mci
