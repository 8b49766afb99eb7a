#pragma once
// What a reader makes of a file at open. The command layer answers it with its MCI number.
namespace mci {

enum class OpenResult {
    Opened,
    NotFound, // no such file
    Invalid, // not readable, not a regular file, too large, or not a piece this reader plays
    NoSoundFont, // a MIDI piece, but no SoundFont to play it with
};

} // namespace mci
