#include "platform/mci/midi_source.h"

#include "platform/mci/file_bytes.h"
#include "platform/mci/shared_synth.h"
#include "platform/mci/smf.h"

#include <algorithm>
#include <cmath>

namespace mci {
namespace {

    // FluidSynth renders and runs its player in blocks of this many frames. A pass that starts
    // on a block boundary keeps every pass's events on the same frames.
    constexpr std::size_t synthBlock = 64;
    constexpr int midiChannels = 16;

    std::uint64_t passFrames(double seconds)
    {
        const auto blocks = std::llround(seconds * synthSampleRate / synthBlock);
        return static_cast<std::uint64_t>(std::max<long long>(1, blocks)) * synthBlock;
    }

} // namespace

MCIERROR MidiSource::load(const std::string& path, std::unique_ptr<Source>& source)
{
    std::vector<std::uint8_t> bytes;
    if (const auto error = readWholeFile(path, bytes))
        return error;
    const auto smf = unwrapRmid(bytes);
    if (!smf)
        return MCIERR_INVALID_FILE;
    const auto timing = checkSmf(*smf);
    if (!timing)
        return MCIERR_INVALID_FILE;
    auto* synth = sharedSynth();
    if (synth == nullptr)
        return MCIERR_CANNOT_LOAD_DRIVER;
    source.reset(new MidiSource(
        synth, std::vector<std::uint8_t>(smf->begin(), smf->end()), passFrames(timing->seconds)));
    return 0;
}

MidiSource::MidiSource(fluid_synth_t* synth, std::vector<std::uint8_t> smf, std::uint64_t frames)
    : synth_(synth)
    , smf_(std::move(smf))
    , frames_(frames)
{
}

MidiSource::~MidiSource()
{
    cutSound();
    delete_fluid_player(current_);
    delete_fluid_player(next_);
}

int MidiSource::sampleRate() const { return synthSampleRate; }

std::size_t MidiSource::frameGranularity() const { return synthBlock; }

fluid_player_t* MidiSource::preparedPlayer()
{
    fluid_player_t* player = new_fluid_player(synth_);
    if (player != nullptr && fluid_player_add_mem(player, smf_.data(), smf_.size()) != FLUID_OK) {
        delete_fluid_player(player);
        return nullptr;
    }
    return player;
}

void MidiSource::restart(std::uint64_t, bool afterEnd)
{
    if (afterEnd)
        releaseNotes();
    else
        cutSound();
    delete_fluid_player(current_);
    // A fresh player per pass: fluid_player_play resets its time base, which a seek does not,
    // so a loop outlives the synth's 32-bit sample counter. The next one is made ahead.
    current_ = next_ != nullptr ? next_ : preparedPlayer();
    next_ = preparedPlayer();
    if (current_ != nullptr)
        fluid_player_play(current_);
}

void MidiSource::render(float* frames, std::size_t count) { renderSharedSynth(frames, count); }

void MidiSource::silence()
{
    cutSound();
    delete_fluid_player(current_);
    current_ = nullptr;
}

void MidiSource::releaseNotes()
{
    // As a sequencer does at the end: every key and pedal up, releases left to ring out.
    for (int channel = 0; channel < midiChannels; ++channel) {
        fluid_synth_cc(synth_, channel, 64, 0);
        fluid_synth_cc(synth_, channel, 66, 0);
    }
    fluid_synth_all_notes_off(synth_, -1);
}

void MidiSource::cutSound()
{
    // all_sounds_off ends the voices; system_reset then resets the channels and the effects, but
    // FluidSynth's reverb keeps a faint tail through its reset. Render it away, out of hearing
    // (below half a 16-bit step), so it cannot come back with the next piece.
    fluid_synth_all_sounds_off(synth_, -1);
    float block[2 * synthBlock];
    render(block, synthBlock);
    fluid_synth_system_reset(synth_);
    constexpr float inaudible = 1.0f / 65536;
    constexpr int maxBlocks = 4 * synthSampleRate / static_cast<int>(synthBlock);
    int quietBlocks = 0;
    for (int i = 0; i < maxBlocks && quietBlocks < 16; ++i) {
        render(block, synthBlock);
        float peak = 0;
        for (float sample : block)
            peak = std::max(peak, std::fabs(sample));
        quietBlocks = peak < inaudible ? quietBlocks + 1 : 0;
    }
}

} // namespace mci
