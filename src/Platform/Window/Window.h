// Windows, monitors, messages and message boxes of this platform layer in one include.
#pragma once

#include "Platform/Window/DirectInput.h"
#include "Platform/Window/Input.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/MessageBox.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Monitors.h"
#include "Platform/Window/PowerNotifications.h"
#include "Platform/Window/Windows.h"
