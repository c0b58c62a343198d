/*
 * Sound objects keep a whole decoded sound in one static device buffer. Create chooses a WAV or
 * Ogg reader, CreateStaticBuffer opens it and makes a buffer of the full decoded size, FillBuffer
 * decodes everything into memory and copies it in under one lock, and the reader is then closed.
 * Play calls restore a lost buffer before starting, and Update, run each frame for every object of
 * the process-wide list, follows the attached scene object and replays pending runs. The 3D
 * setters rewrite the cached parameter record whole, after first taking in the buffer's live
 * position and velocity.
 */
#include "Sound/SoundObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Time.h"
#include "Sound/SoundDevice.h"
#include "Utils/Log.h"

namespace {

// Each constructed object appends itself and its destructor removes it; copying is deleted, so
// every object appears once.
std::vector<SoundObject*> g_soundObjects;
SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;

// Bytes decoded per Read call in FillBuffer: a 250000-byte sound takes three reads (100000,
// 100000, 50000) and so three progress calls.
constexpr unsigned kFillPiece = 100000;

const char* ResultName(HRESULT hr)
{
    return DXGetErrorStringA(hr);
}

// Only the three scale functions below read or write this; SetPosition and the other 3D setters do
// not apply it.
float g_positionScale = 1.0f;

// The inverse of SwapYZ for the getters: device Y, which is up, becomes scene Z, and device Z
// becomes scene Y.
void ToScene(const DS3DVECTOR& device, float* scene)
{
    scene[0] = device.x;
    scene[1] = device.z;
    scene[2] = device.y;
}

}  // namespace

LONG PercentToVolume(unsigned percent)
{
    if (percent == 0)
        return DSBVOLUME_MIN;
    // Adding 0.5 before the floor rounds to the nearest hundredth of a decibel: 10 % gives -5000 +
    // 0.5 = -4999.5, floored to -5000; 1 % already reaches -10000, the same as silence.
    float decibels = 5000.0f * std::log10(static_cast<float>(percent) / 100.0f) + 0.5f;
    return static_cast<LONG>(std::floor(decibels));
}

unsigned VolumeToPercent(LONG volume)
{
    // Without this case -10000 would come out as 1 %, since 100 * 10^-2 + 0.5 floors to 1.
    if (volume == DSBVOLUME_MIN)
        return 0;
    // Rounded to the nearest percent: -1505 gives 100 * 10^-0.301, about 50.003, so 50 % survives
    // the round trip through PercentToVolume.
    return static_cast<unsigned>(std::floor(100.0 * std::pow(10.0, volume / 5000.0) + 0.5));
}

void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler)
{
    g_pLoadingProgressHandler = handler;
}

SoundObject::SoundObject()
{
    g_soundObjects.push_back(this);
}

SoundObject::~SoundObject()
{
    // Removes every entry for this object, so the list walks below no longer reach it.
    std::erase(g_soundObjects, this);
    // The reader belongs to the object and goes with it.
    delete m_pReader;
}

HRESULT SoundObject::Create(unsigned resourceId, const char* name, int kind, bool use3D, bool frequencyControl)
{
    if (!g_pDS) {
        LogPrintf(g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    HRESULT hr = CreateStaticBuffer(resourceId, name, kind, use3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    FillBuffer();
    DSBCAPS caps = {};
    GetCaps(&caps);
    // Closing the reader after the fill releases its file, resource or decoder; the samples now
    // live only in the device buffer.
    m_pReader->Close();
    // A null or empty name gives a label such as "Sound id 12" for resource 12.
    m_name = name && *name ? name : "Sound id " + std::to_string(resourceId);
    return 0;
}

HRESULT SoundObject::CreateStaticBuffer(unsigned resourceId, const char* name, int kind, bool use3D,
                                        bool frequencyControl)
{
    // A buffer is made only once the listener exists, whether or not it is 3D.
    if (!g_pDS || !g_pDSListener) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // Drops what an earlier Create left behind, releasing the 3D interface before the buffer it
    // was queried from.
    delete m_pReader;
    m_pReader = nullptr;
    m_p3DBuffer.Reset();
    m_pDSBuffer.Reset();
    // A kind other than kWave or kOgg fails here with no reader made.
    if (kind == kWave)
        m_pReader = new CWaveSoundRead;
    else if (kind == kOgg)
        m_pReader = new COggSoundRead;
    else
        return E_FAIL;
    HRESULT hr = m_pReader->Open(resourceId, name);
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format = m_pReader->GetFormat();
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    // Global focus keeps the buffer audible when the program's window loses focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (use3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    // The buffer holds the whole decoded sound, so its size is the reader's full PCM size.
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    hr = g_pDS->CreateSoundBuffer(&desc, m_pDSBuffer.Put(), nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_name.c_str(), ResultName(hr));
        return hr;
    }
    m_bufferSize = desc.dwBufferBytes;
    // Length in seconds: 176400 bytes of 16-bit stereo at 44100 Hz (176400 bytes per second) give
    // 1.0; a format reporting 0 bytes per second gives 0.
    m_length = format.nAvgBytesPerSec ? static_cast<float>(m_bufferSize) / format.nAvgBytesPerSec : 0.0f;
    m_pDSBuffer->GetFrequency(&m_frequency);
    if (!use3D)
        return 0;

    // DS_NO_VIRTUALIZATION is a success code, so it passed the FAILED test above and is only
    // logged.
    if (hr == DS_NO_VIRTUALIZATION)
        LogPrintf(g_Log,
                  "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(m_p3DBuffer.Put()));
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n", m_name.c_str(),
                  ResultName(hr));
        return hr;
    }
    m_3DParameters.dwSize = sizeof(DS3DBUFFER);
    hr = m_p3DBuffer->GetAllParameters(&m_3DParameters);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                  m_name.c_str(), ResultName(hr));
    // Normal mode places the sound in absolute coordinates rather than relative to the listener;
    // failures of the two calls around this are logged, and creation still returns 0.
    m_3DParameters.dwMode = DS3DMODE_NORMAL;
    hr = m_p3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                  m_name.c_str(), ResultName(hr));
    return 0;
}

