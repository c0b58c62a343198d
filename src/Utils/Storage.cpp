/*
 * Implements the storages behind IStorage: disk folders, module resources, pack entries copied
 * into memory, and a meta storage that asks several in order. A file must be closed by the storage
 * that opened it, which deletes it. CMetaStorage remembers the opener of each file, so closing
 * through it reaches the right owner. CMainStorage is a process-wide meta storage, created on
 * first use, that starts with the module's resources.
 */
#include "Utils/Storage.h"

#include <algorithm>
#include <cstring>

#include "Platform/Resources/Resources.h"
#include "Platform/Win32/Files.h"
#include "Utils/NamePattern.h"

namespace Storage {

namespace {

// Reads and seeks of memory files stop at the end; what lies beyond it reads as zeros.
void ReadMemory(const uint8_t* data, DWORD size, DWORD& position, void* destination, unsigned count)
{
    // When position is already at or past size, nothing is available. For example, with size 10,
    // position 8 and count 5: 2 bytes are copied, 3 are zeroed, and position becomes 10.
    const DWORD available = position < size ? size - position : 0;
    const DWORD copied = std::min<DWORD>(count, available);
    if (copied > 0)
        memcpy(destination, data + position, copied);
    if (copied < count)
        memset(static_cast<uint8_t*>(destination) + copied, 0, count - copied);
    // Position advances only by the bytes copied, so it never passes size.
    position += copied;
}

}  // namespace

int64_t IStorage::GetFileTime(const char*)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Files

CDiskFile::~CDiskFile()
{
    ReleaseData();
    if (m_pFile != nullptr)
        fclose(m_pFile);
}

DWORD CDiskFile::GetSize()
{
    const long position = ftell(m_pFile);
    // Seeks to the end to measure the file, then returns to the old position so callers see no
    // movement.
    fseek(m_pFile, 0, SEEK_END);
    const long size = ftell(m_pFile);
    fseek(m_pFile, position, SEEK_SET);
    return size < 0 ? 0 : static_cast<DWORD>(size);
}

void CDiskFile::Read(void* destination, unsigned count)
{
    fread(destination, 1, count, m_pFile);
}

DWORD CDiskFile::Tell()
{
    const long position = ftell(m_pFile);
    return position < 0 ? 0 : static_cast<DWORD>(position);
}

void CDiskFile::Seek(DWORD position)
{
    fseek(m_pFile, static_cast<long>(position), SEEK_SET);
}

const void* CDiskFile::GetData(unsigned count)
{
    ReleaseData();
    // The buffer replaces any earlier one. Its pointer stays valid until the next GetData,
    // ReleaseData or destruction.
    m_pData = new char[count]();  // zero-filled, so a short read leaves no stale bytes
    const DWORD position = Tell();
    Read(m_pData, count);
    // The read is undone, so GetData peeks without moving the file position.
    Seek(position);
    return m_pData;
}

void CDiskFile::ReleaseData()
{
    delete[] m_pData;
    m_pData = nullptr;
}

CResourceFile::CResourceFile(HGLOBAL resource, const void* data, DWORD size)
    : m_pData(static_cast<const uint8_t*>(data)), m_Size(data != nullptr ? size : 0), m_hResource(resource)
{}

CResourceFile::~CResourceFile()
{
    if (m_hResource != nullptr)
        FreeResource(m_hResource);
}

void CResourceFile::Read(void* destination, unsigned count)
{
    ReadMemory(m_pData, m_Size, m_Position, destination, count);
}

void CResourceFile::Seek(DWORD position)
{
    m_Position = std::min(position, m_Size);
}

const void* CResourceFile::GetData(unsigned)
{
    // Points straight into the resource at the current position and ignores count, so the caller
    // must stay within the size.
    return m_pData + m_Position;
}

CSSSFile::CSSSFile(std::vector<uint8_t> data) : m_Data(std::move(data)), m_Size(static_cast<DWORD>(m_Data.size())) {}

CSSSFile::CSSSFile(IStorageFile* pack, DWORD offset) : m_Size(0)
{
    const DWORD packSize = pack->GetSize();
    // The size check runs first so that packSize - 4 cannot wrap around. The offset must leave
    // room for the 4-byte length field.
    if (packSize < 4 || offset > packSize - 4)
        return;
    pack->Seek(offset);
    uint8_t length[4] = {};
    pack->Read(length, sizeof(length));
    // Each entry record starts with its length in 4 little-endian bytes.
    const DWORD stored = DWORD(length[0]) | DWORD(length[1]) << 8 | DWORD(length[2]) << 16 | DWORD(length[3]) << 24;
    // The length is clamped to what the pack still holds. For example, with pack size 100, offset
    // 90 and stored length 50, m_Size becomes min(50, 6) = 6.
    m_Size = std::min(stored, packSize - offset - 4);
    m_Data.resize(m_Size);
    if (m_Size > 0)
        pack->Read(m_Data.data(), m_Size);
}

void CSSSFile::Read(void* destination, unsigned count)
{
    ReadMemory(m_Data.data(), m_Size, m_Position, destination, count);
}

void CSSSFile::Seek(DWORD position)
{
    m_Position = std::min(position, m_Size);
}

const void* CSSSFile::GetData(unsigned)
{
    return m_Data.data() + m_Position;
}

bool IsLeafName(const std::string& name)
{
    // A leaf is one plain name: not empty, not "." or "..", with no drive prefix and no slash of
    // either kind.
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.size() >= 2 && name[1] == ':')  // a drive prefix
        return false;
    return name.find_first_of("\\/") == std::string::npos;
}

