// The OpenAL objects behind the sound interfaces: the device with its context and listener, the primary
// buffer (master volume and the listener) and the secondary buffers, each one source and one OpenAL buffer.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Audio/DirectSound.h"

namespace Platform::Audio {

// Reference counting shared by every interface an object implements.
template <class... TInterfaces>
class CSoundObject : public TInterfaces... {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    CSoundObject() = default;
    CSoundObject(const CSoundObject&) = delete;
    CSoundObject& operator=(const CSoundObject&) = delete;
    virtual ~CSoundObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

class CSecondaryBuffer;
class CPrimaryBuffer;
class CSoundDevice;

// The one device object that lives, or null; set by the device itself.
void SetLiveDevice(CSoundDevice* device);

class CSoundDevice final : public CSoundObject<IDirectSound8> {
public:
    CSoundDevice(ALCdevice* device, ALCcontext* context, bool loopback);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                              void* pUnkOuter) override;
    HRESULT GetCaps(LPDSCAPS pDSCaps) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) override;
    HRESULT GetSpeakerConfig(LPDWORD pdwSpeakerConfig) override;

    ALCdevice* GetAlDevice() const { return m_pDevice; }
    bool IsLoopback() const { return m_bLoopback; }
    float GetRolloffFactor() const { return m_rolloff; }
    // A new roll-off factor reaches every 3D buffer at once.
    void SetRolloffFactor(float rolloff);
    void AddBuffer(CSecondaryBuffer* buffer);
    void RemoveBuffer(CSecondaryBuffer* buffer);
    void ForgetPrimary() { m_pPrimary = nullptr; }

private:
    ~CSoundDevice() override;

    ALCdevice* m_pDevice;
    ALCcontext* m_pContext;
    bool m_bLoopback;
    float m_rolloff = DS3D_DEFAULTROLLOFFFACTOR;
    CPrimaryBuffer* m_pPrimary = nullptr;
    std::mutex m_buffersLock;
    std::set<CSecondaryBuffer*> m_buffers;
};

class CPrimaryBuffer final : public CSoundObject<IDirectSoundBuffer, IDirectSound3DListener> {
public:
    CPrimaryBuffer(CSoundDevice* device, DWORD flags);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    HRESULT GetCaps(LPDSBCAPS pDSBufferCaps) override;
    HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override;
    HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) override;
    HRESULT GetVolume(LONG* plVolume) override;
    HRESULT GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT GetStatus(LPDWORD pdwStatus) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1, LPVOID* ppvAudioPtr2,
                 LPDWORD pdwAudioBytes2, DWORD dwFlags) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT SetCurrentPosition(DWORD dwNewPosition) override;
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT SetFrequency(DWORD dwFrequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) override;
    HRESULT Restore() override;

    HRESULT GetAllParameters(LPDS3DLISTENER pListener) override;
    HRESULT GetDistanceFactor(D3DVALUE* pflDistanceFactor) override;
    HRESULT SetAllParameters(LPCDS3DLISTENER pcListener, DWORD dwApply) override;
    HRESULT SetDistanceFactor(D3DVALUE flDistanceFactor, DWORD dwApply) override;
    HRESULT SetRolloffFactor(D3DVALUE flRolloffFactor, DWORD dwApply) override;

private:
    ~CPrimaryBuffer() override;
    void ApplyListener();

    CSoundDevice* m_pDevice;
    DWORD m_flags;
    LONG m_volume = DSBVOLUME_MAX;
    WAVEFORMATEX m_format;
    DS3DLISTENER m_listener;
};

class CSecondaryBuffer final : public CSoundObject<IDirectSoundBuffer, IDirectSound3DBuffer> {
public:
    // The description has been checked by the device.
    CSecondaryBuffer(CSoundDevice* device, const DSBUFFERDESC& desc);
    bool IsValid() const { return m_source != 0 && m_buffer != 0; }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    HRESULT GetCaps(LPDSBCAPS pDSBufferCaps) override;
    HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override;
    HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) override;
    HRESULT GetVolume(LONG* plVolume) override;
    HRESULT GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT GetStatus(LPDWORD pdwStatus) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1, LPVOID* ppvAudioPtr2,
                 LPDWORD pdwAudioBytes2, DWORD dwFlags) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT SetCurrentPosition(DWORD dwNewPosition) override;
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT SetFrequency(DWORD dwFrequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) override;
    HRESULT Restore() override;

    HRESULT GetAllParameters(LPDS3DBUFFER pDs3dBuffer) override;
    HRESULT GetPosition(DS3DVECTOR* pvPosition) override;
    HRESULT SetAllParameters(LPCDS3DBUFFER pcDs3dBuffer, DWORD dwApply) override;
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;

    // Sends the 3D parameters (and the device's roll-off factor) to the source.
    void Apply3D();

private:
    ~CSecondaryBuffer() override;
    bool Is3D() const { return (m_flags & DSBCAPS_CTRL3D) != 0; }
    bool MapStorage();
    void CopyToMapped(const uint8_t* start, DWORD bytes);
    void Upload();
    ALenum AlFormat() const;
    ALint PlayingFrame() const;

    CSoundDevice* m_pDevice;
    std::mutex m_lock;
    DWORD m_flags;
    WAVEFORMATEX m_format;
    std::vector<uint8_t> m_data;
    ALuint m_source = 0;
    ALuint m_buffer = 0;
    // The buffer's storage, mapped for writing while it plays; null when the data is uploaded instead.
    void* m_pMapped = nullptr;
    LONG m_volume = DSBVOLUME_MAX;
    DWORD m_frequency;
    bool m_bLooping = false;
    // Play started and not stopped by Stop: when OpenAL reports the source stopped, it ran to its end.
    bool m_bStarted = false;
    // Where playing goes on from while the source is not playing, in sample frames.
    ALint m_restFrame = 0;
    DS3DBUFFER m_3d;
};

}  // namespace Platform::Audio
