/*
 * Reads a whole file through stream iterators and writes one after creating its folders. Counts
 * the open descriptors by listing /proc/self/fd.
 */
#include "Support/Files.h"

#include <dirent.h>

#include <fstream>
#include <iterator>

namespace TestSupport {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    // Folder creation errors are ignored; if it fails, the write that follows fails silently too.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

int CountOpenFiles()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    // Counts every entry, including "." and ".." and the descriptor opendir itself holds open.
    while (folder != nullptr && readdir(folder) != nullptr)
        ++count;
    if (folder != nullptr)
        closedir(folder);
    return count;
}

}  // namespace TestSupport