// A reader that ends before its reported size, or fails, ends the fill with a failure: the buffer keeps
// what it had, and the loop cannot run on without progress.
HRESULT SoundObject::FillBuffer()
{
    if (!m_pDSBuffer || !m_pReader)
        return E_FAIL;
    unsigned size = m_pReader->GetSize();
    std::vector<BYTE> block;
    try {
        // The whole decoded sound is held in memory before the lock, so a large sound can fail
        // here with E_OUTOFMEMORY.
        block.resize(size);
    } catch (const std::bad_alloc&) {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: no memory for %u bytes of %s\n", size, m_name.c_str());
        return E_OUTOFMEMORY;
    }
    unsigned filled = 0;
    while (filled < size) {
        unsigned read = 0;
        HRESULT hr = m_pReader->Read(std::min(size - filled, kFillPiece), block.data() + filled, &read);
        if (FAILED(hr))
            return hr;
        // A zero-byte read means the source ended early; without this check the loop would spin
        // forever.
        if (read == 0) {
            LogPrintf(g_Log, "  SoundObject::FillBuffer error: the source of %s ended after %u of %u bytes\n",
                      m_name.c_str(), filled, size);
            return E_FAIL;
        }
        filled += read;
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnLoadingProgress(0, 0);
    }
    // Puts the reader back at the start of its samples once all of them are in memory.
    m_pReader->Reset();

    void* locked = nullptr;
    DWORD lockedBytes = 0;
    HRESULT hr = m_pDSBuffer->Lock(0, m_bufferSize, &locked, &lockedBytes, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_name.c_str(),
                  ResultName(hr));
        return hr;
    }
    // Copies no more than both the locked span and the decoded bytes hold.
    std::copy_n(block.data(), std::min<size_t>(lockedBytes, block.size()), static_cast<BYTE*>(locked));
    m_pDSBuffer->Unlock(locked, lockedBytes, nullptr, 0);
    return 0;
}

HRESULT SoundObject::RestoreBuffers()
{
    // No buffer counts as nothing to restore, not as a failure.
    if (!m_pDSBuffer)
        return 0;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_name.c_str(), ResultName(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return 0;
    // Restore keeps returning DSERR_BUFFERLOST while the device cannot be regained, so this waits
    // in 10 ms steps until it succeeds or fails in another way.
    while ((hr = m_pDSBuffer->Restore()) == DSERR_BUFFERLOST)
        Sleep(10);
    if (FAILED(hr))
        return hr;
    // A restored buffer's memory has to be written again, hence the refill.
    return FillBuffer();
}

HRESULT SoundObject::PlayBuffer(bool loop)
{
    // A one-shot or a looping play counts as one run; a looping buffer keeps IsPlaying true, so
    // Update never counts it down.
    return StartPlaying(loop ? DSBPLAY_LOOPING : 0, 1);
}

HRESULT SoundObject::PlayBuffer(int plays)
{
    return StartPlaying(0, plays);
}

// A buffer that plays already starts over and goes on; otherwise it starts with `plays` runs pending.
HRESULT SoundObject::StartPlaying(DWORD flags, int plays)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n", m_name.c_str(),
                  ResultName(hr));
        return hr;
    }
    // A running buffer is only rewound; m_pendingPlays keeps its old value.
    if (status & DSBSTATUS_PLAYING)
        return SetPlayPosition(0);
    hr = m_pDSBuffer->Play(0, 0, flags);
    if (SUCCEEDED(hr))
        m_pendingPlays = plays;
    return hr;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // Rewinding after the stop makes the next Play start from the beginning.
    HRESULT hr = m_pDSBuffer->Stop();
    if (SUCCEEDED(hr))
        hr = SetPlayPosition(0);
    return hr;
}

