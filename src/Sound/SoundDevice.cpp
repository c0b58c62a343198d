/*
 * Owns the process-wide sound device, its primary buffer and its 3-D listener as globals.
 * InitDirectSound creates them in that order and logs the device's capabilities and speaker setup;
 * ReleaseDirectSound lifts the master mute before releasing them. The listener setters keep a copy
 * of the listener's parameters in g_listener, which GetListenerRecord returns. Master mute drops
 * the primary buffer to its minimum level and later restores the level read when the buffer was
 * set up.
 */
#include "Sound/SoundDevice.h"

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

// Swaps the second and third components, so {1, 2, 3} becomes {1, 3, 2}. The caller's array must
// hold three floats.
DS3DVECTOR SwapYZ(const float* v)
{
    return {v[0], v[2], v[1]};
}

namespace {

// A copy of the listener's parameters, filled from the listener at setup and updated by each
// setter even when the device call fails.
DS3DLISTENER g_listener = {};
DSCAPS g_caps = {};
// The primary level is read once, at setup; unmuting returns to it, not to a level read at the
// moment of muting.
LONG g_savedPrimaryVolume = 0;
bool g_bMasterMuted = false;

BOOL LogSoundDevice(GUID*, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(g_Log, " Sound device: %s\n", description);
    LogPrintf(g_Log, " Device module: %s\n", module);
    // Returning TRUE keeps the enumeration going, so every device is logged.
    return TRUE;
}

DSCAPS ReadCaps()
{
    DSCAPS caps = {};
    // dwSize must be set before GetCaps; on failure the record comes back with only that field
    // filled.
    caps.dwSize = sizeof(DSCAPS);
    HRESULT hr = g_pDS->GetCaps(&caps);
    if (FAILED(hr))
        LogPrintf(g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DXGetErrorStringA(hr));
    return caps;
}

void LogCaps(const DSCAPS& caps)
{
    static const struct {
        DWORD flag;
        const char* text;
    } kFlags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    LogPrintf(g_Log, " Sound device parameters:\n");
    for (const auto& flag : kFlags)
        if (caps.dwFlags & flag.flag)
            LogPrintf(g_Log, "%s", flag.text);
    LogPrintf(g_Log, "  supports sample rates from %u Hz to %u Hz\n", caps.dwMinSecondarySampleRate,
              caps.dwMaxSecondarySampleRate);
    LogPrintf(g_Log, "  number of unallocated static buffers %u\n", caps.dwFreeHwMixingStaticBuffers);
    LogPrintf(g_Log, "  maximum number of static buffers %u\n", caps.dwMaxHwMixingStaticBuffers);
    LogPrintf(g_Log, "  number of unallocated 3-D buffers %u\n", caps.dwFreeHw3DStaticBuffers);
    LogPrintf(g_Log, "  maximum number of static 3-D buffers %u\n", caps.dwMaxHw3DStaticBuffers);
}

HRESULT CreatePrimaryBuffer()
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    // The first try asks for volume control, which master mute uses; if that fails, the buffer is
    // created with 3-D control alone.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
              DXGetErrorStringA(hr));
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr))
        LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", DXGetErrorStringA(hr));
    return hr;
}

// The listener and the primary format, once the primary buffer exists.
HRESULT SetUpListener()
{
    // The listener is obtained from the primary buffer, so CreatePrimaryBuffer must have succeeded
    // first.
    HRESULT hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  DXGetErrorStringA(hr));
        return hr;
    }
    g_listener.dwSize = sizeof(DS3DLISTENER);
    g_pDSListener->GetAllParameters(&g_listener);

    // PCM with 2 channels at 44100 Hz and 16 bits: the block is 2 × 2 = 4 bytes and the byte rate
    // 44100 × 4 = 176400.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: SetFormat returned %s\n", DXGetErrorStringA(hr));
        return hr;
    }
    g_pDSBPrimary->GetVolume(&g_savedPrimaryVolume);
    // 0 is S_OK.
    return 0;
}

template <class T>
void ReleaseGlobal(T*& object, const char* line)
{
    if (!object)
        return;
    // An object is logged and released only when set, and then nulled, so a second release does
    // nothing.
    LogPrintf(g_Log, "%s", line);
    object->Release();
    object = nullptr;
}

const char* StereoGeometryText(unsigned degrees)
{
    // Only these arc sizes have a text; any other gives an empty string.
    switch (degrees) {
    case 5:
        return "The speakers are directed over an arc of 5 degrees.";
    case 10:
        return "The speakers are directed over an arc of 10 degrees.";
    case 20:
        return "The speakers are directed over an arc of 20 degrees.";
    case 180:
        return "The speakers are directed over an arc of 180 degrees.";
    default:
        return "";
    }
}

}  // namespace

