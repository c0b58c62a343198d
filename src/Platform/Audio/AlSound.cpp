/*
 * Provides the DirectSound device, primary buffer, listener and secondary buffer interfaces on top
 * of OpenAL. CSoundDevice owns the ALC device and context, hands out one shared primary buffer,
 * and creates secondary buffers. It keeps a mutex-guarded set of live secondary buffers, so a
 * rolloff change reaches each of them. The primary buffer stores the listener parameters and
 * applies them to the OpenAL listener. Each secondary buffer keeps its PCM bytes in a vector that
 * Lock exposes; Unlock sends them to OpenAL by copying into mapped storage or by re-uploading.
 * Play, Stop and SetCurrentPosition turn byte positions into frames and keep a resting frame while
 * stopped.
 */
#include "Platform/Audio/AlSound.h"

#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform::Audio {

namespace {

// OpenAL's space is right-handed with -Z ahead; the device's is left-handed with +Z ahead.
void ToAl(const DS3DVECTOR& v, ALfloat out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    // For example, (1, 2, 3) becomes (1, 2, -3).
    out[2] = -v.z;
}

void SetSourceVector(ALuint source, ALenum parameter, const DS3DVECTOR& v)
{
    ALfloat al[3];
    ToAl(v, al);
    alSourcefv(source, parameter, al);
}

// Hundredths of a decibel to an amplitude factor; the bottom of the range is silence.
ALfloat GainOf(LONG volume)
{
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    // A volume of -600 gives 10^-0.3, about 0.5, and 0 gives 1.
    return static_cast<ALfloat>(std::pow(10.0, volume / 2000.0));
}

// OpenAL Soft's buffer mapping (AL_SOFT_map_buffer; AL_SOFTX_map_buffer in Debian 12's 1.19): a buffer
// mapped persistently for writing can be refilled while a source plays it. Its header does not declare
// it yet, so the entry points and flags are named here.
using AlMapFlags = unsigned int;
using AlBufferStorage = void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei, AlMapFlags);
using AlMapBuffer = void*(AL_APIENTRY*)(ALuint, ALsizei, ALsizei, AlMapFlags);
using AlUnmapBuffer = void(AL_APIENTRY*)(ALuint);
using AlFlushMappedBuffer = void(AL_APIENTRY*)(ALuint, ALsizei, ALsizei);
constexpr AlMapFlags kMapWrite = 0x2;
constexpr AlMapFlags kMapPersistent = 0x4;

// All four entry points must be present; without them buffers fall back to full uploads.
struct TMapBufferFunctions {
    AlBufferStorage storage = nullptr;
    AlMapBuffer map = nullptr;
    AlUnmapBuffer unmap = nullptr;
    AlFlushMappedBuffer flush = nullptr;
    bool IsComplete() const { return storage && map && unmap && flush; }
};

// Looked up once, with a context current.
const TMapBufferFunctions& MapBufferFunctions()
{
    // A function-local static is initialised once on the first call; entry points that
    // alGetProcAddress cannot find stay null.
    static const TMapBufferFunctions functions = [] {
        TMapBufferFunctions found;
        found.storage = reinterpret_cast<AlBufferStorage>(alGetProcAddress("alBufferStorageSOFT"));
        found.map = reinterpret_cast<AlMapBuffer>(alGetProcAddress("alMapBufferSOFT"));
        found.unmap = reinterpret_cast<AlUnmapBuffer>(alGetProcAddress("alUnmapBufferSOFT"));
        found.flush = reinterpret_cast<AlFlushMappedBuffer>(alGetProcAddress("alFlushMappedBufferSOFT"));
        return found;
    }();
    return functions;
}

// Only 8- or 16-bit PCM in one or two channels passes, and nBlockAlign must equal channels times
// bytes per sample; for example, 16-bit stereo needs 4. nAvgBytesPerSec is not checked.
bool IsValidFormat(const WAVEFORMATEX* format)
{
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (format->nChannels < 1 || format->nChannels > 2)
        return false;
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16)
        return false;
    if (format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8)
        return false;
    return format->nSamplesPerSec >= DSBFREQUENCY_MIN && format->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

