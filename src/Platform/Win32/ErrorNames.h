// Names and short descriptions of result codes for log lines: the general COM codes, the Direct3D, D3DX
// and DirectSound codes, and Win32 error codes wrapped with HRESULT_FROM_WIN32.
#pragma once

#include "Platform/Win32/ResultCodes.h"

// The code's symbolic name, e.g. "D3DERR_DEVICELOST", "E_FAIL" or "ERROR_FILE_NOT_FOUND"; "Unknown" for a
// code this table does not know. The text is static.
const char* DXGetErrorStringA(HRESULT result);
// One English sentence on what the code means; "Unknown" for a code this table does not know.
const char* DXGetErrorDescriptionA(HRESULT result);
