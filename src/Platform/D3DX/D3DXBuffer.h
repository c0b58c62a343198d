// ID3DXBuffer: a reference-counted block of bytes in which D3DX hands back shader code, error texts and
// other results of variable size.
#pragma once

#include "Platform/Win32/Unknown.h"
#include "Platform/Win32/WinTypes.h"

#include <cstddef>
#include <string>

struct ID3DXBuffer : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

inline constexpr IID IID_ID3DXBuffer = {0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};

// A zero-filled buffer of the given size with one reference for the caller.
HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

namespace Platform::D3DX {

// A buffer holding a copy of the bytes, or null when memory runs out.
ID3DXBuffer* MakeBuffer(const void* data, size_t size);
// A buffer holding the text and its terminating zero.
ID3DXBuffer* MakeTextBuffer(const std::string& text);

}  // namespace Platform::D3DX
