#pragma once
// Reads a Standard MIDI File into the messages the sequencer plays: every track merged in time
// order and timed in frames through the tempo map. Real files are read the way common players
// read them: running status across meta and SysEx events, a track cut short, unknown chunks.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mci {

// 16 bytes: a dense file's list is the largest thing the engine holds for it.
struct MidiMessage {
    std::uint64_t frame = 0;
    std::uint8_t status = 0; // a channel message's status byte, or 0xF0 for SysEx
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t sysexAt = 0; // SysEx: where it is in MidiPiece::sysex (see sysexBytes)
};
static_assert(sizeof(MidiMessage) <= 16);

struct MidiPiece {
    std::vector<MidiMessage> messages;
    std::vector<std::uint8_t> sysex;
    std::uint64_t lengthFrames = 0; // the frame of the latest End of Track
};

// Nullopt for bytes that are no SMF, format 2, a zero division, a corrupt event (an undefined
// status byte, a data byte with its top bit set, data with no status before it), or a piece of
// no length; `refusal`, when given, then names the rule.
std::optional<MidiPiece> readSmf(
    std::span<const std::uint8_t> file, int sampleRate, const char** refusal = nullptr);

// SysEx messages are kept in one buffer, each as a 4-byte length and its bytes (without F0 and
// F7); a message is named by where its length starts. Appends one and returns where it is.
std::uint32_t appendSysex(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes);
// The bytes of the message at `at`; empty where the buffer holds no whole one there.
std::span<const std::uint8_t> sysexBytes(std::span<const std::uint8_t> buffer, std::uint32_t at);

// A RIFF RMID file gives its "data" chunk; any other file is returned as it is; a broken RIFF
// wrapper gives nullopt.
std::optional<std::span<const std::uint8_t>> unwrapRmid(std::span<const std::uint8_t> file);

} // namespace mci
