// Sound objects: one sound held whole in a static buffer of the sound device, decoded once from a WAV
// or Ogg Vorbis source when it is created, played once or looped, optionally placed in 3D and following a
// scene object. Every live sound object is in one process-wide list, through which the program mutes
// them all and moves them each frame. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "Platform/Audio/DirectSound.h"
#include "Platform/Win32/ComRef.h"
#include "Sound/SoundRead.h"

// Volumes: percentages (0 to 100) to the device's hundredths of a decibel and back; 0 % is silence
// (-10000), 50 % is -1505.
LONG PercentToVolume(unsigned percent);
unsigned VolumeToPercent(LONG volume);

// What a sound needs of the scene object it follows.
class ISceneObjectPosition {
public:
    // Three floats in scene space (+Z up).
    virtual const float* GetWorldPosition() = 0;

protected:
    ~ISceneObjectPosition() = default;
};

class SoundObject {
public:
    // Told after each piece of a sound is decoded, so that a loading screen can stay alive.
    class CLoadingProgressHandler {
    public:
        virtual int OnLoadingProgress(int current, int total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };
    // The process-wide handler; null for none.
    static void SetLoadingProgressHandler(CLoadingProgressHandler* handler);

    enum Kind { kWave = 0, kOgg = 1 };

    SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;
    // Also leaves the sound list, so that the per-frame walk never meets a destroyed object.
    ~SoundObject();

    // A nonzero resource id selects that RCDATA resource; otherwise the name is tried as a resource name
    // and then as a file path. The name is set last: error lines during creation show the previous one.
    HRESULT Create(unsigned resourceId, const char* name, int kind, bool use3D, bool frequencyControl);
    HRESULT CreateStaticBuffer(unsigned resourceId, const char* name, int kind, bool use3D, bool frequencyControl);
    HRESULT FillBuffer();
    HRESULT RestoreBuffers();
    HRESULT PlayBuffer(bool loop);
    // Plays `plays` times, restarted by Update after each run.
    HRESULT PlayBuffer(int plays);
    HRESULT Stop();

    // Percent of the volume range; refused (E_FAIL, but remembered) while muted.
    HRESULT SetVolume(unsigned percent);
    unsigned GetVolume();
    void SetVolumeRange(unsigned minimum, unsigned maximum)
    {
        m_volumeMin = minimum;
        m_volumeMax = maximum;
    }
    unsigned GetStoredVolume() const { return m_volume; }
    // Unmuting applies the stored volume; muting silences the buffer.
    void ToggleMute();
    bool IsMuted() const { return m_bMuted != 0; }

    // Distances in scene units; a minimum below the float epsilon becomes the epsilon.
    HRESULT SetObjectProperties(float minimumDistance, float maximumDistance);

    // The object to follow (not owned; null for none). The caller runs Update once at once.
    void Attach(ISceneObjectPosition* object) { m_pAttachedObject = object; }
    // The per-frame step: follow the attached object, restart pending plays.
    void Update();

    const std::string& GetName() const { return m_name; }
    float GetLength() const { return m_length; }
    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer.Get(); }
    IDirectSound3DBuffer* Get3DBuffer() const { return m_p3DBuffer.Get(); }

private:
    HRESULT StartPlaying(DWORD flags, int plays);

    TComRef<IDirectSoundBuffer> m_pDSBuffer;
    TComRef<IDirectSound3DBuffer> m_p3DBuffer;  // released first
    DS3DBUFFER m_3DParameters = {};
    unsigned m_bufferSize = 0;
    float m_length = 0.0f;
    CSoundRead* m_pReader = nullptr;
    std::string m_name;
    unsigned m_volumeMin = 0;
    unsigned m_volumeMax = 100;
    unsigned m_volume = 100;
    int m_bMuted = 0;
    int m_pendingPlays = 0;
    float m_scenePosition[3] = {0.0f, 0.0f, 0.0f};
    ISceneObjectPosition* m_pAttachedObject = nullptr;
    DWORD m_frequency = 0;
};

// Every live sound object, in creation order.
const std::vector<SoundObject*>& GetSoundObjects();
// Runs Update for every sound object; once per rendered frame, before the listener moves.
void UpdateSoundObjects();
// Toggles each object's mute on its own (a mixed list stays mixed); returns the number of objects.
unsigned ToggleSoundsMute();
