#pragma once
// A Standard MIDI File played by our own sequencer on the shared synth: the piece's events are
// sent to the synth at their exact frames, block by block, on the render side.
#include "platform/mci/core/open_result.h"
#include "platform/mci/core/source.h"
#include "platform/mci/midi/shared_synth.h"
#include "platform/mci/smf/midi_sequence.h"

#include <fluidsynth.h>
#include <memory>
#include <string>
#include <vector>

namespace mci {

class MidiSource final : public Source {
public:
    // Opened and a source, or why not. Loads the samples of every preset the
    // piece can select before it returns.
    static OpenResult load(const std::string& path, std::unique_ptr<Source>& source);

    int sampleRate() const override { return synthSampleRate; }
    int channels() const override { return 2; }
    std::uint64_t lengthFrames() const override { return sequence_.lengthFrames; }
    std::uint64_t startFrameFor(std::uint64_t) const override { return 0; }
    void restart(std::uint64_t frame, bool afterEnd) override;
    void render(float* frames, std::size_t count) override;
    void silence() override;

    // A request as the SoundFont answers it: the preset the synth would fall back to, if any.
    struct Preset {
        int bank = 0;
        int program = 0;
        bool found = false;
    };

private:
    MidiSource(fluid_synth_t* synth, Sequence sequence, std::vector<Preset> presets);
    void dispatch(const SequenceEvent& event);
    void select(int channel, int request);
    void releaseNotes();
    void resetChannels();
    void powerOn();

    fluid_synth_t* synth_;
    int fontId_;
    Sequence sequence_;
    std::vector<Preset> presets_; // by request
    std::size_t next_ = 0; // the next event to send
    std::uint64_t position_ = 0; // frames rendered of this pass
    // The previous pass's sound the synth had rendered beyond its end, faded out over the first
    // frames of this pass.
    std::size_t seamFrames_ = 0;
    float seamTail_[2 * synthBlock] = {};
};

} // namespace mci
