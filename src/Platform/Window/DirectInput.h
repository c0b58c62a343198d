// DirectInput 8's system mouse over the window layer's input: relative movement and the wheel since the
// previous read, and the buttons, as the mouse data format lays them out. The pointer is never grabbed:
// movement counts while it is over the program's windows.
#pragma once

#include "Platform/Win32/Unknown.h"
#include "Platform/Win32/WinTypes.h"

#define DIRECTINPUT_VERSION 0x0800

#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_OLDDIRECTINPUTVERSION HRESULT(0x8007047E)
#define DIERR_DEVICENOTREG HRESULT(0x80040154)
#define DIERR_ACQUIRED HRESULT(0x800700AA)
#define DIERR_NOTACQUIRED HRESULT(0x8007000C)

// The layout of a device's state as GetDeviceState fills it.
typedef struct {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const void* rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;

// The mouse format: relative x, y and wheel (z, in WHEEL_DELTA units a notch) since the previous read, and
// four buttons (bit 7 set while pressed).
typedef struct {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
} DIMOUSESTATE, *LPDIMOUSESTATE;

extern const DIDATAFORMAT c_dfDIMouse;

inline constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID IID_IDirectInput8A = {
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

struct IDirectInputDevice8A : IUnknown {
    // Only the mouse format; DIERR_ACQUIRED while acquired.
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // Starts counting from now; DIERR_INVALIDPARAM before a data format is set, DI_NOEFFECT when acquired.
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // DIERR_NOTACQUIRED before Acquire; DIERR_INVALIDPARAM unless the size is that of the format.
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;

struct IDirectInput8A : IUnknown {
    // GUID_SysMouse only; DIERR_DEVICENOTREG without a mouse (no display server).
    virtual HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) = 0;
};
typedef IDirectInput8A* LPDIRECTINPUT8A;

// The DirectInput object (version DIRECTINPUT_VERSION, IID_IDirectInput8A, no outer object).
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer);
