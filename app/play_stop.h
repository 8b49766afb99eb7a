#pragma once
// Play and stop commands with the file-kind check in front of them.

// 0 = MIDI, 1 = WAVE, -1 = nothing playable (the user has then been told why).
int CheckFileKind();

// action: 0 plays (returns once playback has ended), 1 stops. -1 when the kind check refused, else 1.
int PlayOrStop(int& action);
