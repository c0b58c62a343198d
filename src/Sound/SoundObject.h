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
    // Moves the play cursor to a byte offset of the buffer.
    HRESULT SetPlayPosition(DWORD position);
    bool IsPlaying();
    // The frequency, held to the device's range of secondary sample rates; the sound must have been created
    // with frequency control.
    HRESULT SetFrequency(DWORD frequency);
    DWORD GetFrequency() const { return m_frequency; }
    // The buffer's capabilities; E_FAIL without a buffer.
    HRESULT GetCaps(DSBCAPS* caps);
    // True when the device mixes the buffer in software.
    bool IsSoftwareMixed();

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
    // The same with a position and velocity in scene space (+Z up).
    HRESULT SetObjectProperties(const float* position, const float* velocity, float minimumDistance,
                                float maximumDistance);
    // The distances of a record; its other values are not used.
    HRESULT SetObjectProperties(const DS3DBUFFER& distances);

    // The 3D buffer's position and velocity in scene space (+Z up); E_FAIL without a 3D buffer.
    HRESULT SetPosition(const float* position);
    HRESULT GetPosition(float* position);
    HRESULT SetVelocity(const float* velocity);
    HRESULT GetVelocity(float* velocity);
    // The sound cone: its inside and outside angles in degrees and the volume outside it (hundredths of a
    // decibel); the cone points along the orientation, given in scene space.
    HRESULT SetConeAngles(DWORD insideAngle, DWORD outsideAngle);
    HRESULT GetConeAngles(DWORD* insideAngle, DWORD* outsideAngle);
    HRESULT SetConeOrientation(const float* orientation);
    HRESULT SetConeOutsideVolume(LONG volume);
    // The whole 3D record as the buffer holds it (device space).
    HRESULT Get3DParameters(DS3DBUFFER* parameters);

    // The object to follow (not owned; null for none). The caller runs Update once at once.
    void Attach(ISceneObjectPosition* object) { m_pAttachedObject = object; }
    ISceneObjectPosition* GetAttachedObject() const { return m_pAttachedObject; }
    // The first sound of the list that follows `object`; null when none does.
    static SoundObject* FindByAttachedObject(const ISceneObjectPosition* object);
    // Moves the 3D buffer to the attached object's position, and nothing else.
    void UpdatePosition();
    // The per-frame step: follow the attached object, restart pending plays.
    void Update();

    const std::string& GetName() const { return m_name; }
    float GetLength() const { return m_length; }
    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer.Get(); }
    IDirectSound3DBuffer* Get3DBuffer() const { return m_p3DBuffer.Get(); }

private:
    HRESULT StartPlaying(DWORD flags, int plays);
    // Takes the buffer's current position and velocity into the 3D record, lets `change` alter it and
    // applies the whole record; a failure is logged under `operation`.
    template <class Change>
    HRESULT Change3DParameters(const char* operation, Change change);
    // One vector of the buffer's 3D record, in scene space.
    HRESULT Get3DVector(DS3DVECTOR DS3DBUFFER::*vector, float* scene);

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

// The process-wide scale of sound positions (1.0 at start), and three floats multiplied by it.
void SetSoundPositionScale(float scale);
float GetSoundPositionScale();
void ScaleSoundPosition(float* vector);

// Every live sound object, in creation order.
const std::vector<SoundObject*>& GetSoundObjects();
// Runs Update for every sound object; once per rendered frame, before the listener moves.
void UpdateSoundObjects();
// Toggles each object's mute on its own (a mixed list stays mixed); returns the number of objects.
unsigned ToggleSoundsMute();
