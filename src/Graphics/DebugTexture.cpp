/*
 * Reads a tuning group's switch, rectangle and alpha, and while the switch is on draws the given
 * texture into that screen rectangle on the texture's own device with source-alpha blending.
 */
#include "Graphics/DebugTexture.h"

#include "Graphics/DXUtilGraphics.h"
#include "Platform/Win32/ComRef.h"
#include "Utils/TuningControl/TuningControl.h"

void DrawDebugTexture(TuningControl* tuning, IDirect3DTexture9* texture, std::string prefix)
{
    // An empty prefix or one without a trailing dot gets one, so "Shadow" and "Shadow." both lead
    // to "Shadow.Enable".
    if (prefix.empty() || prefix.back() != '.')
        prefix += '.';
    if (tuning->DefineValue(0, prefix + "Enable") == 0)
        return;
    const auto value = [&](const char* name, float defaultValue) {
        return static_cast<int>(tuning->DefineValue(defaultValue, prefix + name));
    };
    const int x = value("X", 200);
    const int y = value("Y", 10);
    const int width = value("Width", 300);
    const int height = value("Height", 300);
    const int alpha = value("Alpha", 255);
    // The values are defined before the null check, so they exist in the tuning set even when no
    // texture is given.
    if (!texture)
        return;
    TComRef<IDirect3DDevice9> device;
    texture->GetDevice(device.Put());
    const RECT rect{x, y, x + width, y + height};
    DXUtil::DrawTexturedRect(device.Get(), &rect, texture, static_cast<BYTE>(alpha), D3DBLEND_SRCALPHA,
                             D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
}
