#include "platform/mci/wave/wave_source.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/core/file_bytes.h"
#include "platform/mci/core/riff.h"

#include <algorithm>
#include <cmath>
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
        return file.size() >= 12
            && (std::memcmp(file.data(), "RIFF", 4) == 0 || std::memcmp(file.data(), "RIFX", 4) == 0)
            && std::memcmp(file.data() + 8, "WAVE", 4) == 0;
    }

    // The sample count of a WAVE file's "fact" chunk. libsndfile counts ADPCM frames up to the
    // end of the last (padded) block; the fact chunk says where the real audio ends.
    std::optional<std::uint32_t> factFrames(std::span<const std::uint8_t> file)
    {
        const auto fact = findRiffChunk(file, "WAVE", "fact");
        if (!fact || fact->size() < 4)
            return std::nullopt;
        return littleEndian32(fact->data());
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
        if (target < 0 || target > size)
            return -1;
        file->position = target;
        return target;
    }

    sf_count_t memoryRead(void* out, sf_count_t count, void* user)
    {
        auto* file = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file->bytes.size());
        const auto take = std::clamp<sf_count_t>(size - file->position, 0, count);
        if (take > 0)
            std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(take));
        file->position += take;
        return take;
    }

    sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

    sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

} // namespace

WaveSource::WaveSource(std::vector<float> samples, int sampleRate, int channels)
    : samples_(std::move(samples))
    , sampleRate_(sampleRate)
    , channels_(channels)
    , frames_(samples_.size() / static_cast<std::size_t>(channels))
{
}

OpenResult WaveSource::load(const std::string& path, std::unique_ptr<Source>& source)
{
    std::vector<std::uint8_t> bytes;
    if (const auto read = readWholeFile(path, bytes); read != OpenResult::Opened)
        return read;
    if (!hasWaveMagic(bytes)) {
        diagnostics::refused(path, "no RIFF or RIFX WAVE header");
        return OpenResult::Invalid;
    }

    MemoryFile memory { bytes, 0 };
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (file == nullptr) {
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
    std::vector<float> samples;
    sf_count_t frames = 0;
    if (rule.empty() && info.frames > 0) {
        samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        frames = sf_readf_float(file, samples.data(), info.frames);
    }
    sf_close(file);
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_IMA_ADPCM || subtype == SF_FORMAT_MS_ADPCM) {
        if (const auto fact = factFrames(bytes))
            frames = std::min<sf_count_t>(frames, *fact);
    }
    if (frames <= 0) {
        diagnostics::refused(path, rule.empty() ? "no audio frames" : rule);
        return OpenResult::Invalid;
    }
    samples.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(info.channels));
    // A float file may hold anything: what the device gets is finite and within full scale.
    for (float& sample : samples)
        sample = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
    source.reset(new WaveSource(std::move(samples), info.samplerate, info.channels));
    return OpenResult::Opened;
}

void WaveSource::render(float* frames, std::size_t count)
{
    const auto at = static_cast<std::size_t>(position_) * static_cast<std::size_t>(channels_);
    std::copy_n(samples_.data() + at, count * static_cast<std::size_t>(channels_), frames);
    position_ += count;
}

} // namespace mci