HRESULT SoundObject::SetPlayPosition(DWORD position)
{
    return m_pDSBuffer ? m_pDSBuffer->SetCurrentPosition(position) : E_FAIL;
}

bool SoundObject::IsPlaying()
{
    DWORD status = 0;
    return m_pDSBuffer && SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

HRESULT SoundObject::SetFrequency(DWORD frequency)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    const DSCAPS& caps = GetSoundDeviceCaps();
    // Out-of-range requests go to the nearer bound of the device's secondary sample rates.
    frequency = std::clamp(frequency, caps.dwMinSecondarySampleRate, caps.dwMaxSecondarySampleRate);
    HRESULT hr = m_pDSBuffer->SetFrequency(frequency);
    if (SUCCEEDED(hr))
        m_frequency = frequency;
    return hr;
}

HRESULT SoundObject::GetCaps(DSBCAPS* caps)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    caps->dwSize = sizeof(DSBCAPS);
    return m_pDSBuffer->GetCaps(caps);
}

bool SoundObject::IsSoftwareMixed()
{
    DSBCAPS caps = {};
    // Also false when the buffer's capabilities cannot be read.
    return SUCCEEDED(GetCaps(&caps)) && !(caps.dwFlags & DSBCAPS_LOCHARDWARE);
}

HRESULT SoundObject::SetVolume(unsigned percent)
{
    // Stored before any check, so a call refused while muted still sets the volume that unmuting
    // applies.
    m_volume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    // Maps 0 to 100 onto the range and truncates: with a range of 20 to 80, 50 % gives 50 * 0.01 *
    // 60 + 20 = 50, and 100 % gives 80.
    if (m_volumeMin != 0 || m_volumeMax != 100)
        percent =
            static_cast<unsigned>(percent * 0.01 * (static_cast<double>(m_volumeMax) - m_volumeMin) + m_volumeMin);
    if (m_bMuted)
        return E_FAIL;
    HRESULT hr = m_pDSBuffer->SetVolume(PercentToVolume(percent));
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_name.c_str(),
                  ResultName(hr));
    return hr;
}

unsigned SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG volume = 0;
    HRESULT hr = m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_name.c_str(),
                  ResultName(hr));
        return 0;
    }
    return VolumeToPercent(volume);
}

