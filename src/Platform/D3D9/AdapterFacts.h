// What the programs learn about the display adapter behind a monitor: its device identifier and the
// amount of its memory.
//
// Monitors are the handles that IDirect3D9::GetAdapterMonitor gives (adapter n's monitor is n + 1). The
// adapter behind one is found among the kernel's DRM devices (/sys/class/drm): monitor n is driven by
// the card of the n-th connected connector, counting cards and then their connectors in order; when the
// connectors tell nothing (no display attached) and the machine has one card, that card drives every
// monitor. The environment variable QUILLMERE_SYSFS_ROOT moves the root of that tree (for tests).
//
// Few kernel drivers publish their memory there (amdgpu does). Where the kernel tells none, the memory
// comes from the renderer's own driver through the source the Direct3D implementation installs.
#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// The length, with its end, of a device identifier.
constexpr int kAdapterDeviceIdLength = 512;

// S_OK and the PCI vendor and device ids of the adapter driving the monitor, or E_FAIL with both 0 when no
// adapter is known for it.
HRESULT GetAdapterPciIds(HMONITOR monitor, DWORD* vendorId, DWORD* deviceId);
// S_OK and the Plug-and-Play style identifier of the adapter driving the monitor ("PCI\VEN_1002&DEV_67DF"),
// or E_FAIL when no adapter is known for it.
HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR identifier[kAdapterDeviceIdLength]);
// S_OK and the adapter's memory in bytes, or E_FAIL with 0 bytes when the adapter or its memory is not
// known (a null monitor never is). Memory of 4 GiB or more is given as 0xFFFFFFFF, the most the count can
// hold.
HRESULT QueryAdapterRamWmi(HMONITOR monitor, DWORD* bytes);
// The same answer counted in whole megabytes (1048576 bytes), as a diagnostic report would give it.
HRESULT QueryDxDiagVideoMemory(HMONITOR monitor, DWORD* bytes);

// The memory in bytes that the renderer drawing on a monitor reports, 0 when it tells none. Asked only
// when the kernel's devices tell nothing; an empty source (the default) tells nothing.
using AdapterMemorySource = std::function<uint64_t(HMONITOR monitor)>;
void SetAdapterMemorySource(AdapterMemorySource source);
