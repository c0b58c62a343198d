// The system's IPowerSystem. Private to the power area.
#pragma once

#include "Platform/Power/Power.h"

namespace Platform {

IPowerSystem& SystemPower();

}  // namespace Platform
