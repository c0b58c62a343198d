// A storage that opens the same bytes, held in memory, under every name: how a fuzz target hands its input
// to a reader that opens a file by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/Storage.h"

class CMemoryFileStorage : public Storage::IStorage {
public:
    std::vector<uint8_t> bytes;

    Storage::IStorageFile* OpenFile(const char*) override { return new Storage::CSSSFile(bytes); }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }
};
