/*
 * Encodes samples into a complete WAVE image held in memory, together with the floats a correct
 * decoder should return, and reads 16-bit files back into floats for comparison. encodeWave builds
 * the sample bytes and the fmt body in buffers of their own first, because the RIFF and chunk
 * sizes that precede them depend on their lengths. testSignal supplies input that stays within the
 * range the integer encodings can hold. The reader walks the chunks in file order and needs the
 * format before the data.
 */
#include "tests/support/wave_writer.h"

#include "tests/support/byte_order.h"
#include "tests/support/files.h"

#include <cmath>
#include <cstring>

namespace test_support {
namespace {

    void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

    int bitsOf(WaveEncoding encoding)
    {
        switch (encoding) {
        case WaveEncoding::Pcm8:
            return 8;
        case WaveEncoding::Pcm16:
            return 16;
        case WaveEncoding::Pcm24:
            return 24;
        case WaveEncoding::Pcm32:
        case WaveEncoding::Float32:
            return 32;
        case WaveEncoding::Float64:
            return 64;
        }
        // Reached only by a value outside the enumerators.
        return 16;
    }

    bool isFloat(WaveEncoding encoding)
    {
        return encoding == WaveEncoding::Float32 || encoding == WaveEncoding::Float64;
    }

} // namespace

EncodedWave encodeWave(const WaveFormat& format, const std::vector<double>& samples)
{
    const int bits = bitsOf(format.encoding);
    const int bytesPerSample = bits / 8;
    EncodedWave wave;
    std::vector<std::uint8_t> data;
    for (double sample : samples) {
        if (format.encoding == WaveEncoding::Float32) {
            // The float encodings are stored without clamping. The expected value is the narrowed
            // float itself, so a comparison can be exact.
            const auto value = static_cast<float>(sample);
            std::uint32_t word = 0;
            std::memcpy(&word, &value, 4);
            appendLittleEndian(data, word, 4);
            wave.decoded.push_back(value);
        } else if (format.encoding == WaveEncoding::Float64) {
            std::uint64_t word = 0;
            std::memcpy(&word, &sample, 8);
            appendLittleEndian(data, word, 8);
            // The file keeps all 64 bits, but the expectation is narrowed because decoded holds
            // floats.
            wave.decoded.push_back(static_cast<float>(sample));
        } else {
            // Full scale is 2^(bits - 1), 32768 for 16 bits. A sample of 0.5 becomes 16384, while
            // 1.0 would become 32768 and is clamped to 32767, the largest positive value. Adding
            // 0.5 before floor rounds halves upwards.
            const double scale = std::ldexp(1.0, bits - 1);
            const auto quantised = static_cast<std::int64_t>(
                std::fmax(-scale, std::fmin(scale - 1, std::floor(sample * scale + 0.5))));
            // 8-bit WAVE is unsigned, the wider ones signed.
            const auto stored = format.encoding == WaveEncoding::Pcm8 ? quantised + 128 : quantised;
            appendLittleEndian(data, static_cast<std::uint64_t>(stored), bytesPerSample);
            // Expects the quantised value, not the input, so rounding and clamping are already
            // accounted for.
            wave.decoded.push_back(static_cast<float>(static_cast<double>(quantised) / scale));
        }
    }

    std::vector<std::uint8_t> fmt;
    const auto blockAlign = static_cast<std::uint64_t>(format.channels * bytesPerSample);
    appendLittleEndian(fmt, format.extensible ? 0xFFFE : (isFloat(format.encoding) ? 3 : 1), 2);
    appendLittleEndian(fmt, static_cast<std::uint64_t>(format.channels), 2);
    appendLittleEndian(fmt, static_cast<std::uint64_t>(format.sampleRate), 4);
    // Bytes per second: 44100 Hz in 16-bit stereo has 4-byte frames and gives 176400.
    appendLittleEndian(fmt, static_cast<std::uint64_t>(format.sampleRate) * blockAlign, 4);
    appendLittleEndian(fmt, blockAlign, 2);
    appendLittleEndian(fmt, static_cast<std::uint64_t>(bits), 2);
    if (format.extensible) {
        // Counts the extension bytes after this field: 2 for the valid bits, 4 for the speaker
        // mask and 16 for the GUID, which is 22.
        appendLittleEndian(fmt, 22, 2);
        appendLittleEndian(fmt, static_cast<std::uint64_t>(bits), 2);
        // The mask names front left and right for stereo and the 5.1 layout for six channels; zero
        // assigns no speakers.
        appendLittleEndian(fmt, format.channels == 2 ? 3 : (format.channels == 6 ? 0x3F : 0), 4);
        // The PCM or IEEE float sub-format GUID.
        appendLittleEndian(fmt, isFloat(format.encoding) ? 3 : 1, 4);
        const std::uint8_t tail[]
            = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        fmt.insert(fmt.end(), std::begin(tail), std::end(tail));
    }

    auto& out = wave.bytes;
    putTag(out, "RIFF");
    // Covers everything after this field. One mono 16-bit sample gives 4 + 8 + 16 + 8 + 2 = 38;
    // one 8-bit sample gives the same, its single byte being padded.
    appendLittleEndian(out, 4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1), 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    appendLittleEndian(out, fmt.size(), 4);
    out.insert(out.end(), fmt.begin(), fmt.end());
    putTag(out, "data");
    appendLittleEndian(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets. The pad byte counts in the RIFF size above but not in the
    // data chunk's own length.
    if (data.size() & 1)
        out.push_back(0);
    return wave;
}

std::vector<double> testSignal(std::size_t frames, int channels)
{
    std::vector<double> samples;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            // Each channel advances at its own rate, so swapped channels show up as wrong values.
            const double phase = static_cast<double>(frame) * (0.05 + 0.01 * channel);
            // Offset keeps every sample away from zero, so a gap of silence cannot hide.
            samples.push_back(0.5 * std::sin(phase) + (std::sin(phase) >= 0 ? 0.1 : -0.1));
        }
    }
    return samples;
}

std::vector<float> readPcm16Wave(const std::string& path, int& channels)
{
    const auto file = readFileBytes(path);
    // Neither lambda checks bounds; the conditions below must hold before they are called.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(file[at] | (file[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return static_cast<std::size_t>(u16(at) | (u16(at + 2) << 16)); };
    std::vector<float> samples;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0)
        return samples;
    bool pcm16 = false;
    for (std::size_t pos = 12; pos + 8 <= file.size();) {
        const auto length = u32(pos + 4);
        const auto body = pos + 8;
        // Subtracting from the file size cannot wrap, since the loop condition guarantees pos + 8
        // fits. A chunk claiming more than is left ends the search with an empty result.
        if (length > file.size() - body)
            break;
        if (std::memcmp(&file[pos], "fmt ", 4) == 0 && length >= 16) {
            // Set as soon as a format chunk is read, even if no samples follow; otherwise the
            // caller's value is left alone.
            channels = static_cast<int>(u16(body + 2));
            const auto tag = u16(body);
            pcm16 = (tag == 1 || tag == 0xFFFE) && u16(body + 14) == 16;
        } else if (std::memcmp(&file[pos], "data", 4) == 0 && pcm16) {
            // An odd last byte is dropped. The cast restores the sign: 0x8000 becomes -32768 and
            // so -1.0.
            for (std::size_t at = body; at + 1 < body + length; at += 2)
                samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(at))) / 32768.0f);
            return samples;
        }
        pos = body + length + (length & 1);
    }
    return samples;
}

} // namespace test_support
