/*
 * Creates one DirectInput object and one system-mouse device on first use and reads the mouse's
 * relative movement into running sums. GetMouseDevice calls GetDirectInput first, so the mouse
 * device is only made once DirectInput exists. When either creation fails, the device stays null
 * and every read returns false.
 */
#include "Utils/Input/MouseDevice.h"

#include "Utils/Log.h"

CDirectInput* GetDirectInput()
{
    // The static's initialiser runs once, on the first call; every later call returns the same
    // object.
    static CDirectInput* const input = [] {
        auto* made = new CDirectInput();
        if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                      reinterpret_cast<LPVOID*>(&made->m_pDirectInput), nullptr))) {
            LogPrintf(g_Log, "Failed to create DirectInput8\n");
            // Null marks the failure for GetMouseDevice and for any later caller.
            made->m_pDirectInput = nullptr;
        }
        return made;
    }();
    return input;
}

CMouseDevice* GetMouseDevice()
{
    static CMouseDevice* const mouse = [] {
        auto* made = new CMouseDevice();
        IDirectInput8A* input = GetDirectInput()->m_pDirectInput;
        if (input != nullptr && FAILED(input->CreateDevice(GUID_SysMouse, &made->m_pDevice, nullptr)))
            made->m_pDevice = nullptr;
        if (made->m_pDevice != nullptr)
            made->m_pDevice->SetDataFormat(&c_dfDIMouse);
        return made;
    }();
    return mouse;
}

bool ReadMouseDevice(CMouseDevice& mouse)
{
    DIMOUSESTATE state{};
    if (mouse.m_pDevice == nullptr || FAILED(mouse.m_pDevice->GetDeviceState(sizeof state, &state)))
        return false;
    mouse.x += state.lX;
    mouse.y += state.lY;
    mouse.z += state.lZ;
    return true;
}
