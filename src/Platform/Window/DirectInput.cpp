/*
 * Implements DirectInput 8 with the system mouse as its only device. DirectInput8Create hands out
 * a CDirectInput8, whose CreateDevice makes a CMouse once the input layer reports a mouse. The
 * mouse must have a format set, then be acquired, before GetDeviceState drains the accumulated
 * motion and samples the buttons.
 */
#include "Platform/Window/DirectInput.h"

#include "Platform/Window/Input.h"

// Only the struct size and data size are set, and SetDataFormat checks only dwDataSize.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 0, 0, sizeof(DIMOUSESTATE), 0, nullptr};

namespace {

inline constexpr IID IID_IDirectInputDevice8A = {
    0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};

// Format and acquisition state are per device object.
class CMouse final : public CUnknownImpl<IDirectInputDevice8A, IID_IDirectInputDevice8A> {
public:
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        // The format is fixed while acquired.
        if (m_acquired)
            return DIERR_ACQUIRED;
        if (format == nullptr || format->dwDataSize != sizeof(DIMOUSESTATE))
            return DIERR_INVALIDPARAM;
        m_formatSet = true;
        return DI_OK;
    }
    HRESULT Acquire() override
    {
        if (!m_formatSet)
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DI_NOEFFECT;
        m_acquired = true;
        Platform::TakeMouseMotion();  // movement before the acquisition does not count
        return DI_OK;
    }
    HRESULT Unacquire() override
    {
        if (!m_acquired)
            return DI_NOEFFECT;
        m_acquired = false;
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        if (!m_acquired)
            return DIERR_NOTACQUIRED;
        if (data == nullptr || size != sizeof(DIMOUSESTATE))
            return DIERR_INVALIDPARAM;
        const Platform::SMouseMotion motion = Platform::TakeMouseMotion();
        const DWORD buttons = Platform::GetMouseButtons();
        // The button array starts zeroed and is filled below.
        DIMOUSESTATE state{motion.x, motion.y, motion.wheel, {}};
        for (int i = 0; i < 4; ++i)
            state.rgbButtons[i] = (buttons >> i) & 1 ? 0x80 : 0;
        *static_cast<DIMOUSESTATE*>(data) = state;
        return DI_OK;
    }

private:
    bool m_formatSet = false;
    bool m_acquired = false;
};

class CDirectInput8 final : public CUnknownImpl<IDirectInput8A, IID_IDirectInput8A> {
public:
    HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override
    {
        if (device == nullptr || outer != nullptr)
            return DIERR_INVALIDPARAM;
        *device = nullptr;
        // GUID has only operator==, hence the negation.
        if (!(guid == GUID_SysMouse) || !Platform::HasMouse())
            return DIERR_DEVICENOTREG;
        *device = new CMouse();
        return DI_OK;
    }
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer)
{
    if (out == nullptr || outer != nullptr)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (version != DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (!(riid == IID_IDirectInput8A))
        return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new CDirectInput8());
    return DI_OK;
}
