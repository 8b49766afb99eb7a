#include "platform/mci/midi/midi_source.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/core/file_bytes.h"
#include "platform/mci/smf/smf.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace mci {
namespace {

    // As FluidSynth falls back when a program change names a preset the font lacks.
    MidiSource::Preset resolve(fluid_sfont_t* font, const PresetRequest& request)
    {
        const auto has = [font](int bank, int program) {
            return font != nullptr && fluid_sfont_get_preset(font, bank, program) != nullptr;
        };
        if (has(request.bank, request.program))
            return { request.bank, request.program, true };
        if (request.drum)
            return has(drumBank, 0) ? MidiSource::Preset { drumBank, 0, true } : MidiSource::Preset {};
        if (has(0, request.program))
            return { 0, request.program, true };
        return has(0, 0) ? MidiSource::Preset { 0, 0, true } : MidiSource::Preset {};
    }

} // namespace

OpenResult MidiSource::load(const std::string& path, std::unique_ptr<Source>& source)
{
    // The piece opened last, calling thread only: Play stops, closes and opens the same file
    // again, and that reopen takes it back instead of reading and compiling it anew.
    struct LastOpened {
        std::string path;
        std::optional<FileStamp> stamp;
        std::shared_ptr<const Piece> piece;
    };
    static LastOpened last;
    if (last.piece && last.path == path && last.stamp && currentStamp(path) == last.stamp) {
        source.reset(new MidiSource(sharedSynth(), last.piece));
        return OpenResult::Opened;
    }
    last = {};

    // Far beyond real pieces (they are kilobytes); the event list takes several times the file.
    constexpr std::uint64_t maxMidiFileBytes = 64 << 20;
    std::vector<std::uint8_t> bytes;
    std::optional<FileStamp> stamp;
    if (const auto read = readWholeFile(path, bytes, maxMidiFileBytes, &stamp); read != OpenResult::Opened)
        return read;
    const auto smf = unwrapRmid(bytes);
    if (!smf) {
        diagnostics::refused(path, "a RIFF file with no whole RMID data chunk");
        return OpenResult::Invalid;
    }
    const char* refusal = nullptr;
    auto read = readSmf(*smf, synthSampleRate, &refusal);
    if (!read) {
        diagnostics::refused(path, refusal);
        return OpenResult::Invalid;
    }
    bytes = {};
    auto* synth = sharedSynth();
    if (synth == nullptr)
        return OpenResult::NoSoundFont;
    auto piece = std::make_shared<Piece>();
    piece->sequence = compileSequence(std::move(*read));

    // A piece can sound at most a channel's preset on each channel at a time: that many stay
    // loaded, however many it names.
    constexpr std::size_t maxKept = midiChannels;
    auto* font = fluid_synth_get_sfont_by_id(synth, sharedSoundFontId());
    for (const auto& request : piece->sequence.requests) {
        const auto preset = resolve(font, request);
        piece->presets.push_back(preset);
        const std::pair kept { preset.bank, preset.program };
        if (preset.found && piece->kept.size() < maxKept
            && std::find(piece->kept.begin(), piece->kept.end(), kept) == piece->kept.end())
            piece->kept.push_back(kept);
    }
    last = { path, stamp, piece };
    source.reset(new MidiSource(synth, std::move(piece)));
    return OpenResult::Opened;
}

MidiSource::MidiSource(fluid_synth_t* synth, std::shared_ptr<const Piece> piece)
    : synth_(synth)
    , fontId_(sharedSoundFontId())
    , piece_(std::move(piece))
{
}

void MidiSource::restart(std::uint64_t, bool afterEnd)
{
    if (!instrumentsIn_) {
        // Here, before the first frame and never on the calling thread: loading samples takes
        // long. What the last piece kept and this one does not is released, once no channel
        // holds it.
        for (int channel = 0; channel < midiChannels; ++channel)
            fluid_synth_unset_program(synth_, channel);
        keepPresetsLoaded(piece_->kept);
        instrumentsIn_ = true;
    }
    const auto& events = piece_->sequence.events;
    if (afterEnd) {
        // What the piece does on its very last frame still happens.
        for (; next_ < events.size(); ++next_)
            dispatch(events[next_]);
        // The synth has rendered the rest of its block already, on from the old pass. The new
        // pass starts on a block boundary, so every pass meets the synth's blocks alike; those
        // frames are faded out over its first frames instead of being cut.
        seamFrames_ = framesToSynthBlock();
        renderSharedSynth(seamTail_, seamFrames_);
        releaseNotes();
    } else {
        quietSharedSynth();
        seamFrames_ = 0;
    }
    powerOn();
    next_ = 0;
    position_ = 0;
}

