// A storage over one pack container: a single file holding many named, typed entries, listed in a
// directory at its start. The pack file itself is opened through another storage, so a pack can live in
// the resources or in a folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Utils/Storage.h"

namespace Storage {

class CSSSFileStorage : public IStorage {
public:
    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through `source` and reads its directory. False when the pack does not open or its
    // directory does not fit in the file; the storage stays empty then.
    bool Open(IStorage* source, const char* name);

    // Entries by key: the name, followed for some types by "+" and a word ("Stone+material"), compared
    // exactly. Null for an unknown key and for an entry whose record runs past the end of the pack.
    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override;
    // Matches the keys in ascending order; with no name list it stops at the first match.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const char*) override { return 0; }

    // The key under which an entry of that name and type is found.
    static std::string MakeKey(const std::string& name, const std::string& type);

private:
    struct TEntry {
        std::string name;
        std::string type;
        uint64_t offset = 0;
    };

    bool ReadDirectory();
    void ClosePack();

    IStorageFile* m_pPack = nullptr;
    IStorage* m_pSource = nullptr;
    std::map<std::string, TEntry> m_Directory;
};

}  // namespace Storage
