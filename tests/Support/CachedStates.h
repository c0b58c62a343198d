// Every state the device state manager keeps, to compare before and after a call.
#pragma once

#include <vector>

#include "Graphics/DeviceStateManager.h"

namespace TestSupport {

// The cached render states, then the stage states stage by stage, then the sampler states sampler by sampler.
inline std::vector<DWORD> CachedStateValues()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    std::vector<DWORD> values;
    for (DWORD state = 0; state < CDeviceStateManager::kRenderStates; ++state)
        values.push_back(states->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state)));
    for (DWORD stage = 0; stage < CDeviceStateManager::kStages; ++stage) {
        for (DWORD type = 0; type < CDeviceStateManager::kStageStateTypes; ++type)
            values.push_back(states->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type)));
    }
    for (DWORD sampler = 0; sampler < CDeviceStateManager::kSamplers; ++sampler) {
        for (DWORD type = 0; type < CDeviceStateManager::kSamplerStateTypes; ++type)
            values.push_back(states->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)));
    }
    return values;
}

}  // namespace TestSupport