DS3DBUFFER Default3D()
{
    DS3DBUFFER params{};
    params.dwSize = sizeof(DS3DBUFFER);
    params.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    params.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    // The cone points along +Z, the device's forward direction.
    params.vConeOrientation = {0.0f, 0.0f, 1.0f};
    params.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    params.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    params.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    params.dwMode = DS3DMODE_NORMAL;
    return params;
}

// Frames of 16-bit or 8-bit stereo data mixed to mono of the same sample type.
std::vector<uint8_t> MixToMono(const std::vector<uint8_t>& data, const WAVEFORMATEX& format)
{
    // A trailing partial frame is dropped.
    size_t frames = data.size() / format.nBlockAlign;
    std::vector<uint8_t> mono(frames * format.nBlockAlign / 2);
    for (size_t i = 0; i < frames; ++i) {
        if (format.wBitsPerSample == 16) {
            int16_t samples[2];
            std::memcpy(samples, &data[i * 4], 4);
            // Averaging halves the sum; for example, 1000 and -2000 give -500.
            int16_t mixed = static_cast<int16_t>((samples[0] + samples[1]) / 2);
            std::memcpy(&mono[i * 2], &mixed, 2);
        } else {
            // Unsigned 8-bit samples average around 128, so silence stays silence; for example,
            // 200 and 100 give 150.
            mono[i] = static_cast<uint8_t>((data[i * 2] + data[i * 2 + 1]) / 2);
        }
    }
    return mono;
}

}  // namespace

// ---- device

CSoundDevice::CSoundDevice(ALCdevice* device, ALCcontext* context, bool loopback)
    : m_pDevice(device), m_pContext(context), m_bLoopback(loopback)
{
    // The clamped inverse model matches the reference and maximum distances that Apply3D sets from
    // each buffer's min and max distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    SetLiveDevice(this);
}

CSoundDevice::~CSoundDevice()
{
    // Deregistered first, while the context still exists.
    SetLiveDevice(nullptr);
    // The context is made non-current before it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_pContext);
    alcCloseDevice(m_pDevice);
}

HRESULT CSoundDevice::QueryInterface(REFIID, void** ppvObject)
{
    // No interface is offered; the out pointer is nulled when given.
    if (ppvObject)
        *ppvObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT CSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* ppDSBuffer, void* pUnkOuter)
{
    if (!desc || !ppDSBuffer || pUnkOuter || desc->dwSize < sizeof(DSBUFFERDESC))
        return DSERR_INVALIDPARAM;
    *ppDSBuffer = nullptr;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        // A primary buffer request may not carry a size, a format or frequency control.
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat || (desc->dwFlags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_INVALIDPARAM;
        // Each further request shares the one instance with a new reference; ForgetPrimary in its
        // destructor lets a later request build a fresh one.
        if (m_pPrimary)
            m_pPrimary->AddRef();
        else
            m_pPrimary = new CPrimaryBuffer(this, desc->dwFlags);
        *ppDSBuffer = m_pPrimary;
        return DS_OK;
    }
    // The format is checked before the size, so a bad format reports DSERR_BADFORMAT even if the
    // size is also out of range.
    if (!IsValidFormat(desc->lpwfxFormat))
        return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    auto* buffer = new CSecondaryBuffer(this, *desc);
    // Construction fails softly when OpenAL could not generate the source or buffer; releasing the
    // object destroys it.
    if (!buffer->IsValid()) {
        buffer->Release();
        return DSERR_OUTOFMEMORY;
    }
    *ppDSBuffer = buffer;
    return DS_OK;
}

