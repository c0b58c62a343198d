/*
 * Builds the process-wide normalization cube map. The device state manager creates a one-level
 * X8R8G8B8 cube of kNormalizationCubeMapSize texels in the managed pool, and each face is then
 * locked and every texel written with its normalised direction packed into red, green and blue. A
 * creation or fill failure sets a failed flag, and CreateNormalizationCubeMap then returns false
 * at once until ReleaseNormalizationCubeMap clears both the texture and the flag.
 */
#include "Graphics/NormalizationCubeMap.h"

#include "Graphics/DeviceStateManager.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"

namespace {

// Lives until the process ends unless released; the managed pool keeps it through device resets.
TComRef<IDirect3DCubeTexture9> g_cubeMap;
bool g_failed = false;

// The direction of texel corner (u, v) of a face, in the +X, -X, +Y, -Y, +Z, -Z order of the faces.
D3DXVECTOR3 FaceDirection(int face, float u, float v)
{
    switch (face) {
    case 0:
        return {1, -v, -u};
    case 1:
        return {-1, -v, u};
    case 2:
        return {u, 1, v};
    case 3:
        return {u, -1, -v};
    case 4:
        return {u, -v, 1};
    default:
        return {-u, -v, -1};
    }
}

DWORD ComponentByte(float component)
{
    // Maps -1..1 to 0..1 and rounds to a byte: 0 gives 0.5 * 255 + 0.5 = 128, 1 and above clamp to
    // 255, and -1 and below clamp to 0.
    const float scaled = component * 0.5f + 0.5f;
    if (scaled >= 1.0f)
        return 255;
    if (scaled <= 0.0f)
        return 0;
    return static_cast<DWORD>(scaled * 255.0f + 0.5f);
}

void FillFace(int face, const D3DLOCKED_RECT& locked)
{
    constexpr float size = static_cast<float>(kNormalizationCubeMapSize);
    for (UINT y = 0; y < kNormalizationCubeMapSize; ++y) {
        // Rows are stepped by Pitch, which can exceed 256 * 4 bytes.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // y runs 0..255, so v runs from -1 up to 255 / 256 * 2 - 1 = 0.9921875, the near corner of
        // each texel; u is formed the same way.
        const float v = static_cast<float>(y) / size * 2.0f - 1.0f;
        for (UINT x = 0; x < kNormalizationCubeMapSize; ++x) {
            const float u = static_cast<float>(x) / size * 2.0f - 1.0f;
            D3DXVECTOR3 direction = FaceDirection(face, u, v);
            D3DXVec3Normalize(&direction, &direction);
            // The top byte stays 0. At u = v = 0, face 0 gives (1, 0, 0), stored as 255 << 16 |
            // 128 << 8 | 128.
            row[x] = ComponentByte(direction.x) << 16 | ComponentByte(direction.y) << 8 | ComponentByte(direction.z);
        }
    }
}

}  // namespace

// Every argument is ignored: size, level count, format and pool are fixed, and the texture goes to
// g_cubeMap rather than an out pointer. Six faces times width times height times the format's
// bytes per pixel are added to the created texture memory.
HRESULT CDeviceStateManager::CreateNormalizationCubeMap(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**,
                                                        HANDLE*)
{
    IDirect3DDevice9* device = GetInstance()->GetDevice();
    if (!device)
        return D3DERR_INVALIDCALL;
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT result =
        device->CreateCubeTexture(kNormalizationCubeMapSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr);
    if (FAILED(result) || !cube)
        return FAILED(result) ? result : E_FAIL;
    g_cubeMap = TComRef<IDirect3DCubeTexture9>::Adopt(cube);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    AddCreatedTextureMemory(6 * desc.Width * desc.Height * GetFormatBytesPerPixel(desc.Format));
    return result;
}

bool CreateNormalizationCubeMap()
{
    if (g_failed)
        return false;
    if (g_cubeMap)
        return true;
    const HRESULT result =
        CDeviceStateManager::CreateNormalizationCubeMap(0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, nullptr, nullptr);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "Failed to create normalization cube map: %s\n", DXGetErrorStringA(result));
        g_failed = true;
        return false;
    }
    // A failed fill leaves the texture in place but marks it failed.
    if (!FillNormalizationCubeMap())
        g_failed = true;
    return !g_failed;
}

bool FillNormalizationCubeMap()
{
    if (!g_cubeMap)
        return true;
    for (int face = 0; face < 6; ++face) {
        TComRef<IDirect3DSurface9> surface;
        g_cubeMap->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, surface.Put());
        D3DLOCKED_RECT locked{};
        const HRESULT result = surface ? surface->LockRect(&locked, nullptr, 0) : E_FAIL;
        if (FAILED(result)) {
            LogPrintf(&g_Log, "Failed to lock a surface of the normalization cube map: %s\n",
                      DXGetErrorStringA(result));
            return false;
        }
        FillFace(face, locked);
        surface->UnlockRect();
    }
    return true;
}

IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    return g_cubeMap.Get();
}

bool IsNormalizationCubeMapFailed()
{
    return g_failed;
}

void ReleaseNormalizationCubeMap()
{
    g_cubeMap.Reset();
    g_failed = false;
}
