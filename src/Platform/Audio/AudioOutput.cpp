/*
 * Keeps the output choice, the loopback rate and the one live device behind a single mutex, and
 * opens the OpenAL device for the sound device factory. DirectSoundCreate8 copies the choice under
 * the lock, refuses while a device lives, then opens the system default device or a loopback
 * device and makes a new context current. The device object registers itself through
 * SetLiveDevice, after which RenderLoopback, PauseOutput and ResumeOutput act on it under the same
 * lock. Enumeration reports entries that match the current choice.
 */
#include "Platform/Audio/AudioOutput.h"

#include <AL/alext.h>

#include <mutex>
#include <string>

#include "Platform/Audio/AlSound.h"

namespace Platform::Audio {

namespace {

std::mutex g_outputLock;  // guards everything below
Output g_output = Output::System;
int g_loopbackRate = 44100;
CSoundDevice* g_pLiveDevice = nullptr;

// Looks up an ALC extension entry point without a device and casts it to the given function
// pointer type.
template <class T>
T AlcFunction(const char* name)
{
    return reinterpret_cast<T>(alcGetProcAddress(nullptr, name));
}

// A null result, from a missing extension or entry point, makes DirectSoundCreate8 return
// DSERR_NODRIVER.
ALCdevice* OpenLoopbackDevice()
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return nullptr;
    auto open = AlcFunction<LPALCLOOPBACKOPENDEVICESOFT>("alcLoopbackOpenDeviceSOFT");
    return open ? open(nullptr) : nullptr;
}

// Pauses or resumes the live device through ALC_SOFT_pause_device.
bool SetLiveDevicePaused(bool paused)
{
    // The lock is held for the whole call, so SetLiveDevice cannot clear the device between the
    // check and the pause or resume.
    std::lock_guard<std::mutex> lock(g_outputLock);
    if (!g_pLiveDevice)
        return false;
    ALCdevice* device = g_pLiveDevice->GetAlDevice();
    if (!alcIsExtensionPresent(device, "ALC_SOFT_pause_device"))
        return false;
    if (paused) {
        auto pause = AlcFunction<LPALCDEVICEPAUSESOFT>("alcDevicePauseSOFT");
        if (!pause)
            return false;
        pause(device);
    } else {
        auto resume = AlcFunction<LPALCDEVICERESUMESOFT>("alcDeviceResumeSOFT");
        if (!resume)
            return false;
        resume(device);
    }
    return true;
}

}  // namespace

void SelectOutput(Output output, int loopbackSampleRate)
{
    std::lock_guard<std::mutex> lock(g_outputLock);
    g_output = output;
    g_loopbackRate = loopbackSampleRate;
}

Output GetSelectedOutput()
{
    std::lock_guard<std::mutex> lock(g_outputLock);
    return g_output;
}

void SetLiveDevice(CSoundDevice* device)
{
    std::lock_guard<std::mutex> lock(g_outputLock);
    g_pLiveDevice = device;
}

std::vector<float> RenderLoopback(int frames)
{
    std::lock_guard<std::mutex> lock(g_outputLock);
    if (!g_pLiveDevice || !g_pLiveDevice->IsLoopback() || frames <= 0)
        return {};
    auto render = AlcFunction<LPALCRENDERSAMPLESSOFT>("alcRenderSamplesSOFT");
    // The loopback context is stereo float, so each frame is two floats, left then right: 512
    // frames fill 1024 floats.
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    render(g_pLiveDevice->GetAlDevice(), samples.data(), frames);
    return samples;
}

bool PauseOutput()
{
    return SetLiveDevicePaused(true);
}

bool ResumeOutput()
{
    return SetLiveDevicePaused(false);
}

}  // namespace Platform::Audio

using namespace Platform::Audio;

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    Output output = GetSelectedOutput();
    if (output == Output::None)
        return DS_OK;
    // The loopback output is reported as a single entry with a null GUID.
    if (output == Output::Loopback) {
        callback(nullptr, "OpenAL Soft loopback", "openal", context);
        return DS_OK;
    }
    bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
    const ALCchar* names = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    const ALCchar* defaultName =
        alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    // The default device comes first with a null GUID; FALSE from the callback ends the
    // enumeration there.
    if (!callback(nullptr, defaultName ? defaultName : "", "openal", context))
        return DS_OK;
    uint32_t index = 1;
    // The names form one block of null-terminated strings that ends with an empty string; each
    // step skips a name and its terminator.
    for (const ALCchar* name = names; name && *name; name += std::string(name).size() + 1) {
        GUID guid = {index++, 0, 0, {'o', 'p', 'e', 'n', 'a', 'l', 0, 0}};
        if (!callback(&guid, name, "openal", context))
            break;
    }
    return DS_OK;
}

HRESULT DirectSoundCreate8(const GUID* pcGuidDevice, LPDIRECTSOUND8* ppDS8, void* pUnkOuter)
{
    if (!ppDS8 || pUnkOuter)
        return DSERR_INVALIDPARAM;
    *ppDS8 = nullptr;
    // Only a null pointer or GUID_NULL names the default device; any other GUID fails.
    if (pcGuidDevice && !(*pcGuidDevice == GUID_NULL))
        return DSERR_NODRIVER;
    Output output;
    int rate;
    {
        std::lock_guard<std::mutex> lock(g_outputLock);
        if (g_pLiveDevice)
            return DSERR_ALLOCATED;
        output = g_output;
        rate = g_loopbackRate;
    }
    if (output == Output::None)
        return DSERR_NODRIVER;
    bool loopback = output == Output::Loopback;
    ALCdevice* device = loopback ? OpenLoopbackDevice() : alcOpenDevice(nullptr);
    if (!device)
        return DSERR_NODRIVER;
    // The system device gets only the closing 0, so OpenAL picks its own format. The loopback
    // device needs channels, sample type and rate stated.
    std::vector<ALCint> attributes;
    if (loopback)
        attributes = {ALC_FORMAT_CHANNELS_SOFT,
                      ALC_STEREO_SOFT,
                      ALC_FORMAT_TYPE_SOFT,
                      ALC_FLOAT_SOFT,
                      ALC_FREQUENCY,
                      rate,
                      ALC_HRTF_SOFT,
                      ALC_FALSE};
    attributes.push_back(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    // On failure the context, if one was made, and the device are released before returning, so
    // nothing stays open.
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return DSERR_NODRIVER;
    }
    *ppDS8 = new CSoundDevice(device, context, loopback);
    return DS_OK;
}
