// Direct3DCreate9, the way into the installed device implementation (see Direct3DFactory.h for how one is
// installed).
#pragma once

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Win32/WinTypes.h"

#define D3D_SDK_VERSION 32

// Creates the Direct3D object of the installed implementation. Null when SDKVersion is not D3D_SDK_VERSION,
// when the implementation fails, and (reported through ReportDiagnostic) when none is installed.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);
