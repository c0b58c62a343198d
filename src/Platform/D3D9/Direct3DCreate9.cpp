#include "Platform/D3D9/Direct3DCreate9.h"

#include <mutex>
#include <utility>

#include "Platform/D3D9/RecordingDirect3D.h"

namespace Platform {

namespace {

std::mutex g_factoryLock;

Direct3DFactory& InstalledFactory()
{
    static Direct3DFactory factory;
    return factory;
}

}  // namespace

Direct3DFactory SetDirect3DFactory(Direct3DFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    return std::exchange(InstalledFactory(), std::move(factory));
}

}  // namespace Platform

IDirect3D9* Direct3DCreate9(UINT SDKVersion)
{
    if (SDKVersion != D3D_SDK_VERSION)
        return nullptr;
    Platform::Direct3DFactory factory;
    {
        std::lock_guard<std::mutex> lock(Platform::g_factoryLock);
        factory = Platform::InstalledFactory();
    }
    if (factory)
        return factory();
    return new Platform::CRecordingDirect3D();
}
