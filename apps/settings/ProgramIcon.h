// The program's icon on its windows.
#pragma once

// Makes the program's icon (group 100, at every size it carries) the icon of every window it opens from now
// on; false when the program carries none.
bool SetProgramIcon();
