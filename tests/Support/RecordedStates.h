// What a recording device's states were at a given point of its call log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Support/Recording/RecordingDevice.h"

namespace TestSupport {

// The last value `setter` gave the state named by its leading arguments `keys` before `method` was first
// called; `value` when there was none.
inline DWORD LastSetBefore(const Platform::CRecordingDevice& device, const char* method, const char* setter,
                           std::initializer_list<uint64_t> keys, DWORD value)
{
    for (const Platform::SRecordedCall& call : device.Calls()) {
        if (call.method == method)
            break;
        if (call.method != setter)
            continue;
        size_t index = 0;
        bool same = true;
        for (uint64_t key : keys)
            same = same && call.Arg(index++) == key;
        if (same)
            value = static_cast<DWORD>(call.Arg(index));
    }
    return value;
}

// The value a render state had on the device when `method` was first called: the last value set before that
// call, else the device's value now (calls that restore their states afterwards leave the value the device
// had before them).
inline DWORD RenderStateAt(Platform::CRecordingDevice& device, const char* method, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device.GetRenderState(state, &value);
    return LastSetBefore(device, method, "SetRenderState", {static_cast<uint64_t>(state)}, value);
}

// The same for a state of a texture stage.
inline DWORD StageStateAt(Platform::CRecordingDevice& device, const char* method, DWORD stage,
                          D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    device.GetTextureStageState(stage, type, &value);
    return LastSetBefore(device, method, "SetTextureStageState", {stage, static_cast<uint64_t>(type)}, value);
}

// The same for a state of a sampler.
inline DWORD SamplerStateAt(Platform::CRecordingDevice& device, const char* method, DWORD sampler,
                            D3DSAMPLERSTATETYPE type)
{
    DWORD value = 0;
    device.GetSamplerState(sampler, type, &value);
    return LastSetBefore(device, method, "SetSamplerState", {sampler, static_cast<uint64_t>(type)}, value);
}

}  // namespace TestSupport
