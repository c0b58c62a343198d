// Direct3DCreate9 and the hook through which a device implementation is installed behind it: a program
// installs the OpenGL implementation at start-up, a test the implementation it drives.
#pragma once

#include <functional>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Win32/WinTypes.h"

#define D3D_SDK_VERSION 32

// Creates the Direct3D object of the installed implementation. Null when SDKVersion is not D3D_SDK_VERSION,
// when the implementation fails, and (reported through ReportDiagnostic) when none is installed.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);

namespace Platform {

// Makes an IDirect3D9 object with one reference for the caller, or null when it cannot.
using Direct3DFactory = std::function<IDirect3D9*()>;

// Installs the factory that Direct3DCreate9 calls from now on and returns the one it replaces. An empty
// factory leaves no implementation installed.
Direct3DFactory SetDirect3DFactory(Direct3DFactory factory);

}  // namespace Platform
