#pragma once
// Writes WAVE files of known samples for tests, and reads back plain 16-bit ones (sox's output).
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

enum class WaveEncoding { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64 };

struct WaveFormat {
    WaveEncoding encoding = WaveEncoding::Pcm16;
    int sampleRate = 44100;
    int channels = 1;
    bool extensible = false;
};

struct EncodedWave {
    std::vector<std::uint8_t> bytes;
    // What a decoder must give back for each stored sample, as float in [-1, 1).
    std::vector<float> decoded;
};

// samples: interleaved, in [-1, 1); quantised to the encoding.
EncodedWave encodeWave(const WaveFormat& format, const std::vector<double>& samples);

// Interleaved test signal: a distinct, never silent value at every sample.
std::vector<double> testSignal(std::size_t frames, int channels);

// Reads a 16-bit PCM WAVE file as floats (value / 32768); empty if it is not one.
std::vector<float> readPcm16Wave(const std::string& path, int& channels);

} // namespace test_support
