// diagnostics_crash_child <segv|abort|fatal> <restart program>
// diagnostics_crash_child /SHOWEXCEPTION   (as the restart target: writes its arguments to $CRASH_TEST_OUT)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Diagnostics/CrashHandler.h"

namespace {

int RecordArguments(int argc, char** argv)
{
    const char* out = std::getenv("CRASH_TEST_OUT");
    if (out == nullptr)
        return 2;
    std::ofstream file(std::string(out) + ".part");
    for (int i = 0; i < argc; ++i)
        file << argv[i] << '\n';
    file.close();
    // Renamed when complete, so that the test never reads half a file.
    return std::rename((std::string(out) + ".part").c_str(), out) == 0 ? 0 : 3;
}

[[noreturn]] void Fault(const char* mode)
{
    if (std::strcmp(mode, "segv") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    ReportFatalStartupError();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0)
        return RecordArguments(argc, argv);
    if (argc != 3)
        return 2;
    SetCrashProductTitle("Quillmere 3D Screensaver");
    if (!InstallCrashHandler(argv[2]))
        return 4;
    Fault(argv[1]);
}
