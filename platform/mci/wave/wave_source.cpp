#include "platform/mci/wave/wave_source.h"

namespace mci {
namespace {

    // The stream of the WAVE file opened last, calling thread only. Play stops, closes and opens
    // the same file again: that reopen takes the stream back instead of reading and decoding
    // anew. Every render side runs on the one render thread, so a closing device and the next
    // one on the same stream never read at once; each reads from its own position.
    struct LastOpened {
        std::string path;
        std::shared_ptr<WaveStream> stream;
    };

    LastOpened& lastOpened()
    {
        static LastOpened last;
        return last;
    }

    std::shared_ptr<WaveStream> reusable(const std::string& path)
    {
        const auto& last = lastOpened();
        if (!last.stream || last.path != path || !last.stream->stamp())
            return nullptr;
        const auto now = currentStamp(path);
        return now && *now == *last.stream->stamp() ? last.stream : nullptr;
    }

} // namespace

WaveSource::WaveSource(std::shared_ptr<WaveStream> stream)
    : stream_(std::move(stream))
{
}

OpenResult WaveSource::load(const std::string& path, std::unique_ptr<Source>& source)
{
    auto stream = reusable(path);
    if (!stream) {
        // One file kept open at a time: the last one goes first (unless a device still holds it).
        lastOpened() = {};
        if (const auto opened = WaveStream::open(path, stream); opened != OpenResult::Opened)
            return opened;
        lastOpened() = { path, stream };
    }
    source.reset(new WaveSource(std::move(stream)));
    return OpenResult::Opened;
}

void WaveSource::render(float* frames, std::size_t count)
{
    stream_->read(position_, frames, count);
    position_ += count;
}

} // namespace mci
