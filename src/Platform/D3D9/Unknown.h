// The reference-counted base interface of every Direct3D object, and the interface identifiers through
// which QueryInterface hands out the interfaces an object implements.
#pragma once

#include "Platform/Win32/WinTypes.h"

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    ~IUnknown() = default;
};

typedef IUnknown* LPUNKNOWN;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
