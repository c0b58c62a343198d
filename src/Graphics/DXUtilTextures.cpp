// The render-target description and texture loaders of DXUtil's drawing half.
#include <cstdint>
#include <vector>

#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/Win32/ComRef.h"
#include "Utils/Storage.h"

namespace DXUtil {

namespace {

// The whole content of a file of the main storage; empty when it is missing.
std::vector<uint8_t> ReadStorageFile(LPCSTR name)
{
    // A missing file returns the empty vector before any read, and a file of size zero is opened
    // and closed without a read, so callers see both cases as the same empty result.
    std::vector<uint8_t> data;
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return data;
    data.resize(file->GetSize());
    if (!data.empty())
        file->Read(data.data(), static_cast<unsigned>(data.size()));
    // The file is closed only on the path where it was opened; the returned vector holds its own
    // copy of the bytes.
    storage->CloseFile(file);
    return data;
}

}  // namespace

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* description)
{
    if (!device || !description)
        return false;
    // A successful GetRenderTarget that still hands back a null surface is treated as failure, the
    // same as a failed call.
    TComRef<IDirect3DSurface9> target;
    if (FAILED(device->GetRenderTarget(0, target.Put())) || !target)
        return false;
    return SUCCEEDED(target->GetDesc(description));
}

IDirect3DTexture9* LoadBumpTexture()
{
    // An empty result, whether missing or zero bytes long, returns null before the state manager
    // is asked to create anything.
    const std::vector<uint8_t> data = ReadStorageFile("Bump.dds");
    IDirect3DTexture9* texture = nullptr;
    if (data.empty() || FAILED(CDeviceStateManager::CreateTextureFromFileInMemory(
                            data.data(), static_cast<UINT>(data.size()), &texture)))
        return nullptr;
    return texture;
}

IDirect3DTexture9* LoadTexture512x256(LPCSTR name, D3DXIMAGE_INFO* info)
{
    const std::vector<uint8_t> data = ReadStorageFile(name);
    IDirect3DTexture9* texture = nullptr;
    // The texture is forced to 512 x 256 with one mip level in the managed pool, default filters
    // and no colour key; info, when not null, receives the source image's description.
    if (data.empty() || FAILED(CDeviceStateManager::CreateTextureFromFileInMemoryEx(
                            data.data(), static_cast<UINT>(data.size()), 512, 256, 1, 0, D3DFMT_UNKNOWN,
                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, &texture)))
        return nullptr;
    return texture;
}

IDirect3DCubeTexture9* LoadEnvironmentCube()
{
    const std::vector<uint8_t> data = ReadStorageFile("Environment.dds");
    IDirect3DCubeTexture9* cube = nullptr;
    // The cube is made straight through D3DX on the state manager's device rather than through the
    // state manager's create calls; with no device it returns null.
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    if (data.empty() || !device ||
        FAILED(D3DXCreateCubeTextureFromFileInMemory(device, data.data(), static_cast<UINT>(data.size()), &cube)))
        return nullptr;
    return cube;
}

}  // namespace DXUtil
