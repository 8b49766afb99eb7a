#pragma once
// Whether the sound servers' own streams are tried before SDL.
namespace mci {

// False when SDL_AUDIODRIVER names a driver other than a server's (the tests' dummy one, say):
// the sound then stays where it names.
bool soundServerWanted();

} // namespace mci
