// The SMF/RMID reader and the sequence compiled from it: any bytes, no crash, and what is
// accepted is ordered and consistent.
#include "platform/mci/midi/shared_synth.h"
#include "platform/mci/smf/midi_sequence.h"
#include "platform/mci/smf/smf.h"

#include <cstdlib>
#include <span>

namespace {

// Aborts rather than returning an error because libFuzzer records an abort as a finding; unlike
// assert, it also holds in builds with NDEBUG.
void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto smf = mci::unwrapRmid(std::span(data, size));
    if (!smf)
        return 0;
    // The unwrapped file is a view into the input, so both of its ends must lie within the
    // fuzzer's buffer.
    check(smf->data() >= data && smf->data() + smf->size() <= data + size);
    auto piece = mci::readSmf(*smf, mci::synthSampleRate);
    if (!piece)
        return 0;
    check(piece->lengthFrames > 0);
    std::uint64_t last = 0;
    for (const auto& message : piece->messages) {
        // Equal frames are allowed, since several messages may fall together; only a step
        // backwards or past the end fails.
        check(message.frame >= last && message.frame <= piece->lengthFrames);
        last = message.frame;
        if (message.status == 0xF0)
            check(!mci::sysexBytes(piece->sysex, message.sysexAt).empty());
    }
    // The piece is moved from here on, so its messages must be checked before this.
    const auto sequence = mci::compileSequence(std::move(*piece));
    check(sequence.lengthFrames > 0);
    last = 0;
    for (const auto& event : sequence.events) {
        check(event.frame >= last && event.frame <= sequence.lengthFrames);
        check(event.channel < mci::midiChannels);
        last = event.frame;
        if (event.action == mci::SequenceAction::Select)
            check(event.value < sequence.requests.size());
        if (event.action == mci::SequenceAction::SysEx)
            check(!mci::sysexBytes(sequence.sysex, event.value).empty());
    }
    // -1 passes beside real indexes into requests; without the cast to int it would compare as a
    // huge unsigned number and fail.
    for (const int preset : sequence.initialPresets)
        check(preset >= -1 && preset < static_cast<int>(sequence.requests.size()));
    return 0;
}
