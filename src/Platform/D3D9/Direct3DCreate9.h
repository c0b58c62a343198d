// Direct3DCreate9 and the hook through which a real device implementation takes its place. Until one is
// registered, Direct3DCreate9 hands out the recording implementation that the tests drive.
#pragma once

#include <functional>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Win32/WinTypes.h"

#define D3D_SDK_VERSION 32

// Creates the Direct3D object, or returns null when SDKVersion is not D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);

namespace Platform {

// Makes an IDirect3D9 object with one reference for the caller, or null when it cannot.
using Direct3DFactory = std::function<IDirect3D9*()>;

// Installs the factory that Direct3DCreate9 calls from now on and returns the one it replaces. An empty
// factory brings back the recording implementation.
Direct3DFactory SetDirect3DFactory(Direct3DFactory factory);

}  // namespace Platform
