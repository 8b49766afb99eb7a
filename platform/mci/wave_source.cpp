/*
 * Decodes a whole WAVE file to float samples at load, so that rendering is only a copy out of an
 * array. load() reads the file's bytes, checks their header and hands them to libsndfile through
 * the memory callbacks, which share one MemoryFile for the bytes and the read position. The
 * decoded samples then move into the source, and render() walks through them by position_.
 */
#include "platform/mci/wave_source.h"

#include "platform/mci/file_bytes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sndfile.h>
#include <span>

namespace mci {
namespace {

    constexpr int maxChannels = 8; // what the audio output can take
    // Below 1 kHz the audio output's smallest block lasts seconds; above 384 kHz no real WAVE
    // goes, and the lookahead is sized from the rate.
    constexpr int minSampleRate = 1000;
    constexpr int maxSampleRate = 384000;

    // libsndfile reads many formats; only a RIFF (or big-endian RIFX) WAVE file may reach it.
    bool hasWaveMagic(std::span<const std::uint8_t> file)
    {
        // The size test comes first, so the compares stay inside the data.
        return file.size() >= 12
            && (std::memcmp(file.data(), "RIFF", 4) == 0 || std::memcmp(file.data(), "RIFX", 4) == 0)
            && std::memcmp(file.data() + 8, "WAVE", 4) == 0;
    }

    std::uint32_t littleEndian32(const std::uint8_t* p)
    {
        // The top byte is widened before its shift, as 0x80 or more shifted by 24 would not fit a
        // signed int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    // The sample count of a WAVE file's "fact" chunk. libsndfile counts ADPCM frames up to the
    // end of the last (padded) block; the fact chunk says where the real audio ends.
    std::optional<std::uint32_t> factFrames(std::span<const std::uint8_t> file)
    {
        // RIFX stores its lengths big-endian, so it gets no answer here and the caller keeps the
        // decoder's count.
        if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0
            || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
            return std::nullopt;
        std::size_t pos = 12;
        // Subtracting from the size, rather than adding to pos, keeps the test free of
        // wrap-around.
        while (file.size() >= 8 && pos <= file.size() - 8) {
            const auto length = littleEndian32(file.data() + pos + 4);
            if (std::memcmp(file.data() + pos, "fact", 4) == 0 && length >= 4 && file.size() - pos - 8 >= 4)
                return littleEndian32(file.data() + pos + 8);
            if (length > file.size() - pos - 8)
                return std::nullopt;
            // Chunks are padded to an even length: one of 5 bytes moves pos on by 8 + 5 + 1 = 14.
            pos += 8 + std::size_t { length } + (length & 1);
        }
        return std::nullopt;
    }

    struct MemoryFile {
        std::span<const std::uint8_t> bytes;
        sf_count_t position = 0;
    };

    sf_count_t memoryLength(void* user)
    {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
    }

    sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
    {
        auto* file = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file->bytes.size());
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target += file->position;
        else if (whence == SEEK_END)
            target += size;
        // The position just past the last byte is allowed; a refused seek leaves the old position
        // in place.
        if (target < 0 || target > size)
            return -1;
        file->position = target;
        return target;
    }

    sf_count_t memoryRead(void* out, sf_count_t count, void* user)
    {
        auto* file = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file->bytes.size());
        // With 100 bytes left and 4096 asked for, this takes 100; at the end it takes 0, which
        // tells libsndfile the data is over.
        const auto take = std::clamp<sf_count_t>(size - file->position, 0, count);
        if (take > 0)
            std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(take));
        file->position += take;
        return take;
    }

    sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

    sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

} // namespace

// frames_ is computed from the member samples_, since the parameter has been moved from, so
// samples_ must be declared before it. channels must not be zero.
WaveSource::WaveSource(std::vector<float> samples, int sampleRate, int channels)
    : samples_(std::move(samples))
    , sampleRate_(sampleRate)
    , channels_(channels)
    , frames_(samples_.size() / static_cast<std::size_t>(channels))
{
}

MCIERROR WaveSource::load(const std::string& path, std::unique_ptr<Source>& source)
{
    std::vector<std::uint8_t> bytes;
    if (const auto error = readWholeFile(path, bytes))
        return error;
    if (!hasWaveMagic(bytes))
        return MCIERR_INVALID_FILE;

    // The callbacks read through this object into bytes, so both must outlive the decoder, up to
    // sf_close.
    MemoryFile memory { bytes, 0 };
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (file == nullptr)
        return MCIERR_INVALID_FILE;
    const bool usable = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
        || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    std::vector<float> samples;
    sf_count_t frames = 0;
    // The limits are checked before the buffer is sized from them. A file that fails them leaves
    // frames at 0 and is refused below, after the decoder is closed.
    if (usable && info.channels >= 1 && info.channels <= maxChannels && info.samplerate >= minSampleRate
        && info.samplerate <= maxSampleRate && info.frames > 0) {
        samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        frames = sf_readf_float(file, samples.data(), info.frames);
    }
    sf_close(file);
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_IMA_ADPCM || subtype == SF_FORMAT_MS_ADPCM) {
        // The fact count can only shorten the audio: 1017 decoded frames with a fact of 1000 give
        // 1000, while a fact of 2000 changes nothing.
        if (const auto fact = factFrames(bytes))
            frames = std::min<sf_count_t>(frames, *fact);
    }
    if (frames <= 0)
        return MCIERR_INVALID_FILE;
    // Drops the block padding and whatever the decoder did not fill, because the constructor takes
    // the length from the vector's size.
    samples.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(info.channels));
    source.reset(new WaveSource(std::move(samples), info.samplerate, info.channels));
    return 0;
}

void WaveSource::render(float* frames, std::size_t count)
{
    // position_ counts frames while the array holds interleaved samples: frame 100 in stereo
    // starts at index 200. Nothing is clamped here, so the caller must keep position_ + count
    // within the decoded length.
    const auto at = static_cast<std::size_t>(position_) * static_cast<std::size_t>(channels_);
    std::copy_n(samples_.data() + at, count * static_cast<std::size_t>(channels_), frames);
    position_ += count;
}

} // namespace mci
