// The rules of the screensaver's start that need no application object.
#pragma once

#include <string>
#include <vector>

#include "D3DApplication/Autostart.h"
#include "Platform/Win32/WinTypes.h"

// The settings program, beside the viewer.
constexpr const char* kSettingsProgramName = "quillmere-settings";
// The system's folder of installed programs' data, below which the product's own folder is looked for.
constexpr const char* kSharedDataFolder = "/usr/share";

// The viewer's switches are found anywhere in the command line, case-sensitively.
bool HasCommandSwitch(const std::string& commandLine, const char* name);

// One entry of a snapshot of the running processes.
struct SProcessEntry {
    DWORD processId;
    DWORD parentId;
    std::string name;
};
// Whether the parent of process `ownId` is a process called `name` (any letter case), walking the snapshot
// once in its order: the last such process listed before the own entry decides, else the first one after.
bool IsParentProcessNamed(const std::vector<SProcessEntry>& snapshot, DWORD ownId, const std::string& name);

// Whether the viewer was started by the desktop session at logon: the session's autostart id is set or the
// autostart entry's own switch is on the command line.
bool IsStartedByExplorer(const std::string& commandLine);
