#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Floats from a generator whose sequence the standard fixes, so that every build makes the same files.
class LoopRandom {
public:
    explicit LoopRandom(uint32_t seed) : m_engine(seed) {}
    // In [0, 1).
    double Unit() { return double(m_engine() >> 8) / double(1u << 24); }
    double Range(double low, double high) { return low + (high - low) * Unit(); }
    double Noise() { return Range(-1.0, 1.0); }

private:
    std::mt19937 m_engine;
};

using Channel = std::vector<double>;

Channel WhiteNoise(size_t frames, LoopRandom& random)
{
    Channel noise(frames);
    for (double& value : noise)
        value = random.Noise();
    return noise;
}

// A one-pole low pass run twice around the loop: the second round starts from where the first ended, so
// the last frame leads into the first as any frame into the next.
Channel CircularLowPass(const Channel& input, double coefficient)
{
    Channel output(input.size());
    double state = 0.0;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < input.size(); ++i) {
            state += coefficient * (input[i] - state);
            output[i] = state;
        }
    return output;
}

Channel Difference(const Channel& a, const Channel& b)
{
    Channel result(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        result[i] = a[i] - b[i];
    return result;
}

// Adds `event` (frames from its start) at `start`, wrapping past the end of the loop.
template <class Event>
void AddWrapped(Channel& channel, size_t start, size_t length, Event event)
{
    for (size_t i = 0; i < length; ++i)
        channel[(start + i) % channel.size()] += event(i);
}

// A slow swell of whole cycles over the loop.
double Swell(size_t frame, size_t frames, int cycles, double phase)
{
    return std::sin(kTwoPi * cycles * double(frame) / double(frames) + phase);
}

// Rounds off the rare peaks of noise (a tanh curve that is straight near zero), so that the sound can be
// made louder as a whole before its loudest frame reaches full scale. `drive` is how far into the curve the
// loudest frame goes.
void SoftenPeaks(std::vector<Channel>& channels, double drive)
{
    double loudest = 0.0;
    for (const Channel& channel : channels)
        for (double value : channel)
            loudest = std::max(loudest, std::abs(value));
    if (loudest == 0.0)
        return;
    for (Channel& channel : channels)
        for (double& value : channel)
            value = std::tanh(drive * value / loudest);
}

TSound Interleave(const std::vector<Channel>& channels, int rate, double peak)
{
    double loudest = 0.0;
    for (const Channel& channel : channels)
        for (double value : channel)
            loudest = std::max(loudest, std::abs(value));
    const double scale = loudest > 0.0 ? peak / loudest : 0.0;
    TSound sound;
    sound.channels = int(channels.size());
    sound.rate = rate;
    const size_t frames = channels.front().size();
    sound.samples.reserve(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (const Channel& channel : channels)
            sound.samples.push_back(float(channel[i] * scale));
    return sound;
}

// A plucked tone: a few harmonics under a quick attack and an exponential decay.
double Pluck(double frequency, double seconds, double decay)
{
    const double attack = std::min(1.0, seconds / 0.005);
    double tone = 0.0;
    for (int harmonic = 1; harmonic <= 4; ++harmonic)
        tone += std::sin(kTwoPi * frequency * harmonic * seconds) / std::pow(double(harmonic), 1.5);
    return attack * std::exp(-seconds / decay) * tone;
}

}  // namespace

// Wind: a low rumble under a rustle of leaves in the band between about 500 Hz and 2.5 kHz, where it is heard
// beside the water, each in its own gusts, the two sides mostly shared.
TSound MakeWind(uint32_t seed)
{
    constexpr int kRate = 22050;
    constexpr size_t kFrames = 12 * kRate;
    LoopRandom random(seed * 1000 + 101);
    const Channel shared = WhiteNoise(kFrames, random);
    std::vector<Channel> sides;
    for (int side = 0; side < 2; ++side) {
        Channel noise = WhiteNoise(kFrames, random);
        for (size_t i = 0; i < kFrames; ++i)
            noise[i] = 0.7 * shared[i] + 0.3 * noise[i];
        const Channel rumble = CircularLowPass(CircularLowPass(noise, 0.03), 0.03);
        const Channel rustle = Difference(CircularLowPass(noise, 0.7), CircularLowPass(noise, 0.15));
        Channel wind(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            const double gust = 0.65 + 0.25 * Swell(i, kFrames, 2, side) + 0.1 * Swell(i, kFrames, 5, 2.0 * side);
            const double leaves = 0.35 + 0.65 * Swell(i, kFrames, 3, 1.0 + side) * Swell(i, kFrames, 3, 1.0 + side);
            wind[i] = gust * (3.0 * rumble[i] + leaves * rustle[i]);
        }
        sides.push_back(std::move(wind));
    }
    SoftenPeaks(sides, 2.0);
    return Interleave(sides, kRate, 0.55);
}

// Water: a band of rushing noise and many small bubbles, each a rising chirp that dies away.
TSound MakeRiver(uint32_t seed)
{
    constexpr int kRate = 22050;
    constexpr size_t kFrames = 8 * kRate;
    LoopRandom random(seed * 1000 + 202);
    const Channel noise = WhiteNoise(kFrames, random);
    Channel water = Difference(CircularLowPass(noise, 0.3), CircularLowPass(noise, 0.04));
    for (int bubble = 0; bubble < 320; ++bubble) {
        const size_t start = size_t(random.Unit() * kFrames);
        const double frequency = random.Range(350.0, 1400.0);
        const double life = random.Range(0.015, 0.06);
        const double loudness = random.Range(0.05, 0.2);
        AddWrapped(water, start, size_t(4.0 * life * kRate), [=](size_t i) {
            const double t = double(i) / kRate;
            return loudness * std::exp(-t / life) * std::sin(kTwoPi * frequency * (t + 6.0 * t * t));
        });
    }
    return Interleave({water}, kRate, 0.42);
}

// Eight bars at 120 beats a minute in A minor: a bass note a bar on the roots of Am, F, C and G, a pad of
// those chords, and a melody of plucked notes wandering over the pentatonic scale, its notes leaning left
// and right in turn.
TSound MakeMelody(uint32_t seed)
{
    constexpr int kRate = 44100;
    constexpr size_t kBeat = kRate / 2;
    constexpr size_t kFrames = 32 * kBeat;
    const double scale[] = {220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 523.25, 587.33, 659.25};
    const double roots[] = {110.0, 87.31, 130.81, 98.0};
    LoopRandom random(seed * 1000 + 303);
    Channel left(kFrames, 0.0), right(kFrames, 0.0);
    for (size_t bar = 0; bar < 8; ++bar) {
        const double root = roots[(bar / 2) % 4];
        AddWrapped(left, bar * 4 * kBeat, 5 * kBeat,
                   [=](size_t i) { return 0.5 * Pluck(root, double(i) / kRate, 0.9); });
        AddWrapped(right, bar * 4 * kBeat, 5 * kBeat,
                   [=](size_t i) { return 0.5 * Pluck(root, double(i) / kRate, 0.9); });
    }
    // A soft pad holds each chord for two bars under the tune, so the music keeps its level between the
    // plucks; its voices drift apart a little, differently on each side.
    const double chords[4][3] = {
        {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {261.63, 329.63, 392.0}, {196.0, 246.94, 293.66}};
    constexpr size_t kChord = 8 * kBeat;
    for (size_t chord = 0; chord < 4; ++chord)
        for (double frequency : chords[chord]) {
            const auto pad = [=](double detune) {
                return [=](size_t i) {
                    const double t = double(i) / kRate;
                    const double length = double(kChord + kBeat) / kRate;
                    const double swell = std::min({1.0, t / 0.8, (length - t) / 0.8});
                    const double f = frequency + detune;
                    return 0.25 * swell * (std::sin(kTwoPi * f * t) + 0.25 * std::sin(2.0 * kTwoPi * f * t));
                };
            };
            AddWrapped(left, chord * kChord, kChord + kBeat, pad(-0.6));
            AddWrapped(right, chord * kChord, kChord + kBeat, pad(0.6));
        }
    int step = 4;
    for (size_t eighth = 0; eighth < 64; ++eighth) {
        if (random.Unit() < (eighth % 2 == 0 ? 0.2 : 0.55))
            continue;  // a rest; off-beats rest more often
        step = std::clamp(step + int(random.Range(-2.0, 3.0)), 0, 8);
        const double frequency = scale[step];
        const double pan = eighth % 4 < 2 ? 0.35 : 0.65;
        const size_t start = eighth * kBeat / 2;
        AddWrapped(left, start, 3 * kBeat,
                   [=](size_t i) { return (1.0 - pan) * Pluck(frequency, double(i) / kRate, 0.35); });
        AddWrapped(right, start, 3 * kBeat, [=](size_t i) { return pan * Pluck(frequency, double(i) / kRate, 0.35); });
    }
    return Interleave({left, right}, kRate, 0.9);
}
