// Queries of the system the program runs on, and starting other programs.
#pragma once

#include <string>
#include <vector>

// True when this is a 32-bit process running on a 64-bit system (then the 64-bit registry view is asked
// for explicitly).
bool IsWow64();

// The processor clock in MHz, estimated from the time-stamp counter over 50 ms of busy waiting.
int GetCPUSpeed();

// True when the user's locale writes times with a 24-hour clock; false when that cannot be read.
bool IsLocale24HourTime();

// False when the user's location is Belize (24) or the United States (244); true otherwise, also when the
// location cannot be read.
bool IsGeoIdNot24Or244();

// True when the user has administrative rights (root, or a member of an administrators group).
bool IsUserAdmin();

// Starts a program given by its absolute path, without a shell: `commandLine` is split into the new
// process's arguments the way Windows programs split theirs (with `useShell` it holds the arguments
// only, and the program's path comes first). An empty application takes the program from the first
// argument of the command line. True when the program was started.
bool StartProgram(const char* application, const char* commandLine, bool useShell);

// Splits a command line into arguments: blanks separate them, double quotes group them, and backslashes
// escape a double quote.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
