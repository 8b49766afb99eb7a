#pragma once
// A WAVE file open for playing: checked and its first frames decoded at open (libsndfile), the
// rest decoded from the open file in blocks as it plays. Only the head (for the loop seam) and
// one block of the file are held, whatever the file's length or encoding.
#include "platform/mci/core/file_bytes.h"
#include "platform/mci/core/open_result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

namespace mci {

// A RIFF or RIFX file of the largest size its 32-bit length can address.
inline constexpr std::uint64_t maxWaveFileBytes = (std::uint64_t { 1 } << 32) + 8;

class WaveStream {
public:
    // Calling thread: Opened and a stream, or why not. Reads the headers and the head only.
    static OpenResult open(const std::string& path, std::shared_ptr<WaveStream>& stream);
    ~WaveStream();
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::uint64_t lengthFrames() const { return frames_; }
    // The file's version as it was opened, if it can be told from a later one.
    const std::optional<FileStamp>& stamp() const { return stamp_; }

    // Render side only: `count` frames from `frame` on, each sample finite and within [-1, 1];
    // silence where the file no longer gives any (cut short since it was opened).
    void read(std::uint64_t frame, float* out, std::size_t count);

    struct Reader; // the open file, as libsndfile reads it

private:
    WaveStream() = default;
    bool openDecoder();
    bool moveDecoderTo(std::uint64_t frame);

    std::unique_ptr<Reader> reader_;
    SNDFILE* file_ = nullptr;
    bool seekable_ = false;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::uint64_t frames_ = 0;
    std::optional<FileStamp> stamp_;
    std::vector<float> head_; // the first frames, decoded at open
    std::uint64_t headFrames_ = 0;
    std::uint64_t decoderAt_ = 0; // the frame the decoder gives next
    // Where the file gave out since it was opened (cut short, a read error): silence on from
    // there.
    std::uint64_t endsAt_ = UINT64_MAX;
    std::vector<float> skip_; // render side: frames decoded to move on where it cannot seek
};

} // namespace mci