HRESULT CSoundDevice::GetCaps(LPDSCAPS caps)
{
    if (!caps || caps->dwSize < sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    ALCint mono = 0;
    ALCint stereo = 0;
    alcGetIntegerv(m_pDevice, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(m_pDevice, ALC_STEREO_SOURCES, 1, &stereo);
    DWORD live;
    {
        std::lock_guard<std::mutex> lock(m_buffersLock);
        live = static_cast<DWORD>(m_buffers.size());
    }
    // Every OpenAL source counts as a hardware mixing slot, mono and stereo alike.
    DWORD all = static_cast<DWORD>(mono + stereo);
    // dwSize is kept across the zeroing so that the caller's value comes back.
    DWORD size = caps->dwSize;
    std::memset(caps, 0, sizeof(DSCAPS));
    caps->dwSize = size;
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                    DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    caps->dwMaxHwMixingAllBuffers = caps->dwMaxHwMixingStaticBuffers = all;
    // Free slots are the total minus live secondary buffers, floored at 0; for example, 256
    // sources and 10 buffers leave 246.
    caps->dwFreeHwMixingAllBuffers = caps->dwFreeHwMixingStaticBuffers = all > live ? all - live : 0;
    // 3D slots count only mono sources, since 3D buffers play mono data.
    caps->dwMaxHw3DAllBuffers = caps->dwMaxHw3DStaticBuffers = static_cast<DWORD>(mono);
    caps->dwFreeHw3DAllBuffers = caps->dwFreeHw3DStaticBuffers =
        static_cast<DWORD>(mono) > live ? static_cast<DWORD>(mono) - live : 0;
    return DS_OK;
}

HRESULT CSoundDevice::SetCooperativeLevel(HWND, DWORD dwLevel)
{
    // Only the normal and priority levels are accepted; the window is ignored.
    return dwLevel == DSSCL_NORMAL || dwLevel == DSSCL_PRIORITY ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT CSoundDevice::GetSpeakerConfig(LPDWORD config)
{
    if (!config)
        return DSERR_INVALIDPARAM;
    ALCint hrtf = ALC_FALSE;
    if (alcIsExtensionPresent(m_pDevice, "ALC_SOFT_HRTF"))
        alcGetIntegerv(m_pDevice, ALC_HRTF_SOFT, 1, &hrtf);
    // HRTF output is reported as headphones, ahead of any channel layout.
    if (hrtf == ALC_TRUE) {
        *config = DSSPEAKER_HEADPHONE;
        return DS_OK;
    }
    // Only a loopback device tells its channel layout; the system's outputs are taken as stereo.
    ALCint channels = ALC_STEREO_SOFT;
    if (m_bLoopback)
        alcGetIntegerv(m_pDevice, ALC_FORMAT_CHANNELS_SOFT, 1, &channels);
    switch (channels) {
    case ALC_MONO_SOFT:
        *config = DSSPEAKER_MONO;
        break;
    case ALC_QUAD_SOFT:
        *config = DSSPEAKER_QUAD;
        break;
    case ALC_5POINT1_SOFT:
        *config = DSSPEAKER_5POINT1;
        break;
    case ALC_7POINT1_SOFT:
        *config = DSSPEAKER_7POINT1;
        break;
    default:
        *config = DSSPEAKER_STEREO;
        break;
    }
    return DS_OK;
}

void CSoundDevice::SetRolloffFactor(float rolloff)
{
    // Stored first, because Apply3D reads it back through GetRolloffFactor.
    m_rolloff = rolloff;
    // The set's lock is held while each buffer's Apply3D takes that buffer's own lock, so the
    // order is device lock, then buffer lock.
    std::lock_guard<std::mutex> lock(m_buffersLock);
    for (CSecondaryBuffer* buffer : m_buffers)
        buffer->Apply3D();
}

void CSoundDevice::AddBuffer(CSecondaryBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(m_buffersLock);
    m_buffers.insert(buffer);
}

void CSoundDevice::RemoveBuffer(CSecondaryBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(m_buffersLock);
    m_buffers.erase(buffer);
}

// ---- primary buffer and listener

CPrimaryBuffer::CPrimaryBuffer(CSoundDevice* device, DWORD flags) : m_pDevice(device), m_flags(flags)
{
    // The buffer holds a device reference for its whole life; the destructor releases it.
    m_pDevice->AddRef();
    // Reported defaults are 22050 Hz, 16-bit stereo, 4-byte blocks and 88200 bytes per second.
    m_format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    m_listener = {};
    m_listener.dwSize = sizeof(DS3DLISTENER);
    m_listener.vOrientFront = {0.0f, 0.0f, 1.0f};
    m_listener.vOrientTop = {0.0f, 1.0f, 0.0f};
    m_listener.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    m_listener.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    m_listener.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    // Pushes the default listener to OpenAL at once.
    ApplyListener();
}

CPrimaryBuffer::~CPrimaryBuffer()
{
    m_pDevice->ForgetPrimary();
    m_pDevice->Release();
}

HRESULT CPrimaryBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    // The listener interface is only handed out when the buffer was created with 3D control.
    if (riid == IID_IDirectSoundBuffer)
        *ppvObject = static_cast<IDirectSoundBuffer*>(this);
    else if (riid == IID_IDirectSound3DListener && (m_flags & DSBCAPS_CTRL3D))
        *ppvObject = static_cast<IDirectSound3DListener*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CPrimaryBuffer::GetCaps(LPDSBCAPS caps)
{
    if (!caps || caps->dwSize < sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *caps = {caps->dwSize, m_flags, 0, 0, 0};
    return DS_OK;
}

HRESULT CPrimaryBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    if (play)
        *play = 0;
    if (write)
        *write = 0;
    return DS_OK;
}

HRESULT CPrimaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD allocated, LPDWORD written)
{
    if (format && allocated >= sizeof(WAVEFORMATEX))
        *format = m_format;
    if (written)
        *written = sizeof(WAVEFORMATEX);
    // Succeeds if either out pointer is given; a format buffer that is too small only gets the
    // required size through written.
    return format || written ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT CPrimaryBuffer::GetVolume(LONG* volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    *volume = m_volume;
    return DS_OK;
}

HRESULT CPrimaryBuffer::GetFrequency(LPDWORD)
{
    return DSERR_CONTROLUNAVAIL;
}

HRESULT CPrimaryBuffer::GetStatus(LPDWORD status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
}

HRESULT CPrimaryBuffer::Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD)
{
    // The primary buffer has no data to lock; Play, Stop and Restore are no-ops, and position
    // setting and unlocking are rejected.
    return DSERR_INVALIDCALL;
}

HRESULT CPrimaryBuffer::Play(DWORD, DWORD, DWORD)
{
    return DS_OK;
}

HRESULT CPrimaryBuffer::SetCurrentPosition(DWORD)
{
    return DSERR_INVALIDCALL;
}

// The mix runs at the device's own rate; the asked format is kept for GetFormat.
HRESULT CPrimaryBuffer::SetFormat(LPCWAVEFORMATEX format)
{
    if (!IsValidFormat(format))
        return DSERR_BADFORMAT;
    m_format = *format;
    m_format.cbSize = 0;
    return DS_OK;
}

HRESULT CPrimaryBuffer::SetVolume(LONG volume)
{
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    m_volume = volume;
    // The primary volume becomes the listener's gain, scaling every source.
    alListenerf(AL_GAIN, GainOf(volume));
    return DS_OK;
}

HRESULT CPrimaryBuffer::SetFrequency(DWORD)
{
    return DSERR_CONTROLUNAVAIL;
}

HRESULT CPrimaryBuffer::Stop()
{
    return DS_OK;
}

HRESULT CPrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD)
{
    return DSERR_INVALIDCALL;
}

HRESULT CPrimaryBuffer::Restore()
{
    return DS_OK;
}

HRESULT CPrimaryBuffer::GetAllParameters(LPDS3DLISTENER listener)
{
    if (!listener || listener->dwSize < sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    *listener = m_listener;
    return DS_OK;
}

HRESULT CPrimaryBuffer::GetDistanceFactor(D3DVALUE* factor)
{
    if (!factor)
        return DSERR_INVALIDPARAM;
    *factor = m_listener.flDistanceFactor;
    return DS_OK;
}

HRESULT CPrimaryBuffer::SetAllParameters(LPCDS3DLISTENER listener, DWORD)
{
    if (!listener || listener->dwSize < sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    // Writing !(x > 0) also rejects NaN; rolloff and Doppler must lie in 0..10.
    if (!(listener->flDistanceFactor > 0.0f) || listener->flRolloffFactor < 0.0f || listener->flRolloffFactor > 10.0f ||
        listener->flDopplerFactor < 0.0f || listener->flDopplerFactor > 10.0f)
        return DSERR_INVALIDPARAM;
    m_listener = *listener;
    ApplyListener();
    return DS_OK;
}

HRESULT CPrimaryBuffer::SetDistanceFactor(D3DVALUE factor, DWORD apply)
{
    // Copy, change one field, then validate the whole set; an invalid value leaves the stored
    // listener unchanged.
    DS3DLISTENER changed = m_listener;
    changed.flDistanceFactor = factor;
    return SetAllParameters(&changed, apply);
}

HRESULT CPrimaryBuffer::SetRolloffFactor(D3DVALUE rolloff, DWORD apply)
{
    DS3DLISTENER changed = m_listener;
    changed.flRolloffFactor = rolloff;
    return SetAllParameters(&changed, apply);
}

void CPrimaryBuffer::ApplyListener()
{
    ALfloat position[3];
    ALfloat velocity[3];
    ALfloat orientation[6];
    ToAl(m_listener.vPosition, position);
    ToAl(m_listener.vVelocity, velocity);
    ToAl(m_listener.vOrientFront, orientation);
    // AL_ORIENTATION takes the forward vector followed by the up vector, six floats in all.
    ToAl(m_listener.vOrientTop, orientation + 3);
    alListenerfv(AL_POSITION, position);
    alListenerfv(AL_VELOCITY, velocity);
    alListenerfv(AL_ORIENTATION, orientation);
    // Units are distance-factor metres: the speed of sound in units keeps Doppler shifts physical.
    alSpeedOfSound(343.3f / m_listener.flDistanceFactor);
    alDopplerFactor(m_listener.flDopplerFactor);
    // Reapplying every buffer happens only when the rolloff actually changed.
    if (m_listener.flRolloffFactor != m_pDevice->GetRolloffFactor())
        m_pDevice->SetRolloffFactor(m_listener.flRolloffFactor);
}

// ---- secondary buffers

CSecondaryBuffer::CSecondaryBuffer(CSoundDevice* device, const DSBUFFERDESC& desc)
    : m_pDevice(device), m_flags(desc.dwFlags | DSBCAPS_STATIC), m_format(*desc.lpwfxFormat),
      m_data(desc.dwBufferBytes - desc.dwBufferBytes % desc.lpwfxFormat->nBlockAlign, 0),
      m_frequency(desc.lpwfxFormat->nSamplesPerSec), m_3d(Default3D())
{
    // The buffer's data size was rounded down to whole frames; for example, 1001 bytes at block 4
    // keep 1000. The flags always gain DSBCAPS_STATIC.
    m_format.cbSize = 0;
    // 8-bit PCM is unsigned: its silence is 128.
    if (m_format.wBitsPerSample == 8)
        std::fill(m_data.begin(), m_data.end(), uint8_t{128});
    m_pDevice->AddRef();
    // The pending error is cleared first, so each check after a generation call sees only its own
    // error.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR)
        m_source = 0;
    alGenBuffers(1, &m_buffer);
    if (alGetError() != AL_NO_ERROR)
        m_buffer = 0;
    // When generation failed, the buffer stops here unregistered and CreateSoundBuffer releases
    // it.
    if (!IsValid())
        return;
    if (!Is3D())
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    // Mapped storage is preferred; a full upload is the fallback.
    if (!MapStorage())
        Upload();
    Apply3D();
    // Registered last, so SetRolloffFactor only ever reaches a fully set up buffer.
    m_pDevice->AddBuffer(this);
}

CSecondaryBuffer::~CSecondaryBuffer()
{
    // Deregistered before teardown, so a concurrent rolloff change cannot touch a buffer being
    // destroyed.
    m_pDevice->RemoveBuffer(this);
    if (m_source) {
        alSourceStop(m_source);
        // The buffer is detached before deletion, because OpenAL will not delete a buffer a source
        // still holds.
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
    }
    // The storage is unmapped before its buffer is deleted.
    if (m_pMapped)
        MapBufferFunctions().unmap(m_buffer);
    if (m_buffer)
        alDeleteBuffers(1, &m_buffer);
    m_pDevice->Release();
}

HRESULT CSecondaryBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IDirectSoundBuffer)
        *ppvObject = static_cast<IDirectSoundBuffer*>(this);
    else if (riid == IID_IDirectSound3DBuffer && Is3D())
        *ppvObject = static_cast<IDirectSound3DBuffer*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CSecondaryBuffer::GetCaps(LPDSBCAPS caps)
{
    if (!caps || caps->dwSize < sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *caps = {caps->dwSize, m_flags, static_cast<DWORD>(m_data.size()), 0, 0};
    return DS_OK;
}

ALint CSecondaryBuffer::PlayingFrame() const
{
    ALint frame = 0;
    // AL_SAMPLE_OFFSET counts frames, not bytes.
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &frame);
    return frame;
}

HRESULT CSecondaryBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // While stopped, a buffer that played through reports 0, and one stopped or repositioned
    // reports its resting frame. For example, frame 100 of 16-bit stereo is byte 400; the play and
    // write cursors are always equal.
    ALint frame = state == AL_PLAYING ? PlayingFrame() : (m_bStarted ? 0 : m_restFrame);
    DWORD bytes = static_cast<DWORD>(frame) * m_format.nBlockAlign;
    if (play)
        *play = bytes;
    if (write)
        *write = bytes;
    return DS_OK;
}

HRESULT CSecondaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD allocated, LPDWORD written)
{
    if (format && allocated >= sizeof(WAVEFORMATEX))
        *format = m_format;
    if (written)
        *written = sizeof(WAVEFORMATEX);
    return format || written ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT CSecondaryBuffer::GetVolume(LONG* volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    *volume = m_volume;
    return DS_OK;
}

HRESULT CSecondaryBuffer::GetFrequency(LPDWORD frequency)
{
    if (!frequency)
        return DSERR_INVALIDPARAM;
    *frequency = m_frequency;
    return DS_OK;
}

HRESULT CSecondaryBuffer::GetStatus(LPDWORD status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_lock);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    *status = 0;
    if (state == AL_PLAYING)
        *status = DSBSTATUS_PLAYING | (m_bLooping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT CSecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                               DWORD flags)
{
    DWORD size = static_cast<DWORD>(m_data.size());
    if (!ptr1 || !bytes1)
        return DSERR_INVALIDPARAM;
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        DWORD write = 0;
        // The write cursor equals the play cursor, as GetCurrentPosition reports.
        GetCurrentPosition(nullptr, &write);
        offset = write;
    }
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = size;
    // Sizes count bytes of the frame-rounded data; an empty request or one larger than the buffer
    // is rejected.
    if (offset >= size || bytes > size || bytes == 0)
        return DSERR_INVALIDPARAM;
    // With a 1000-byte buffer, offset 800 and 400 bytes, the first part is 200 bytes at 800 and
    // the wrapped part is 200 bytes from the start.
    DWORD first = std::min(bytes, size - offset);
    *ptr1 = m_data.data() + offset;
    *bytes1 = first;
    DWORD wrapped = bytes - first;
    if (ptr2)
        *ptr2 = wrapped ? m_data.data() : nullptr;
    if (bytes2)
        *bytes2 = wrapped;
    // The outputs have already been filled when a wrap without a second pointer pair is rejected.
    if (wrapped && (!ptr2 || !bytes2))
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT CSecondaryBuffer::Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2)
{
    auto* start = static_cast<uint8_t*>(ptr1);
    // Only ptr1 is checked against the data range; it decides whether the unlock belongs to this
    // buffer.
    if (start < m_data.data() || start >= m_data.data() + m_data.size())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_lock);
    // Mapped storage copies only the unlocked ranges, while the fallback re-uploads the whole
    // data.
    if (m_pMapped) {
        CopyToMapped(start, bytes1);
        if (ptr2)
            CopyToMapped(static_cast<uint8_t*>(ptr2), bytes2);
    } else {
        Upload();
    }
    return DS_OK;
}

