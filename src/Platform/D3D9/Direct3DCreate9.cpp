#include "Platform/D3D9/Direct3DFactory.h"

#include "Platform/Win32/Diagnostics.h"

#include <mutex>
#include <utility>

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
    if (!factory) {
        // A program that forgot to install its device would otherwise fail later and far from the cause.
        Platform::ReportDiagnostic("Direct3DCreate9: no Direct3D implementation is installed\n");
        return nullptr;
    }
    return factory();
}
