#pragma once
// A Standard MIDI File played by a fresh fluid_player per pass on the shared synth.
#include "platform/mci/mci.h"
#include "platform/mci/source.h"

#include <fluidsynth.h>
#include <memory>
#include <string>
#include <vector>

namespace mci {

class MidiSource final : public Source {
public:
    // 0 and a source, or 275 / 296 / 266 (no SoundFont).
    static MCIERROR load(const std::string& path, std::unique_ptr<Source>& source);
    ~MidiSource() override;

    int sampleRate() const override;
    int channels() const override { return 2; }
    std::uint64_t lengthFrames() const override { return frames_; }
    std::size_t frameGranularity() const override;
    std::uint64_t startFrameFor(std::uint64_t) const override { return 0; }
    void restart(std::uint64_t frame, bool afterEnd) override;
    void render(float* frames, std::size_t count) override;
    void silence() override;

private:
    MidiSource(fluid_synth_t* synth, std::vector<std::uint8_t> smf, std::uint64_t frames);
    fluid_player_t* preparedPlayer();
    void releaseNotes();
    void cutSound();

    fluid_synth_t* synth_;
    std::vector<std::uint8_t> smf_;
    std::uint64_t frames_;
    fluid_player_t* current_ = nullptr;
    fluid_player_t* next_ = nullptr;
};

} // namespace mci