// Hands part of the data to the mapped storage while the source may play on (a ring buffer being refilled
// behind its play cursor).
void CSecondaryBuffer::CopyToMapped(const uint8_t* start, DWORD bytes)
{
    const size_t offset = static_cast<size_t>(start - m_data.data());
    // The range is clipped to the data's end; for example, 1000 bytes of data, offset 900 and 200
    // bytes copy 100.
    const size_t end = std::min(m_data.size(), offset + bytes);
    if (end <= offset)
        return;
    std::memcpy(static_cast<uint8_t*>(m_pMapped) + offset, start, end - offset);
    // Flushing makes the written range visible to OpenAL's mixer.
    MapBufferFunctions().flush(m_buffer, static_cast<ALsizei>(offset), static_cast<ALsizei>(end - offset));
}

// The buffer's storage mapped for writing for as long as it lives; false when OpenAL cannot do that, or
// for a 3D buffer of stereo data, which OpenAL gets mixed to mono.
bool CSecondaryBuffer::MapStorage()
{
    const TMapBufferFunctions& functions = MapBufferFunctions();
    if (!functions.IsComplete() || (Is3D() && m_format.nChannels == 2))
        return false;
    const auto size = static_cast<ALsizei>(m_data.size());
    alGetError();
    // The storage starts with the current data, which holds silence at construction.
    functions.storage(m_buffer, AlFormat(), m_data.data(), size, static_cast<ALsizei>(m_format.nSamplesPerSec),
                      kMapWrite | kMapPersistent);
    if (alGetError() != AL_NO_ERROR)
        return false;
    m_pMapped = functions.map(m_buffer, 0, size, kMapWrite | kMapPersistent);
    if (!m_pMapped)
        return false;
    // The source is attached once; later writes go through the mapping without detaching it.
    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
    return true;
}

