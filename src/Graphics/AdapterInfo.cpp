/*
 * Builds a hardware cursor surface from an icon image and answers two small identity checks: a
 * substring test on an adapter description and a GUID comparison.
 */
#include "Graphics/AdapterInfo.h"

#include <cstring>
#include <vector>

#include "Graphics/Icons.h"
#include "Platform/Win32/ComRef.h"

std::vector<DWORD> CursorPixels(const TIconImage& image)
{
    std::vector<DWORD> pixels(image.colors.size());
    // Pixels are taken index by index, so the output keeps the icon's row order and has one entry
    // per colour.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = image.andMask[i] != 0 ? 0 : (image.colors[i] | 0xFF000000u);
    return pixels;
}

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon)
{
    TIconImage image;
    if (device == nullptr || !GetIconImage(icon, &image))
        return E_FAIL;
    TComRef<IDirect3DSurface9> surface;
    // The surface has the icon's size and the A8R8G8B8 layout that CursorPixels produces.
    HRESULT result = device->CreateOffscreenPlainSurface(UINT(image.width), UINT(image.height), D3DFMT_A8R8G8B8,
                                                         D3DPOOL_SCRATCH, surface.Put(), nullptr);
    if (FAILED(result))
        return result;
    D3DLOCKED_RECT locked;
    result = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(result)) {
        std::vector<DWORD> pixels = CursorPixels(image);
        // Rows are copied one at a time because the locked pitch can be wider than width * 4
        // bytes; e.g. a 32-pixel-wide icon copies 128 bytes per row, advancing by Pitch each time.
        for (int r = 0; r < image.height; ++r)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + size_t(r) * locked.Pitch,
                        pixels.data() + size_t(r) * image.width, size_t(image.width) * 4);
        surface->UnlockRect();
        // If the lock fails, its result is returned and the cursor is left as it was.
        result = device->SetCursorProperties(image.hotSpotX, image.hotSpotY, surface.Get());
    }
    return result;
}

bool IsPerfHudAdapter(const char* description)
{
    // A null description gives false rather than reaching strstr.
    return description != nullptr && std::strstr(description, "PerfHUD") != nullptr;
}

bool IsMonitorPowerGuid(const GUID& guid)
{
    // 02731015-4510-4526-99E6-E5A17EBD1AEA
    constexpr GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
    return guid == kMonitorPowerOn;
}
