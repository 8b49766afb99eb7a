#pragma once
// The codes every window event becomes: a one-letter command and the window it came from.
#include <cstdint>

// DoCommand's source.
namespace command_source {
inline constexpr std::uint8_t mainWindow = 0;
inline constexpr std::uint8_t aboutBox = 1;
} // namespace command_source

// DoCommand's code: the upper-case letter of the key that gives the same command.
namespace command_code {
inline constexpr std::int16_t open = 'O';
inline constexpr std::int16_t play = 'P';
inline constexpr std::int16_t stop = 'S';
inline constexpr std::int16_t about = 'A';
inline constexpr std::int16_t exit = 'X';
} // namespace command_code