ALenum CSecondaryBuffer::AlFormat() const
{
    // 3D buffers always use a mono format, because OpenAL only positions mono sources; stereo data
    // is mixed down for them.
    bool mono = m_format.nChannels == 1 || Is3D();
    if (m_format.wBitsPerSample == 16)
        return mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    return mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
}

// Without mapped storage a source cannot change its buffer's data while it holds it: the source lets go,
// the data is replaced, and a playing source goes on from where it was, after a break.
void CSecondaryBuffer::Upload()
{
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // The frame is read before stopping, so playback can resume at the same point.
    ALint frame = state == AL_PLAYING ? PlayingFrame() : 0;
    alSourceStop(m_source);
    // The buffer is detached first, because alBufferData fails on a buffer that a source holds.
    alSourcei(m_source, AL_BUFFER, 0);
    ALenum format = AlFormat();
    // Stereo data for a 3D buffer is mixed to mono to match AlFormat.
    if (m_format.nChannels == 2 && Is3D()) {
        std::vector<uint8_t> mixed = MixToMono(m_data, m_format);
        alBufferData(m_buffer, format, mixed.data(), static_cast<ALsizei>(mixed.size()),
                     static_cast<ALsizei>(m_format.nSamplesPerSec));
    } else {
        alBufferData(m_buffer, format, m_data.data(), static_cast<ALsizei>(m_data.size()),
                     static_cast<ALsizei>(m_format.nSamplesPerSec));
    }
    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
    // Only a source that was playing is restarted, at its old frame; a stopped one stays stopped.
    if (state == AL_PLAYING) {
        alSourcei(m_source, AL_SAMPLE_OFFSET, frame);
        alSourcePlay(m_source);
    }
}

