// New GUIDs, as CoCreateGuid makes them: random (version 4) from the kernel's random source.
#pragma once

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// S_OK, or E_FAIL when no random bytes could be had (the GUID is then left alone).
HRESULT CoCreateGuid(GUID* guid);
