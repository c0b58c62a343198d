// The calling thread's last error code, as the Win32 calls of this layer leave it.
#pragma once

#include "Platform/Win32/ResultCodes.h"

DWORD GetLastError();
void SetLastError(DWORD error);
