// The pictures folder from any text of a user-dirs.dirs: whatever the text, the folder is absolute or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Diagnostics/Screenshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string folder = PicturesFolderFromUserDirs(text, "/home/user");
    if (!folder.empty() && folder.front() != '/')
        std::abort();
    return 0;
}
