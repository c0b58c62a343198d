// Sound data for tests: sine tones as 16-bit PCM, RIFF chunks and whole WAV files, and measures of the
// stereo frames a loopback device renders.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace TestSupport {

// Interleaved 16-bit frames of a sine tone at half of full scale, the same in every channel.
inline std::vector<int16_t> SineFrames(int frames, int channels, int rate, double frequency = 440.0)
{
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        auto value = static_cast<int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

inline std::string LittleEndian(uint32_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return text;
}

inline std::string SampleBytes(const std::vector<int16_t>& samples)
{
    std::string text(samples.size() * 2, '\0');
    std::memcpy(text.data(), samples.data(), text.size());
    return text;
}

// A chunk with a declared size (by default the data's own) and the pad byte after odd data.
inline std::string RiffChunk(const std::string& id, const std::string& data, int64_t declaredSize = -1)
{
    uint32_t size = declaredSize < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(declaredSize);
    std::string chunk = id + LittleEndian(size, 4) + data;
    if (data.size() % 2)
        chunk.push_back('\0');
    return chunk;
}

// The 16 bytes of a PCM format record.
inline std::string PcmFormat(int channels, int rate, int bits, int tag = 1)
{
    int blockAlign = channels * bits / 8;
    return LittleEndian(tag, 2) + LittleEndian(channels, 2) + LittleEndian(rate, 4) +
           LittleEndian(rate * blockAlign, 4) + LittleEndian(blockAlign, 2) + LittleEndian(bits, 2);
}

inline std::string RiffWave(const std::string& chunks)
{
    return RiffChunk("RIFF", "WAVE" + chunks);
}

inline std::string WaveFile(const std::vector<int16_t>& samples, int channels, int rate)
{
    return RiffWave(RiffChunk("fmt ", PcmFormat(channels, rate, 16)) + RiffChunk("data", SampleBytes(samples)));
}

// Root mean square of one channel (0 left, 1 right) of interleaved stereo floats.
inline double ChannelLevel(const std::vector<float>& frames, int channel)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = static_cast<size_t>(channel); i < frames.size(); i += 2, ++count)
        sum += static_cast<double>(frames[i]) * frames[i];
    return count ? std::sqrt(sum / count) : 0.0;
}

// Where a rendered sine tone of `frequency` breaks, as frame indices of the left channel of interleaved
// stereo floats: a step between two frames steeper than the tone can make at its loudest (a click), or a
// millisecond in which it stays near zero (a dropout). A tone holds no longer than a sample or two there.
inline std::vector<size_t> ToneBreaks(const std::vector<float>& frames, double frequency, int rate)
{
    float loudest = 0.0f;
    for (size_t i = 0; i < frames.size(); i += 2)
        loudest = std::max(loudest, std::abs(frames[i]));
    const double steepest = 2.0 * std::numbers::pi * frequency / rate * loudest;
    std::vector<size_t> breaks;
    size_t quiet = 0;
    for (size_t i = 1; i < frames.size() / 2; ++i) {
        if (std::abs(frames[2 * i] - frames[2 * i - 2]) > 1.5 * steepest + 1e-3)
            breaks.push_back(i);
        quiet = std::abs(frames[2 * i]) < 0.05f * loudest ? quiet + 1 : 0;
        if (quiet == static_cast<size_t>(rate / 1000))
            breaks.push_back(i);
    }
    return breaks;
}

}  // namespace TestSupport
