// Where the sound device plays to. The program plays to the system's default output; tests choose a
// loopback output that mixes into memory on request (no sound card, no real time), or no output at all to
// see the program go on without sound.
#pragma once

#include <vector>

namespace Platform::Audio {

enum class Output {
    System,    // the default output device of the system
    Loopback,  // mixed only by RenderLoopback, stereo 32-bit float at the chosen rate
    None,      // no device: DirectSoundCreate8 fails with DSERR_NODRIVER
};

// Takes effect for devices created afterwards.
void SelectOutput(Output output, int loopbackSampleRate = 44100);
Output GetSelectedOutput();

// Mixes the next `frames` sample frames of the loopback device as interleaved left, right floats; empty
// when no loopback device lives.
std::vector<float> RenderLoopback(int frames);

// Rests the live device: its mixing stops (no thread of OpenAL's wakes for it) while every buffer keeps its
// state and place, until ResumeOutput plays on from there. False without a live device or where OpenAL cannot
// pause one.
bool PauseOutput();
bool ResumeOutput();

}  // namespace Platform::Audio
