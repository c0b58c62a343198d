// Everything of Direct3D 9 the program names: types, states, capabilities, interfaces, result codes and
// Direct3DCreate9.
#pragma once

#include "Platform/D3D9/D3D9Caps.h"
#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3D9/D3D9States.h"
#include "Platform/D3D9/D3D9Structs.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/Direct3DCreate9.h"
#include "Platform/Win32/ResultCodes.h"
