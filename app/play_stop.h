#pragma once
// Play and stop commands with the file-kind check in front of them.

#include "playback/player.h"

// PlayOrStop's action.
namespace play_action {
inline constexpr int play = 0; // returns once playback has ended
inline constexpr int stop = 1;
} // namespace play_action

// file_kind::none when nothing is playable (the user has then been told why).
FileKind CheckFileKind();

// file_kind::none (-1) when the kind check refused, else 1.
int PlayOrStop(int& action);