HRESULT CSecondaryBuffer::Play(DWORD, DWORD, DWORD flags)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Looping is reset on every call, even when the source is already playing.
    m_bLooping = (flags & DSBPLAY_LOOPING) != 0;
    alSourcei(m_source, AL_LOOPING, m_bLooping ? AL_TRUE : AL_FALSE);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // Only a stopped source is positioned and started. It starts at frame 0 after playing through,
    // and otherwise at the resting frame set by Stop or SetCurrentPosition.
    if (state != AL_PLAYING) {
        alSourcei(m_source, AL_SAMPLE_OFFSET, m_bStarted ? 0 : m_restFrame);
        alSourcePlay(m_source);
    }
    m_bStarted = true;
    return DS_OK;
}

HRESULT CSecondaryBuffer::SetCurrentPosition(DWORD position)
{
    if (position >= m_data.size())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_lock);
    // Bytes become whole frames; for example, position 403 in 16-bit stereo gives frame 100.
    ALint frame = static_cast<ALint>(position / m_format.nBlockAlign);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // A playing source jumps at once, while a stopped one keeps the frame for the next Play.
    if (state == AL_PLAYING) {
        alSourcei(m_source, AL_SAMPLE_OFFSET, frame);
    } else {
        m_bStarted = false;
        m_restFrame = frame;
    }
    return DS_OK;
}