template <class Change>
HRESULT SoundObject::Change3DParameters(const char* operation, Change change)
{
    if (!m_p3DBuffer)
        return E_FAIL;
    DS3DBUFFER current = {};
    // SetPosition writes straight to the buffer and leaves m_3DParameters untouched, so without
    // this step the full SetAllParameters below would move the sound back to a stale position.
    if (SUCCEEDED(Get3DParameters(&current))) {
        m_3DParameters.vPosition = current.vPosition;
        m_3DParameters.vVelocity = current.vVelocity;
    }
    change(m_3DParameters);
    HRESULT hr = m_p3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::%s error: SetAllParameters for %s returned %s\n", operation, m_name.c_str(),
                  ResultName(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(float minimumDistance, float maximumDistance)
{
    return Change3DParameters("SetObjectProperties", [&](DS3DBUFFER& parameters) {
        // A minimum distance of zero or below becomes FLT_EPSILON.
        parameters.flMinDistance = std::max(minimumDistance, FLT_EPSILON);
        parameters.flMaxDistance = maximumDistance;
    });
}

HRESULT SoundObject::SetObjectProperties(const float* position, const float* velocity, float minimumDistance,
                                         float maximumDistance)
{
    return Change3DParameters("SetObjectProperties", [&](DS3DBUFFER& parameters) {
        parameters.vPosition = SwapYZ(position);
        parameters.vVelocity = SwapYZ(velocity);
        parameters.flMinDistance = std::max(minimumDistance, FLT_EPSILON);
        parameters.flMaxDistance = maximumDistance;
    });
}

HRESULT SoundObject::SetObjectProperties(const DS3DBUFFER& distances)
{
    return SetObjectProperties(distances.flMinDistance, distances.flMaxDistance);
}

HRESULT SoundObject::SetPosition(const float* position)
{
    if (!m_p3DBuffer)
        return E_FAIL;
    const DS3DVECTOR device = SwapYZ(position);
    // Bypasses m_3DParameters, which is why Change3DParameters reads the position back before
    // every full write.
    return m_p3DBuffer->SetPosition(device.x, device.y, device.z, DS3D_IMMEDIATE);
}

HRESULT SoundObject::GetPosition(float* position)
{
    return Get3DVector(&DS3DBUFFER::vPosition, position);
}

HRESULT SoundObject::SetVelocity(const float* velocity)
{
    return Change3DParameters("SetVelocity", [&](DS3DBUFFER& parameters) { parameters.vVelocity = SwapYZ(velocity); });
}

HRESULT SoundObject::GetVelocity(float* velocity)
{
    return Get3DVector(&DS3DBUFFER::vVelocity, velocity);
}

// The member pointer selects which vector of the record is converted to scene space.
HRESULT SoundObject::Get3DVector(DS3DVECTOR DS3DBUFFER::*vector, float* scene)
{
    DS3DBUFFER parameters = {};
    HRESULT hr = Get3DParameters(&parameters);
    if (SUCCEEDED(hr))
        ToScene(parameters.*vector, scene);
    return hr;
}

HRESULT SoundObject::SetConeAngles(DWORD insideAngle, DWORD outsideAngle)
{
    return Change3DParameters("SetConeAngles", [&](DS3DBUFFER& parameters) {
        parameters.dwInsideConeAngle = insideAngle;
        parameters.dwOutsideConeAngle = outsideAngle;
    });
}

HRESULT SoundObject::GetConeAngles(DWORD* insideAngle, DWORD* outsideAngle)
{
    DS3DBUFFER parameters = {};
    HRESULT hr = Get3DParameters(&parameters);
    if (SUCCEEDED(hr)) {
        *insideAngle = parameters.dwInsideConeAngle;
        *outsideAngle = parameters.dwOutsideConeAngle;
    }
    return hr;
}

HRESULT SoundObject::SetConeOrientation(const float* orientation)
{
    return Change3DParameters("SetConeOrientation",
                              [&](DS3DBUFFER& parameters) { parameters.vConeOrientation = SwapYZ(orientation); });
}

HRESULT SoundObject::SetConeOutsideVolume(LONG volume)
{
    return Change3DParameters("SetConeOutsideVolume",
                              [&](DS3DBUFFER& parameters) { parameters.lConeOutsideVolume = volume; });
}

HRESULT SoundObject::Get3DParameters(DS3DBUFFER* parameters)
{
    if (!m_p3DBuffer)
        return E_FAIL;
    parameters->dwSize = sizeof(DS3DBUFFER);
    return m_p3DBuffer->GetAllParameters(parameters);
}

SoundObject* SoundObject::FindByAttachedObject(const ISceneObjectPosition* object)
{
    // A linear scan in creation order, so the earliest matching sound wins.
    for (SoundObject* sound : g_soundObjects) {
        if (sound->m_pAttachedObject == object)
            return sound;
    }
    return nullptr;
}

void SoundObject::UpdatePosition()
{
    if (!m_pAttachedObject)
        return;
    // Keeps a copy of the object's position, which SetPosition then converts to device space.
    std::copy_n(m_pAttachedObject->GetWorldPosition(), 3, m_scenePosition);
    SetPosition(m_scenePosition);
}

void SoundObject::Update()
{
    UpdatePosition();
    if (!m_pendingPlays || IsPlaying())
        return;
    // Counts down once per finished run. With PlayBuffer(3), StartPlaying sets 3; the first stop
    // leaves 2 and replays, the second leaves 1 and replays, the third leaves 0 and returns, which
    // makes three runs.
    int pending = m_pendingPlays--;
    if (pending == 1 || !m_pDSBuffer || FAILED(RestoreBuffers()))
        return;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n", m_name.c_str(),
                  ResultName(hr));
        return;
    }
    if (status & DSBSTATUS_PLAYING)
        SetPlayPosition(0);
    else
        m_pDSBuffer->Play(0, 0, 0);
}

void SoundObject::ToggleMute()
{
    // The flag is cleared before SetVolume, which refuses while muted.
    if (m_bMuted) {
        m_bMuted = 0;
        SetVolume(m_volume);
        return;
    }
    // Muting writes the minimum straight to the buffer, so m_volume keeps the level that unmuting
    // restores.
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = 1;
}

void SetSoundPositionScale(float scale)
{
    g_positionScale = scale;
}

float GetSoundPositionScale()
{
    return g_positionScale;
}

void ScaleSoundPosition(float* vector)
{
    for (int i = 0; i < 3; ++i)
        vector[i] *= g_positionScale;
}

const std::vector<SoundObject*>& GetSoundObjects()
{
    return g_soundObjects;
}

void UpdateSoundObjects()
{
    // Update neither creates nor destroys sound objects; doing either inside this loop would
    // invalidate the iteration.
    for (SoundObject* object : g_soundObjects)
        object->Update();
}

unsigned ToggleSoundsMute()
{
    for (SoundObject* object : g_soundObjects)
        object->ToggleMute();
    // The count of toggled objects, whatever each one's resulting state.
    return static_cast<unsigned>(g_soundObjects.size());
}
