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
#include <utility>
#include <vector>

namespace mci {

class MidiSource final : public Source {
public:
    // Opened and a source, or why not. Reads and compiles the file; a reopen of the file opened
    // last, unchanged since, reads nothing. The piece's instruments load on the render side at its
    // first restart, before its first frame.
    static OpenResult load(const std::string& path, std::unique_ptr<Source>& source);

    int sampleRate() const override { return synthSampleRate; }
    int channels() const override { return 2; }
    std::uint64_t lengthFrames() const override { return piece_->sequence.lengthFrames; }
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

    // What a file compiles to, shared by the devices that open it.
    struct Piece {
        Sequence sequence;
        std::vector<Preset> presets; // by request
        // The presets kept loaded while the piece plays: those of its first channels' worth of
        // requests. Others load when a channel selects them.
        std::vector<std::pair<int, int>> kept;
    };

private:
    MidiSource(fluid_synth_t* synth, std::shared_ptr<const Piece> piece);
    void dispatch(const SequenceEvent& event);
    void select(int channel, int request);
    void releaseNotes();
    void resetChannels();
    void powerOn();

    fluid_synth_t* synth_;
    int fontId_;
    std::shared_ptr<const Piece> piece_;
    bool instrumentsIn_ = false; // render side: the kept presets are loaded
    std::size_t next_ = 0; // the next event to send
    std::uint64_t position_ = 0; // frames rendered of this pass
    // The previous pass's sound the synth had rendered beyond its end, faded out over the first
    // frames of this pass.
    std::size_t seamFrames_ = 0;
    float seamTail_[2 * synthBlock] = {};
};

} // namespace mci
