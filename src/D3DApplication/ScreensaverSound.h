// The parts of the shell's sound wiring that stand without the application object.
#pragma once

#include "Scene/Model/Scene.h"

// The kind a scene sound is read as: WAV (0) for a name longer than four characters that ends in ".wav" or
// ".WAV", else Ogg Vorbis (1).
int SoundKindForName(const char* name);

// One over the distance between the scene's one-metre markers "Dummy_meter01" and "Dummy_meter02"; false,
// with the factor untouched, when either is missing or both stand at one place.
bool MarkerDistanceFactor(const Scene& scene, float* factor);

// How far one kind of sound (the scene's sounds, or the music) is faded in, as the user's switch for it asks:
// 1 while it is on, 0 while it is off. A switch moves it there over kSeconds, frame by frame, so that the sound
// neither cuts off nor starts with a click.
class CSoundSwitchFade {
public:
    static constexpr float kSeconds = 0.5f;

    // Moves the fade toward the switch by the time passed, and notes the user's volume; true when either
    // changed since the last call (the first call only notes the volume).
    bool Follow(bool on, int volume, float seconds);
    float Get() const { return m_fLevel; }

private:
    float m_fLevel = 1.0f;
    int m_nVolume = -1;
};