HRESULT CSecondaryBuffer::SetFormat(LPCWAVEFORMATEX)
{
    // The format is fixed at creation.
    return DSERR_INVALIDCALL;
}

HRESULT CSecondaryBuffer::SetVolume(LONG volume)
{
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    m_volume = volume;
    // Volume maps to source gain through the same decibel curve as the primary buffer.
    alSourcef(m_source, AL_GAIN, GainOf(volume));
    return DS_OK;
}

HRESULT CSecondaryBuffer::SetFrequency(DWORD frequency)
{
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    // DSBFREQUENCY_ORIGINAL resets the rate to the data's own rate.
    if (frequency == DSBFREQUENCY_ORIGINAL)
        frequency = m_format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    m_frequency = frequency;
    // Pitch is the ratio to the data's rate; for example, 44100 on 22050 Hz data gives 2.0.
    alSourcef(m_source, AL_PITCH, static_cast<ALfloat>(frequency) / static_cast<ALfloat>(m_format.nSamplesPerSec));
    return DS_OK;
}

HRESULT CSecondaryBuffer::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // A playing source keeps its current frame for the next Play. A source that played through
    // rests at 0, and one already stopped keeps the frame SetCurrentPosition gave it.
    if (state == AL_PLAYING)
        m_restFrame = PlayingFrame();
    else if (m_bStarted)
        m_restFrame = 0;
    m_bStarted = false;
    alSourceStop(m_source);
    return DS_OK;
}

