#include "platform/mci/wave/wave_source.h"

namespace mci {

WaveSource::WaveSource(std::shared_ptr<WaveStream> stream)
    : stream_(std::move(stream))
{
}

OpenResult WaveSource::load(const std::string& path, std::unique_ptr<Source>& source)
{
    std::shared_ptr<WaveStream> stream;
    if (const auto opened = WaveStream::open(path, stream); opened != OpenResult::Opened)
        return opened;
    source.reset(new WaveSource(std::move(stream)));
    return OpenResult::Opened;
}

void WaveSource::render(float* frames, std::size_t count)
{
    stream_->read(position_, frames, count);
    position_ += count;
}

} // namespace mci