HRESULT InitDirectSound(HWND window)
{
    DirectSoundEnumerateA(LogSoundDevice, nullptr);
    HRESULT hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", DXGetErrorStringA(hr));
        return hr;
    }
    g_caps = ReadCaps();
    LogCaps(g_caps);
    LogPrintf(g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

    // The priority level is needed for SetUpListener to set the primary buffer's format.
    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", DXGetErrorStringA(hr));
        return hr;
    }
    hr = CreatePrimaryBuffer();
    if (FAILED(hr))
        return hr;
    return SetUpListener();
}

HRESULT ReleaseDirectSound()
{
    // Unmuting first puts the saved level back on the primary buffer before it is released.
    if (g_bMasterMuted)
        ToggleMasterMute();
    // The device that made the primary buffer and the listener is released last.
    ReleaseGlobal(g_pDSBPrimary, " Release g_pDSBPrimary\n");
    ReleaseGlobal(g_pDSListener, " Release g_pDSListener\n");
    ReleaseGlobal(g_pDS, " Release g_pDS\n");
    return 0;
}

HRESULT SetDistanceFactor(float metresPerUnit)
{
    if (!g_pDSListener)
        return E_FAIL;
    HRESULT hr = g_pDSListener->SetDistanceFactor(metresPerUnit, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", DXGetErrorStringA(hr));
    // The record takes the value whether or not the listener accepted it.
    g_listener.flDistanceFactor = metresPerUnit;
    return hr;
}

HRESULT SetRolloffFactor(float rolloff)
{
    if (!g_pDSListener)
        return E_FAIL;
    HRESULT hr = g_pDSListener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SetRolloffFactor error: SetRolloffFactor returned %s\n", DXGetErrorStringA(hr));
    g_listener.flRolloffFactor = rolloff;
    return hr;
}

float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    float factor = 0.0f;
    HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", DXGetErrorStringA(hr));
        return 0.0f;
    }
    return factor;
}

HRESULT SetListenerParameters(const float* position, const float* velocity, const float* front, const float* top,
                              float dopplerFactor)
{
    // The record is updated before the listener check, so it holds the values even without a
    // listener; SetAllParameters then sends the whole record at once.
    g_listener.vPosition = SwapYZ(position);
    g_listener.vVelocity = SwapYZ(velocity);
    g_listener.vOrientFront = SwapYZ(front);
    g_listener.vOrientTop = SwapYZ(top);
    g_listener.flDopplerFactor = dopplerFactor;
    if (!g_pDSListener)
        return E_FAIL;
    return g_pDSListener->SetAllParameters(&g_listener, DS3D_IMMEDIATE);
}

const DS3DLISTENER& GetListenerRecord()
{
    return g_listener;
}

const DSCAPS& GetSoundDeviceCaps()
{
    return g_caps;
}

DSCAPS GetSoundDeviceBufferCaps()
{
    // Without a device, the record is empty except for dwSize.
    if (!g_pDS) {
        DSCAPS caps = {};
        caps.dwSize = sizeof(DSCAPS);
        return caps;
    }
    return ReadCaps();
}

std::string GetSoundDeviceSpeakerConfig()
{
    static const char* const kTexts[] = {
        "The audio is passed through directly, without being configured for speakers.",
        "The audio is played through headphones.",
        "The audio is played through a single speaker.",
        "The audio is played through quadraphonic speakers.",
        "The audio is played through stereo speakers.\n",
        "The audio is played through surround speakers.",
        "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.",
        "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.",
    };
    const std::string unknown = "unknown speaker config";
    if (!g_pDS)
        return unknown;
    DWORD config = 0;
    HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", DXGetErrorStringA(hr));
        return unknown;
    }
    // DSSPEAKER_CONFIG keeps the arrangement, which indexes kTexts in the order of the DSSPEAKER
    // values; an out-of-range value gives the unknown text.
    unsigned arrangement = DSSPEAKER_CONFIG(config);
    if (arrangement >= std::size(kTexts))
        return unknown;
    std::string text = kTexts[arrangement];
    // Only stereo carries a geometry, the speakers' arc in degrees, and it adds a sentence when
    // StereoGeometryText knows that arc.
    if (arrangement == DSSPEAKER_STEREO)
        text += StereoGeometryText(DSSPEAKER_GEOMETRY(config));
    return text;
}

IDirectSound8* GetDirectSound()
{
    return g_pDS;
}

void ToggleMasterMute()
{
    if (!g_pDSBPrimary)
        return;
    // Muting sets the minimum level; unmuting restores the level saved at setup.
    if (g_bMasterMuted) {
        g_pDSBPrimary->SetVolume(g_savedPrimaryVolume);
        g_bMasterMuted = false;
    } else {
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        g_bMasterMuted = true;
    }
}

bool IsMasterMuted()
{
    return g_bMasterMuted;
}

bool PauseDirectSound()
{
    // False when there is no device; otherwise whatever the platform's pause call reports.
    return g_pDS != nullptr && Platform::Audio::PauseOutput();
}

bool ResumeDirectSound()
{
    // False when there is no device; otherwise whatever the platform's resume call reports.
    return g_pDS != nullptr && Platform::Audio::ResumeOutput();
}
