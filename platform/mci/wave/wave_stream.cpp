#include "platform/mci/wave/wave_stream.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/core/file_bytes.h"
#include "platform/mci/core/riff.h"
#include "platform/mci/wave/wave_seams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <span>
#include <unistd.h>

namespace mci {
namespace {

    constexpr int maxChannels = 8; // what the audio output can take
    // Below 1 kHz the audio output's smallest block lasts seconds; above 384 kHz no real WAVE
    // goes, and the lookahead is sized from the rate.
    constexpr int minSampleRate = 1000;
    constexpr int maxSampleRate = 384000;
    // What one read of the file takes: few reads a second, little memory.
    constexpr std::size_t readBlockBytes = 64 * 1024;
    // Chunks walked looking for the fact chunk; real files have a handful.
    constexpr int maxChunksWalked = 1024;

    std::atomic<std::uint64_t> bytesRead { 0 };

    // The head covers the lookahead and the largest output block after a seam, so the next pass
    // starts from memory.
    std::uint64_t headFramesFor(int sampleRate) { return static_cast<std::uint64_t>(sampleRate) / 5 + 8192; }

    void keepInRange(float* samples, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const float sample = samples[i];
            samples[i] = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        }
    }

} // namespace

// The open file, read in blocks through one buffer; libsndfile sees it through these calls.
struct WaveStream::Reader {
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t position = 0;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(readBlockBytes);
    sf_count_t blockAt = 0;
    std::size_t blockBytes = 0;

    ~Reader()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Up to `count` bytes at `offset`; fewer where the file ends.
    std::size_t readAt(sf_count_t offset, std::uint8_t* out, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count && offset + static_cast<sf_count_t>(done) < size) {
            const auto at = offset + static_cast<sf_count_t>(done);
            if (at < blockAt || at >= blockAt + static_cast<sf_count_t>(blockBytes)) {
                if (!fill(at))
                    break;
            }
            const auto from = static_cast<std::size_t>(at - blockAt);
            const auto take = std::min(count - done, blockBytes - from);
            std::memcpy(out + done, block.data() + from, take);
            done += take;
        }
        return done;
    }

    bool fill(sf_count_t at)
    {
        while (true) {
            const auto got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                blockBytes = 0;
                return false;
            }
            bytesRead.fetch_add(static_cast<std::uint64_t>(got));
            blockAt = at;
            blockBytes = static_cast<std::size_t>(got);
            return true;
        }
    }

    static Reader& of(void* user) { return *static_cast<Reader*>(user); }
    static sf_count_t length(void* user) { return of(user).size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto& self = of(user);
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target += self.position;
        else if (whence == SEEK_END)
            target += self.size;
        if (target < 0 || target > self.size)
            return -1;
        self.position = target;
        return target;
    }
    static sf_count_t read(void* out, sf_count_t count, void* user)
    {
        auto& self = of(user);
        if (count <= 0)
            return 0;
        const auto got
            = self.readAt(self.position, static_cast<std::uint8_t*>(out), static_cast<std::size_t>(count));
        self.position += static_cast<sf_count_t>(got);
        return static_cast<sf_count_t>(got);
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }

    // The sample count of a RIFF WAVE file's "fact" chunk.
    std::optional<std::uint32_t> factFrames()
    {
        std::uint8_t header[12];
        if (readAt(0, header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0)
            return std::nullopt;
        sf_count_t pos = 12;
        for (int walked = 0; walked < maxChunksWalked && pos + 8 <= size; ++walked) {
            std::uint8_t chunk[12];
            if (readAt(pos, chunk, 8) != 8)
                return std::nullopt;
            const auto length = littleEndian32(chunk + 4);
            if (std::memcmp(chunk, "fact", 4) == 0) {
                if (length < 4 || readAt(pos + 8, chunk + 8, 4) != 4)
                    return std::nullopt;
                return littleEndian32(chunk + 8);
            }
            pos += 8 + static_cast<sf_count_t>(length) + (length & 1);
        }
        return std::nullopt;
    }
};

WaveStream::~WaveStream()
{
    if (file_ != nullptr)
        sf_close(file_);
}

bool WaveStream::openDecoder()
{
    if (file_ != nullptr)
        sf_close(file_);
    reader_->position = 0;
    SF_VIRTUAL_IO io { Reader::length, Reader::seek, Reader::read, Reader::write, Reader::tell };
    SF_INFO info {};
    file_ = sf_open_virtual(&io, SFM_READ, &info, reader_.get());
    decoderAt_ = 0;
    // A file rewritten in place since it was opened may decode to another shape.
    if (file_ != nullptr && (info.channels != channels_ || info.samplerate != sampleRate_)) {
        sf_close(file_);
        file_ = nullptr;
    }
    return file_ != nullptr;
}

