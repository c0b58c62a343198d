#include "Diagnostics/Screenshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/KnownFolders.h"

namespace {

const char* const kPrefix = "Function \"Screenshot\": ";

// "$HOME/..." and quotes as user-dirs.dirs writes them.
std::string UserDirsValue(std::string value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0)
        value = Platform::HomeDirectory() + value.substr(5);
    return value;
}

}  // namespace

std::string GetPicturesFolder()
{
    std::ifstream dirs(Platform::XdgConfigHome() + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line))
        if (line.rfind("XDG_PICTURES_DIR=", 0) == 0)
            return UserDirsValue(line.substr(17));
    return Platform::HomeDirectory() + "/Pictures";
}

std::string GetScreenshotFileName(const std::string& prefix)
{
    const std::string folder = GetPicturesFolder() + "/";
    std::string candidate;
    for (int n = 1; n <= 999; ++n) {
        char number[32];
        std::snprintf(number, sizeof number, " Screenshot %02i.jpg", n);
        candidate = folder + prefix + number;
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            return candidate;
    }
    return candidate;
}

int Screenshot(UINT monitor, BOOL multiMonitor, IDirect3DDevice9* device, const char* namePrefix, const char* fileName)
{
    if (device == nullptr)
        throw std::invalid_argument(std::string(kPrefix) + "LPDIRECT3DDEVICE9 lpDevice is NULL.");
    if (fileName == nullptr) {
        // A pictures folder the user never opened may not exist yet.
        std::error_code ignored;
        std::filesystem::create_directories(GetPicturesFolder(), ignored);
    }
    const std::string path =
        fileName != nullptr ? std::string(fileName) : GetScreenshotFileName(namePrefix != nullptr ? namePrefix : "");
    // The holders release the surface and the Direct3D object whatever way the picture ends.
    TComRef<IDirect3D9> direct3d;
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(device->GetDirect3D(direct3d.Put())))
        direct3d->GetAdapterDisplayMode(monitor, &mode);
    TComRef<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.Put(), nullptr)))
        throw std::runtime_error(std::string(kPrefix) + "IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(device->GetFrontBufferData(multiMonitor ? monitor : 0, surface.Get())))
        throw std::runtime_error(std::string(kPrefix) + "IDirect3DDevice8::GetFrontBuffer failed.");
    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)))
        throw std::runtime_error(std::string(kPrefix) + "The file \"" + path + "\" could not be created.");
    return 0;
}
