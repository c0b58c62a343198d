// What a recording device's states were at a given point of its call log.
#pragma once

#include <cstdint>

#include "Platform/D3D9/RecordingDevice.h"

namespace TestSupport {

// The value a render state had on the device when `method` was first called: the last value set before that
// call, else the device's value now (calls that restore their states afterwards leave the value the device
// had before them).
inline DWORD RenderStateAt(Platform::CRecordingDevice& device, const char* method, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device.GetRenderState(state, &value);
    for (const Platform::SRecordedCall& call : device.Calls()) {
        if (call.method == method)
            break;
        if (call.method == "SetRenderState" && call.Arg(0) == static_cast<uint64_t>(state))
            value = static_cast<DWORD>(call.Arg(1));
    }
    return value;
}

// The same for a state of a texture stage.
inline DWORD StageStateAt(Platform::CRecordingDevice& device, const char* method, DWORD stage,
                          D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    device.GetTextureStageState(stage, type, &value);
    for (const Platform::SRecordedCall& call : device.Calls()) {
        if (call.method == method)
            break;
        if (call.method == "SetTextureStageState" && call.Arg(0) == stage &&
            call.Arg(1) == static_cast<uint64_t>(type))
            value = static_cast<DWORD>(call.Arg(2));
    }
    return value;
}

// The same for a state of a sampler.
inline DWORD SamplerStateAt(Platform::CRecordingDevice& device, const char* method, DWORD sampler,
                            D3DSAMPLERSTATETYPE type)
{
    DWORD value = 0;
    device.GetSamplerState(sampler, type, &value);
    for (const Platform::SRecordedCall& call : device.Calls()) {
        if (call.method == method)
            break;
        if (call.method == "SetSamplerState" && call.Arg(0) == sampler && call.Arg(1) == static_cast<uint64_t>(type))
            value = static_cast<DWORD>(call.Arg(2));
    }
    return value;
}

}  // namespace TestSupport
