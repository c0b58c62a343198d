// The hook through which a device implementation is installed behind Direct3DCreate9: a program installs
// the OpenGL implementation at start-up, a test the implementation it drives. Only the implementations and
// their installers include this; the rest of the program creates its Direct3D object through
// Direct3DCreate9.h.
#pragma once

#include <functional>

#include "Platform/D3D9/Direct3DCreate9.h"

namespace Platform {

// Makes an IDirect3D9 object with one reference for the caller, or null when it cannot.
using Direct3DFactory = std::function<IDirect3D9*()>;

// Installs the factory that Direct3DCreate9 calls from now on and returns the one it replaces. An empty
// factory leaves no implementation installed.
Direct3DFactory SetDirect3DFactory(Direct3DFactory factory);

}  // namespace Platform