// ---------------------------------------------------------------------------------------------------
// CDiskStorage

void CDiskStorage::SetRoot(const char* folder)
{
    m_Root = folder != nullptr ? folder : "";
    // The root always ends in a backslash, so root + name has exactly one separator. A null or
    // empty folder becomes a lone backslash.
    if (m_Root.empty() || m_Root.back() != '\\')
        m_Root += '\\';
}

bool CDiskStorage::IsNameInsideRoot(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '\\' || name[0] == '/')
        return false;
    // name[1] can be read safely here because name[0] is not the terminator.
    if (name[1] == ':')  // a drive prefix
        return false;
    const char* component = name;
    for (;;) {
        const size_t length = strcspn(component, "\\/");
        // Components are split at either slash, and only an exact ".." is refused. For example,
        // "a/../b" fails at its second component, while "a..b" passes.
        if (length == 2 && component[0] == '.' && component[1] == '.')
            return false;
        if (component[length] == '\0')
            return true;
        component += length + 1;
    }
}

IStorageFile* CDiskStorage::OpenFile(const char* name)
{
    if (!IsNameInsideRoot(name))
        return nullptr;
    const std::string path = m_Root + name;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Directories are refused before fopen is tried.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    FILE* file = Platform::OpenFile(path.c_str(), "rb");
    return file != nullptr ? new CDiskFile(file) : nullptr;
}

void CDiskStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CDiskStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    const CNamePattern expression(pattern);
    if (!expression.IsValid())
        return false;
    WIN32_FIND_DATAA entry;
    // Lists every entry of the root and filters with CNamePattern, not with the Windows wildcard.
    HANDLE search = FindFirstFileA((m_Root + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // With no name list, the result is true as soon as the folder can be listed, without testing
    // any match.
    if (names != nullptr) {
        do {
            if (expression.Matches(entry.cFileName))
                names->emplace_back(entry.cFileName);
        } while (FindNextFileA(search, &entry));
    }
    FindClose(search);
    return true;
}

int64_t CDiskStorage::GetFileTime(const char* name)
{
    if (!IsNameInsideRoot(name))
        return 0;
    struct _stat status;
    if (_stat((m_Root + name).c_str(), &status) != 0)
        return 0;
    // A result of 0 means no time is known; CMetaStorage then asks the next storage.
    return static_cast<int64_t>(status.st_mtime);
}

// ---------------------------------------------------------------------------------------------------
// CResourceStorage

IStorageFile* CResourceStorage::OpenFile(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // Only RT_RCDATA resources are looked up, by name.
    HRSRC found = FindResourceA(m_hModule, name, RT_RCDATA);
    if (found == nullptr)
        return nullptr;
    HGLOBAL loaded = LoadResource(m_hModule, found);
    if (loaded == nullptr)
        return nullptr;
    const void* data = LockResource(loaded);
    if (data == nullptr) {
        // If the lock fails, the loaded resource is freed here, since no file will own it.
        FreeResource(loaded);
        return nullptr;
    }
    // The file takes over the loaded handle and frees it in its destructor.
    return new CResourceFile(loaded, data, SizeofResource(m_hModule, found));
}

void CResourceStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

namespace {

std::string ResourceName(LPCSTR name)
{
    // Integer resource IDs become decimal text, so patterns can match them like names.
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

BOOL CollectResourceName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list)
{
    reinterpret_cast<std::vector<std::string>*>(list)->push_back(ResourceName(name));
    return TRUE;
}

BOOL CollectTypeNames(HMODULE module, LPSTR type, LONG_PTR list)
{
    // Names of every resource type are collected, so a listed name may belong to a type other than
    // RT_RCDATA.
    EnumResourceNamesA(module, type, CollectResourceName, list);
    return TRUE;
}

}  // namespace

void CResourceStorage::ListNames()
{
    if (m_bNamesListed)
        return;
    // The flag is set before enumerating, and later calls reuse m_Names as it stands.
    m_bNamesListed = true;
    EnumResourceTypesA(m_hModule, CollectTypeNames, reinterpret_cast<LONG_PTR>(&m_Names));
}

bool CResourceStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    const CNamePattern expression(pattern);
    if (!expression.IsValid())
        return false;
    ListNames();
    bool found = false;
    for (const std::string& name : m_Names) {
        if (!expression.Matches(name))
            continue;
        found = true;
        // With no name list, the search stops at the first match and only reports that one exists.
        if (names == nullptr)
            break;
        names->push_back(name);
    }
    return found;
}

