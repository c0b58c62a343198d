/*
 * Reads a pack file through another storage and serves its entries as files. Open reads the
 * directory at the pack's start into a map: a 4-byte little-endian length, then a block holding a
 * 2-byte entry count and, for each entry, a length-prefixed name and type and an 8-byte offset.
 * OpenFile checks an entry's own length prefix against the pack's size and hands out a file over
 * the one pack handle. The pack stays open until the next Open or the storage's end.
 */
#include "Utils/PackStorage.h"

#include "Utils/NamePattern.h"

namespace Storage {

namespace {

// Reads little-endian fields from a directory block and notices when one would run past its end.
class CBlockReader {
public:
    explicit CBlockReader(const std::vector<uint8_t>& block) : m_Block(block) {}

    bool Failed() const { return m_bFailed; }

    // Bytes come least significant first: {0x34, 0x12} read with 2 gives 0x1234. After a failure
    // it returns 0 and reads nothing.
    uint64_t ReadNumber(size_t bytes)
    {
        if (!Take(bytes))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value |= uint64_t(m_Block[m_Position - bytes + i]) << (8 * i);
        return value;
    }

    // A string preceded by its 16-bit length.
    std::string ReadString()
    {
        const size_t length = static_cast<size_t>(ReadNumber(2));
        if (!Take(length))
            return {};
        return std::string(m_Block.begin() + static_cast<ptrdiff_t>(m_Position - length),
                           m_Block.begin() + static_cast<ptrdiff_t>(m_Position));
    }

private:
    // m_Position never passes the block's size, so the subtraction cannot wrap. A failure sticks,
    // so every later read fails too.
    bool Take(size_t bytes)
    {
        if (m_bFailed || bytes > m_Block.size() - m_Position) {
            m_bFailed = true;
            return false;
        }
        m_Position += bytes;
        return true;
    }

    const std::vector<uint8_t>& m_Block;
    size_t m_Position = 0;
    bool m_bFailed = false;
};

DWORD ReadLength(IStorageFile* file)
{
    // The array starts zeroed, so bytes that the read leaves untouched count as zero.
    uint8_t bytes[4] = {};
    file->Read(bytes, sizeof(bytes));
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

}  // namespace

CSSSFileStorage::~CSSSFileStorage()
{
    ClosePack();
}

std::string CSSSFileStorage::MakeKey(const std::string& name, const std::string& type)
{
    // A known type code adds its word ("Box" of type "GO" becomes "Box+object"). Any other type
    // keeps the bare name.
    static const std::map<std::string, const char*> kTypeWords = {
        {"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"}};
    const auto word = kTypeWords.find(type);
    return word == kTypeWords.end() ? name : name + "+" + word->second;
}

bool CSSSFileStorage::Open(IStorage* source, const char* name)
{
    ClosePack();
    m_Directory.clear();
    if (source == nullptr)
        return false;
    m_pPack = source->OpenFile(name);
    if (m_pPack == nullptr)
        return false;
    m_pSource = source;
    if (ReadDirectory())
        return true;
    // A directory that does not fit leaves nothing trustworthy to read.
    m_Directory.clear();
    ClosePack();
    return false;
}

bool CSSSFileStorage::ReadDirectory()
{
    const DWORD packSize = m_pPack->GetSize();
    if (packSize < 4)
        return false;
    m_pPack->Seek(0);
    const DWORD directorySize = ReadLength(m_pPack);
    // packSize is at least 4 here, so packSize - 4 cannot wrap.
    if (directorySize > packSize - 4)
        return false;
    std::vector<uint8_t> block(directorySize);
    if (directorySize > 0)
        m_pPack->Read(block.data(), directorySize);

    CBlockReader reader(block);
    const uint64_t count = reader.ReadNumber(2);
    // A count larger than the block can hold makes a read fail, and the whole directory is then
    // refused.
    for (uint64_t i = 0; i < count && !reader.Failed(); ++i) {
        TEntry entry;
        entry.name = reader.ReadString();
        entry.type = reader.ReadString();
        entry.offset = reader.ReadNumber(8);
        if (!reader.Failed())
            m_Directory[MakeKey(entry.name, entry.type)] = std::move(entry);  // a later duplicate wins
    }
    return !reader.Failed();
}

void CSSSFileStorage::ClosePack()
{
    if (m_pPack != nullptr && m_pSource != nullptr)
        m_pSource->CloseFile(m_pPack);
    m_pPack = nullptr;
    m_pSource = nullptr;
}

IStorageFile* CSSSFileStorage::OpenFile(const char* name)
{
    if (m_pPack == nullptr || name == nullptr)
        return nullptr;
    const auto found = m_Directory.find(name);
    if (found == m_Directory.end())
        return nullptr;
    const uint64_t packSize = m_pPack->GetSize();
    const uint64_t offset = found->second.offset;
    if (offset > packSize - 4)  // the directory was read, so the pack holds at least 4 bytes
        return nullptr;
    m_pPack->Seek(static_cast<DWORD>(offset));
    // The entry's length prefix must fit in the pack: with 100 bytes, offset 90 and length 10, 90
    // + 4 + 10 = 104 exceeds 100, so nothing is opened. The sum is 64-bit and does not wrap.
    if (offset + 4 + ReadLength(m_pPack) > packSize)
        return nullptr;
    // The caller owns the file and gives it back through CloseFile.
    return new CSSSFile(m_pPack, static_cast<DWORD>(offset));
}

void CSSSFileStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CSSSFileStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    // Letter case is ignored by default. Keys are matched whole, in the map's sorted order, and
    // with names null the search stops at the first match.
    const CNamePattern expression(pattern);
    if (!expression.IsValid())
        return false;
    bool found = false;
    for (const auto& [key, entry] : m_Directory) {
        if (!expression.Matches(key))
            continue;
        found = true;
        if (names == nullptr)
            break;
        names->push_back(key);
    }
    return found;
}

}  // namespace Storage