void MidiSource::render(float* frames, std::size_t count)
{
    const auto& events = piece_->sequence.events;
    while (count > 0) {
        for (; next_ < events.size() && events[next_].frame <= position_; ++next_)
            dispatch(events[next_]);
        auto run = count;
        if (next_ < events.size())
            run = static_cast<std::size_t>(std::min<std::uint64_t>(run, events[next_].frame - position_));
        renderSharedSynth(frames, run);
        for (auto frame = position_; frame < seamFrames_ && frame < position_ + run; ++frame) {
            const float gain = static_cast<float>(frame + 1) / static_cast<float>(seamFrames_ + 1);
            for (std::size_t c = 0; c < 2; ++c) {
                float& sample = frames[2 * (frame - position_) + c];
                sample = gain * sample + (1 - gain) * seamTail_[2 * frame + c];
            }
        }
        position_ += run;
        frames += 2 * run;
        count -= run;
    }
}

void MidiSource::silence() { quietSharedSynth(); }

void MidiSource::dispatch(const SequenceEvent& event)
{
    const int channel = event.channel;
    switch (event.action) {
    case SequenceAction::Channel:
        switch (event.value) {
        case 0x80:
            fluid_synth_noteoff(synth_, channel, event.data1);
            break;
        case 0x90:
            if (event.data2 == 0)
                fluid_synth_noteoff(synth_, channel, event.data1);
            else
                fluid_synth_noteon(synth_, channel, event.data1, event.data2);
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth_, channel, event.data1, event.data2);
            break;
        case 0xB0:
            fluid_synth_cc(synth_, channel, event.data1, event.data2);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth_, channel, event.data1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth_, channel, event.data2 << 7 | event.data1);
            break;
        default:
            break;
        }
        break;
    case SequenceAction::Select:
        select(channel, static_cast<int>(event.value));
        break;
    case SequenceAction::Unselect:
        fluid_synth_unset_program(synth_, channel);
        break;
    case SequenceAction::DrumPart:
        fluid_synth_set_channel_type(synth_, channel, event.data1 ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        break;
    case SequenceAction::Reset:
        // A GM, GS or XG reset in the piece: its notes are released rather than cut, so a
        // piece that starts with one does not cut the previous pass's tails at every loop.
        releaseNotes();
        resetChannels();
        break;
    case SequenceAction::SysEx: {
        const auto bytes = sysexBytes(piece_->sequence.sysex, event.value);
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
            nullptr, nullptr, nullptr, 0);
        break;
    }
    }
}

void MidiSource::select(int channel, int request)
{
    const auto& preset = piece_->presets[static_cast<std::size_t>(request)];
    if (preset.found)
        fluid_synth_program_select(synth_, channel, fontId_, preset.bank, preset.program);
    else
        fluid_synth_unset_program(synth_, channel);
}

void MidiSource::releaseNotes()
{
    // As at the end of a performance: every key and pedal up, releases left to ring out.
    for (int channel = 0; channel < midiChannels; ++channel) {
        fluid_synth_cc(synth_, channel, 64, 0);
        fluid_synth_cc(synth_, channel, 66, 0);
    }
    fluid_synth_all_notes_off(synth_, -1);
}

void MidiSource::resetChannels()
{
    // Reset All Controllers leaves volume, pan, balance, the effect sends and the sound
    // controllers alone; power-on sets those too.
    struct Controller {
        int number;
        int value;
    };
    static constexpr Controller alsoReset[] = { { 7, 100 }, { 39, 0 }, { 10, 64 }, { 42, 0 }, { 8, 64 },
        { 40, 0 }, { 91, 0 }, { 92, 0 }, { 93, 0 }, { 94, 0 }, { 95, 0 }, { 70, 64 }, { 71, 64 }, { 72, 64 },
        { 73, 64 }, { 74, 64 }, { 75, 64 }, { 76, 64 }, { 77, 64 }, { 78, 64 }, { 79, 64 } };
    for (int channel = 0; channel < midiChannels; ++channel) {
        fluid_synth_set_channel_type(
            synth_, channel, channel == drumChannel ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        fluid_synth_cc(synth_, channel, 121, 0);
        for (const auto& controller : alsoReset)
            fluid_synth_cc(synth_, channel, controller.number, controller.value);
        fluid_synth_pitch_bend(synth_, channel, 8192);
        fluid_synth_channel_pressure(synth_, channel, 0);
        fluid_synth_pitch_wheel_sens(synth_, channel, 2);
        fluid_synth_deactivate_tuning(synth_, channel, 0);
    }
}

void MidiSource::powerOn()
{
    resetChannels();
    for (int channel = 0; channel < midiChannels; ++channel) {
        const int request = piece_->sequence.initialPresets[static_cast<std::size_t>(channel)];
        if (request >= 0)
            select(channel, request);
        else
            fluid_synth_unset_program(synth_, channel);
    }
}

} // namespace mci
