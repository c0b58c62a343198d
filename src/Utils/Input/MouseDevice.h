// The process's one DirectInput object and its system-mouse device, made on first use and kept until the
// process ends. Window messages stay the screensaver's input; this device only feeds the free-flight
// camera with relative movement.
#pragma once

#include "Platform/Window/DirectInput.h"

// The DirectInput object; its interface is null when it could not be created.
struct CDirectInput {
    IDirectInput8A* m_pDirectInput = nullptr;
};

// The mouse device (null without a mouse) and the running sums of its movement: a reader asks the device
// for a DIMOUSESTATE and, when that succeeds, adds lX, lY and lZ (the wheel) to x, y and z. The fourth
// value stays 0.
struct CMouseDevice {
    IDirectInputDevice8A* m_pDevice = nullptr;
    LONG x = 0;
    LONG y = 0;
    LONG z = 0;
    LONG reserved = 0;
};

// The same object on every call; a failed creation is logged once and not tried again.
CDirectInput* GetDirectInput();
// The same record on every call, its device set to the mouse data format.
CMouseDevice* GetMouseDevice();
// Reads the device's movement since the previous read into the sums; false (sums unchanged) without a
// device or when the read fails (the device not acquired).
bool ReadMouseDevice(CMouseDevice& mouse);
