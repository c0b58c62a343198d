// The scene's sounds, made from nothing but this code: wind and leaves for the ambient loop, rushing water
// with bubbles for the river, and a short melody over a bass line and a soft pad for the music. Every sound
// is periodic over its length (filters run around the loop, events wrap past the end, modulations take
// whole cycles), so it loops without a seam.
#pragma once

#include <cstdint>
#include <vector>

// One sound: interleaved frames of `channels` floats in [-1, 1] at `rate` frames a second.
struct TSound {
    int channels = 1;
    int rate = 22050;
    std::vector<float> samples;
};

// Each sound is drawn from its own sequence of the seed: one seed gives the same sounds on every build.
TSound MakeWind(uint32_t seed);
TSound MakeRiver(uint32_t seed);
TSound MakeMelody(uint32_t seed);
