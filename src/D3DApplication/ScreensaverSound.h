// The parts of the shell's sound wiring that stand without the application object.
#pragma once

#include "Scene/Model/Scene.h"

// The kind a scene sound is read as: WAV (0) for a name longer than four characters that ends in ".wav" or
// ".WAV", else Ogg Vorbis (1).
int SoundKindForName(const char* name);

// One over the distance between the scene's one-metre markers "Dummy_meter01" and "Dummy_meter02"; false,
// with the factor untouched, when either is missing or both stand at one place.
bool MarkerDistanceFactor(const Scene& scene, float* factor);