HRESULT CSecondaryBuffer::Restore()
{
    return DS_OK;
}

HRESULT CSecondaryBuffer::GetAllParameters(LPDS3DBUFFER params)
{
    if (!params || params->dwSize < sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_lock);
    *params = m_3d;
    return DS_OK;
}

HRESULT CSecondaryBuffer::GetPosition(DS3DVECTOR* position)
{
    if (!position)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_lock);
    *position = m_3d.vPosition;
    return DS_OK;
}

HRESULT CSecondaryBuffer::SetAllParameters(LPCDS3DBUFFER params, DWORD)
{
    // !(min > 0) also rejects NaN; the max distance may not be below the min, and the mode must be
    // at most DS3DMODE_DISABLE.
    if (!params || params->dwSize < sizeof(DS3DBUFFER) || !(params->flMinDistance > 0.0f) ||
        params->flMaxDistance < params->flMinDistance || params->dwMode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    {
        // Stored even for a non-3D buffer; Apply3D then ignores it.
        std::lock_guard<std::mutex> lock(m_lock);
        m_3d = *params;
    }
    // Called after the scoped lock is released, because Apply3D takes m_lock itself.
    Apply3D();
    return DS_OK;
}

HRESULT CSecondaryBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only the position changes; the other 3D parameters keep their stored values.
        m_3d.vPosition = {x, y, z};
    }
    Apply3D();
    return DS_OK;
}

void CSecondaryBuffer::Apply3D()
{
    if (!Is3D())
        return;
    // Callers must not hold m_lock here; SetAllParameters and SetPosition release it first.
    std::lock_guard<std::mutex> lock(m_lock);
    bool disabled = m_3d.dwMode == DS3DMODE_DISABLE;
    // Head-relative and disabled modes are both listener-relative; disabled also pins the source
    // at the listener with no velocity.
    alSourcei(m_source, AL_SOURCE_RELATIVE, m_3d.dwMode != DS3DMODE_NORMAL ? AL_TRUE : AL_FALSE);
    SetSourceVector(m_source, AL_POSITION, disabled ? DS3DVECTOR{0.0f, 0.0f, 0.0f} : m_3d.vPosition);
    SetSourceVector(m_source, AL_VELOCITY, disabled ? DS3DVECTOR{0.0f, 0.0f, 0.0f} : m_3d.vVelocity);
    SetSourceVector(m_source, AL_DIRECTION, m_3d.vConeOrientation);
    alSourcef(m_source, AL_CONE_INNER_ANGLE, static_cast<ALfloat>(m_3d.dwInsideConeAngle));
    alSourcef(m_source, AL_CONE_OUTER_ANGLE, static_cast<ALfloat>(m_3d.dwOutsideConeAngle));
    // The outside cone volume uses the same decibel-to-gain curve as SetVolume.
    alSourcef(m_source, AL_CONE_OUTER_GAIN, GainOf(m_3d.lConeOutsideVolume));
    alSourcef(m_source, AL_REFERENCE_DISTANCE, m_3d.flMinDistance);
    alSourcef(m_source, AL_MAX_DISTANCE, m_3d.flMaxDistance);
    // Rolloff is device-wide, the value the listener last set through
    // CSoundDevice::SetRolloffFactor.
    alSourcef(m_source, AL_ROLLOFF_FACTOR, m_pDevice->GetRolloffFactor());
}

}  // namespace Platform::Audio
