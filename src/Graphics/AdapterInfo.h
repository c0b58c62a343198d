// The device cursor made from an icon, and small facts the shell asks about adapters and power settings.
#pragma once

#include <vector>

#include "Graphics/Icons.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/WinTypes.h"

// Sets the device's hardware cursor image and hot spot from the icon: pixels whose AND mask is set are
// fully transparent, the others take the icon's colour fully opaque. E_FAIL when the icon cannot be read;
// the device's own failure when the surface or the cursor cannot be made, and the cursor is then
// unchanged.
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon);
// The cursor's A8R8G8B8 pixels for an icon image, top row first: 0 (fully transparent) where the AND
// mask is set, else the colour with alpha 255.
std::vector<DWORD> CursorPixels(const TIconImage& image);

// True when an adapter description names the performance-analysis driver ("PerfHUD"), which the shell
// picks with a reference device.
bool IsPerfHudAdapter(const char* description);
// True for the GUID of the monitor-power setting (GUID_MONITOR_POWER_ON).
bool IsMonitorPowerGuid(const GUID& guid);
