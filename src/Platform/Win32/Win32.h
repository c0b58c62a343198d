// The Windows API of this platform layer in one include.
#pragma once

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/KnownFolders.h"
#include "Platform/Win32/Time.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/CodePages.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Sync.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Processes.h"
