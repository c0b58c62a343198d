// The process-wide sound device: the device, its primary buffer, the 3D listener taken from it, a copy of
// the device's capabilities and the listener parameters last applied. Every sound of the program plays
// on this device; a null g_pDS means the program runs without sound, and every user checks for that.
//
// Scene space has +Z up, the device's space +Y up: vectors from the scene get their Y and Z exchanged
// on the way in, nothing else.
#pragma once

#include <string>

#include "Platform/Audio/DirectSound.h"

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// A scene-space vector in device space.
DS3DVECTOR SwapYZ(const float* v);

// Opens the device, logs its capabilities and speakers, and sets up the primary buffer and listener.
// 0, or the result of the step that failed; what a failed start created stays until ReleaseDirectSound.
HRESULT InitDirectSound(HWND window);
// Releases the primary buffer, the listener and the device (the sounds must be gone already).
HRESULT ReleaseDirectSound();

// The factor is recorded even when the listener refuses it, so that SetListenerParameters sends it again.
HRESULT SetDistanceFactor(float metresPerUnit);
HRESULT SetRolloffFactor(float rolloff);
// 0 without a listener.
float GetDistanceFactor();
// Takes scene-space vectors (the caller's stay as they are) and applies the whole listener record; the
// distance and roll-off factors keep their recorded values. E_FAIL without a listener, the record is
// updated all the same.
HRESULT SetListenerParameters(const float* position, const float* velocity, const float* front, const float* top,
                              float dopplerFactor);
// The listener record as last applied (device space).
const DS3DLISTENER& GetListenerRecord();

// The capabilities copied at start-up.
const DSCAPS& GetSoundDeviceCaps();
DSCAPS GetSoundDeviceBufferCaps();
std::string GetSoundDeviceSpeakerConfig();
IDirectSound8* GetDirectSound();

// Rests the device while nothing is to be heard for a while: no mixing, no wake-ups, every sound kept where
// it stands; ResumeDirectSound plays on from there. False without a device, or one that cannot rest.
bool PauseDirectSound();
bool ResumeDirectSound();

// Silences the primary buffer, or gives it back its saved volume.
void ToggleMasterMute();
bool IsMasterMuted();
