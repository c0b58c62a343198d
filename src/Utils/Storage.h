// A small virtual file system: storages map names to readable, seekable files. The program's own
// resources, folders on disk and pack containers hold the data; a meta storage searches an ordered list of
// storages, and the main storage is the meta storage that every component reads through: the program's
// resources first, then the folders mounted behind them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Storage {

// A name that stands for one file by itself: not empty, not "." or "..", without a drive prefix and without
// a slash or backslash. Names read from content (the textures a scene pack lists) are checked with it
// before they reach a storage, so that they cannot reach files outside the folders mounted for them.
bool IsLeafName(const std::string& name);

class IStorageFile {
public:
    virtual DWORD GetSize() = 0;
    // Copies `count` bytes from the current position and advances it.
    virtual void Read(void* destination, unsigned count) = 0;
    virtual DWORD Tell() = 0;
    // Sets the absolute position.
    virtual void Seek(DWORD position) = 0;
    // `count` bytes from the current position; valid until ReleaseData, the next GetData or the close.
    virtual const void* GetData(unsigned count) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage {
public:
    // A new file, or null when the name is not there. Hand it back to CloseFile of the same storage.
    virtual IStorageFile* OpenFile(const char* name) = 0;
    // Closes and deletes a file this storage opened; null is ignored.
    virtual void CloseFile(IStorageFile* file) = 0;
    // Appends to `names` (when given) every name that the pattern, a case-insensitive regular expression
    // (see CNamePattern), matches as a whole.
    virtual bool FindFiles(const char* pattern, std::vector<std::string>* names) = 0;
    // Modification time in seconds since 1970; 0 when unknown.
    virtual int64_t GetFileTime(const char* name);
    virtual ~IStorage() = default;
};

// A file on disk, read through C stdio; GetData copies into a buffer of its own.
class CDiskFile : public IStorageFile {
public:
    explicit CDiskFile(FILE* file) : m_pFile(file) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    DWORD GetSize() override;
    void Read(void* destination, unsigned count) override;
    DWORD Tell() override;
    void Seek(DWORD position) override;
    const void* GetData(unsigned count) override;
    void ReleaseData() override;

private:
    FILE* m_pFile;
    char* m_pData = nullptr;
};

// A resource of the program; reads straight from the loaded bytes. Reads and seeks stop at the end.
class CResourceFile : public IStorageFile {
public:
    CResourceFile(HGLOBAL resource, const void* data, DWORD size);
    ~CResourceFile() override;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

    DWORD GetSize() override { return m_Size; }
    void Read(void* destination, unsigned count) override;
    DWORD Tell() override { return m_Position; }
    void Seek(DWORD position) override;
    const void* GetData(unsigned count) override;
    void ReleaseData() override {}

private:
    const uint8_t* m_pData;
    DWORD m_Position = 0;
    DWORD m_Size;
    HGLOBAL m_hResource;
};

// A file of a pack container, held in memory. Reads and seeks stop at the end.
class CSSSFile : public IStorageFile {
public:
    explicit CSSSFile(std::vector<uint8_t> data);
    // The entry record at `offset` of a pack: a 32-bit little-endian length, then that many bytes. A
    // length beyond the end of the pack is cut to what the pack holds.
    CSSSFile(IStorageFile* pack, DWORD offset);

    DWORD GetSize() override { return m_Size; }
    void Read(void* destination, unsigned count) override;
    DWORD Tell() override { return m_Position; }
    void Seek(DWORD position) override;
    const void* GetData(unsigned count) override;
    void ReleaseData() override {}

private:
    std::vector<uint8_t> m_Data;
    DWORD m_Size;
    DWORD m_Position = 0;
};

// The files of one folder, by names relative to it. Names that leave the folder (absolute names, ".."
// components) are refused.
class CDiskStorage : public IStorage {
public:
    // Appends a backslash unless the folder ends with one. An empty root is the working directory.
    void SetRoot(const char* folder);
    const std::string& GetRoot() const { return m_Root; }

    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override;
    // Lists the folder itself, entries "." and ".." included; false when it cannot be listed.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const char* name) override;

    // A name that stays inside the folder: relative, without ".." components ('\' and '/' alike).
    static bool IsNameInsideRoot(const char* name);

private:
    std::string m_Root;
};

// The RT_RCDATA resources of a module (null: the program itself), by name whatever its ASCII case, or by
// "#<number>".
class CResourceStorage : public IStorage {
public:
    explicit CResourceStorage(HMODULE module = nullptr) : m_hModule(module) {}

    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override;
    // Searches the names of every resource of the module (named ones in upper case, numbered ones in
    // decimal), listed once on the first search. With no name list it stops at the first match.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const char*) override { return 0; }

private:
    void ListNames();

    HMODULE m_hModule;
    std::vector<std::string> m_Names;
    bool m_bNamesListed = false;
};

// Searches an ordered list of storages (not owned) and remembers which storage opened each file.
class CMetaStorage : public IStorage {
public:
    CMetaStorage() = default;
    CMetaStorage(const CMetaStorage&) = delete;
    CMetaStorage& operator=(const CMetaStorage&) = delete;

    void AddStorage(IStorage* storage, bool atFront);
    // Closes the files that storage opened through this one, then takes it out of the search list.
    void RemoveStorage(IStorage* storage);

    IStorageFile* OpenFile(const char* name) override;
    // Hands a file to the storage that opened it; a file this storage does not hold is left alone.
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    // The first non-zero time of the storages in search order.
    int64_t GetFileTime(const char* name) override;

private:
    std::vector<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

// The process-wide storage: the program's own resources first, then the storages added behind them.
class CMainStorage : public CMetaStorage {
public:
    CMainStorage();

    // The singleton, created on first use; it lives until the process ends.
    static CMainStorage* GetInstance();
    // Makes `storage` the singleton and deletes the previous one.
    static void SetInstance(CMainStorage* storage);
    // The singleton or null, without creating it.
    static CMainStorage* PeekInstance();

private:
    CResourceStorage m_Resources;
};

// The whole file of that name in the main storage; false, with `bytes` untouched, when it does not open.
bool ReadMainStorageFile(const std::string& name, std::vector<uint8_t>* bytes);

}  // namespace Storage
