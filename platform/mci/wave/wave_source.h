#pragma once
// A WAVE file decoded whole at open (libsndfile), as float frames.
#include "platform/mci/core/open_result.h"
#include "platform/mci/core/source.h"

#include <memory>
#include <string>
#include <vector>

namespace mci {

class WaveSource final : public Source {
public:
    // Opened and a source, or why not.
    static OpenResult load(const std::string& path, std::unique_ptr<Source>& source);

    int sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }
    std::uint64_t lengthFrames() const override { return frames_; }
    void restart(std::uint64_t frame, bool) override { position_ = frame; }
    void render(float* frames, std::size_t count) override;
    void silence() override { }

private:
    WaveSource(std::vector<float> samples, int sampleRate, int channels);

    std::vector<float> samples_;
    int sampleRate_;
    int channels_;
    std::uint64_t frames_;
    std::uint64_t position_ = 0;
};

} // namespace mci
