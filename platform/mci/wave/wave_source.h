#pragma once
// A WAVE file as a device plays it: decoded from the open file as it renders (wave_stream.h).
#include "platform/mci/core/open_result.h"
#include "platform/mci/core/source.h"
#include "platform/mci/wave/wave_stream.h"

#include <memory>
#include <string>

namespace mci {

class WaveSource final : public Source {
public:
    // Opened and a source, or why not. A reopen of the file opened last, unchanged since, reads
    // nothing.
    static OpenResult load(const std::string& path, std::unique_ptr<Source>& source);

    int sampleRate() const override { return stream_->sampleRate(); }
    int channels() const override { return stream_->channels(); }
    std::uint64_t lengthFrames() const override { return stream_->lengthFrames(); }
    void restart(std::uint64_t frame, bool) override { position_ = frame; }
    void render(float* frames, std::size_t count) override;
    void silence() override { }

private:
    explicit WaveSource(std::shared_ptr<WaveStream> stream);

    std::shared_ptr<WaveStream> stream_;
    std::uint64_t position_ = 0;
};

} // namespace mci