OpenResult WaveStream::open(const std::string& path, std::shared_ptr<WaveStream>& stream)
{
    std::shared_ptr<WaveStream> made(new WaveStream);
    made->reader_ = std::make_unique<Reader>();
    auto& reader = *made->reader_;
    struct stat status { };
    if (const auto opened = openRegularFile(path, maxWaveFileBytes, reader.fd, status);
        opened != OpenResult::Opened)
        return opened;
    reader.size = status.st_size;
    made->stamp_ = trustedStamp(status);
    ::posix_fadvise(reader.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // libsndfile reads many formats; only a RIFF (or big-endian RIFX) WAVE file may reach it.
    std::uint8_t magic[12];
    if (reader.readAt(0, magic, 12) != 12
        || (std::memcmp(magic, "RIFF", 4) != 0 && std::memcmp(magic, "RIFX", 4) != 0)
        || std::memcmp(magic + 8, "WAVE", 4) != 0) {
        diagnostics::refused(path, "no RIFF or RIFX WAVE header");
        return OpenResult::Invalid;
    }
    reader.position = 0;
    SF_VIRTUAL_IO io { Reader::length, Reader::seek, Reader::read, Reader::write, Reader::tell };
    SF_INFO info {};
    made->file_ = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (made->file_ == nullptr) {
        diagnostics::refused(path, std::string("libsndfile: ") + sf_strerror(nullptr));
        return OpenResult::Invalid;
    }
    std::string rule;
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV
        && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAVEX)
        rule = "libsndfile reads no WAVE in it";
    else if (info.channels < 1 || info.channels > maxChannels)
        rule = std::to_string(info.channels) + " channels, not 1-" + std::to_string(maxChannels);
    else if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate)
        rule = std::to_string(info.samplerate) + " Hz, not " + std::to_string(minSampleRate) + "-"
            + std::to_string(maxSampleRate);
    else if (info.frames <= 0)
        rule = "no audio frames";
    if (!rule.empty()) {
        diagnostics::refused(path, rule);
        return OpenResult::Invalid;
    }
    made->sampleRate_ = info.samplerate;
    made->channels_ = info.channels;
    made->seekable_ = info.seekable != 0;
    auto frames = static_cast<std::uint64_t>(info.frames);
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    // Block-coded audio is padded to a whole block; the fact chunk says where it really ends.
    if (subtype == SF_FORMAT_IMA_ADPCM || subtype == SF_FORMAT_MS_ADPCM || subtype == SF_FORMAT_GSM610
        || subtype == SF_FORMAT_G721_32 || subtype == SF_FORMAT_G723_24 || subtype == SF_FORMAT_G723_40) {
        if (const auto fact = reader.factFrames())
            frames = std::min<std::uint64_t>(frames, *fact);
    }

    // The head is decoded now: a file whose audio does not decode is refused at once, and every
    // pass starts from memory.
    const auto channels = static_cast<std::size_t>(info.channels);
    const auto wanted = std::min(frames, headFramesFor(info.samplerate));
    made->head_.resize(static_cast<std::size_t>(wanted) * channels);
    const auto got = sf_readf_float(made->file_, made->head_.data(), static_cast<sf_count_t>(wanted));
    if (got <= 0) {
        diagnostics::refused(path, "no audio frames");
        return OpenResult::Invalid;
    }
    // Audio that ends within the head ends the piece there.
    if (static_cast<std::uint64_t>(got) < wanted)
        frames = static_cast<std::uint64_t>(got);
    made->head_.resize(static_cast<std::size_t>(got) * channels);
    made->head_.shrink_to_fit();
    keepInRange(made->head_.data(), made->head_.size());
    made->headFrames_ = static_cast<std::uint64_t>(got);
    made->decoderAt_ = made->headFrames_;
    made->frames_ = frames;
    stream = std::move(made);
    return OpenResult::Opened;
}

bool WaveStream::moveDecoderTo(std::uint64_t frame)
{
    if (file_ != nullptr && decoderAt_ == frame)
        return true;
    if (seekable_) {
        // Exact for every encoding libsndfile can seek in; a seek that fails finds the file cut.
        if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) != static_cast<sf_count_t>(frame))
            return false;
        decoderAt_ = frame;
        return true;
    }
    // Others (GSM 6.10, G.721) decode only onwards from the start: decode up to the frame.
    if ((file_ == nullptr || decoderAt_ > frame) && !openDecoder())
        return false;
    const auto channels = static_cast<std::size_t>(channels_);
    constexpr std::size_t skipFrames = 4096;
    skip_.resize(skipFrames * channels);
    while (decoderAt_ < frame) {
        const auto want = static_cast<sf_count_t>(std::min<std::uint64_t>(skipFrames, frame - decoderAt_));
        const auto got = sf_readf_float(file_, skip_.data(), want);
        if (got <= 0)
            return false;
        decoderAt_ += static_cast<std::uint64_t>(got);
    }
    return true;
}

void WaveStream::read(std::uint64_t frame, float* out, std::size_t count)
{
    const auto channels = static_cast<std::size_t>(channels_);
    if (frame < headFrames_) {
        const auto fromHead = static_cast<std::size_t>(std::min<std::uint64_t>(count, headFrames_ - frame));
        std::copy_n(head_.data() + frame * channels, fromHead * channels, out);
        frame += fromHead;
        out += fromHead * channels;
        count -= fromHead;
    }
    if (count == 0)
        return;
    std::size_t got = 0;
    if (frame < endsAt_ && moveDecoderTo(frame)) {
        got = static_cast<std::size_t>(
            std::max<sf_count_t>(0, sf_readf_float(file_, out, static_cast<sf_count_t>(count))));
        decoderAt_ += got;
    }
    if (got < count)
        endsAt_ = std::min(endsAt_, frame + got);
    keepInRange(out, got * channels);
    std::fill(out + got * channels, out + count * channels, 0.0f);
}

std::uint64_t waveBytesRead() { return bytesRead.load(); }

} // namespace mci