// ---------------------------------------------------------------------------------------------------
// CMetaStorage

void CMetaStorage::AddStorage(IStorage* storage, bool atFront)
{
    if (storage == nullptr)
        return;
    // Storages at the front are tried first by OpenFile and GetFileTime.
    if (atFront)
        m_Storages.insert(m_Storages.begin(), storage);
    else
        m_Storages.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage)
{
    // Files still open from this storage are closed through it before it is dropped, so no entry
    // in m_OpenFiles outlives its owner here.
    for (auto open = m_OpenFiles.begin(); open != m_OpenFiles.end();) {
        if (open->second == storage) {
            storage->CloseFile(open->first);
            open = m_OpenFiles.erase(open);
        } else {
            ++open;
        }
    }
    // Removes every occurrence of the storage, in case it was added twice.
    std::erase(m_Storages, storage);
}

IStorageFile* CMetaStorage::OpenFile(const char* name)
{
    for (IStorage* storage : m_Storages) {
        if (IStorageFile* file = storage->OpenFile(name)) {
            // Records the opener so that CloseFile can hand the file back to it.
            m_OpenFiles[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    auto open = m_OpenFiles.find(file);
    // Files not opened through this meta storage are ignored.
    if (open == m_OpenFiles.end())
        return;
    IStorage* owner = open->second;
    m_OpenFiles.erase(open);
    owner->CloseFile(file);
}

bool CMetaStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    bool found = false;
    // The call comes before || found, so every storage is asked and contributes names even after
    // an earlier match.
    for (IStorage* storage : m_Storages)
        found = storage->FindFiles(pattern, names) || found;
    return found;
}

int64_t CMetaStorage::GetFileTime(const char* name)
{
    for (IStorage* storage : m_Storages) {
        // The first nonzero time wins, in the order of m_Storages.
        if (const int64_t time = storage->GetFileTime(name); time != 0)
            return time;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// CMainStorage

namespace {
CMainStorage* g_pMainStorage = nullptr;
}

CMainStorage::CMainStorage()
{
    // A fresh main storage can already open resource files.
    AddStorage(&m_Resources, false);
}

bool ReadMainStorageFile(const std::string& name, std::vector<uint8_t>* bytes)
{
    CMainStorage* storage = CMainStorage::GetInstance();
    IStorageFile* file = storage->OpenFile(name.c_str());
    if (!file)
        return false;
    // The whole file is read at once. An empty file succeeds with an empty byte vector.
    bytes->resize(file->GetSize());
    if (!bytes->empty())
        file->Read(bytes->data(), static_cast<unsigned>(bytes->size()));
    storage->CloseFile(file);
    return true;
}

CMainStorage* CMainStorage::GetInstance()
{
    // Created on first use; the instance lives until SetInstance replaces it.
    if (g_pMainStorage == nullptr)
        g_pMainStorage = new CMainStorage;
    return g_pMainStorage;
}

void CMainStorage::SetInstance(CMainStorage* storage)
{
    CMainStorage* previous = g_pMainStorage;
    g_pMainStorage = storage;
    // The previous instance is deleted unless it is the one passed in. After SetInstance(nullptr),
    // the next GetInstance creates a new one.
    if (previous != storage)
        delete previous;
}

CMainStorage* CMainStorage::PeekInstance()
{
    // Unlike GetInstance, this never creates an instance and may return null.
    return g_pMainStorage;
}

}  // namespace Storage
