// Whole files read and written as they are stored, for tests that look at what the code wrote or give it
// files to read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace TestSupport {

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes a file with exactly these bytes, replacing what was there and creating missing folders.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// How many files the process holds open now (its /proc/self/fd entries, with the folder's own); what a
// test compares before and after, to see that nothing was left open.
int CountOpenFiles();

}  // namespace TestSupport
