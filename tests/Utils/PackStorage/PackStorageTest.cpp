/*
 * Tests the pack-backed storage against packs built in memory. The helpers encode a pack as a
 * little-endian 4-byte directory size, then a directory (a 2-byte count, and per entry a
 * length-prefixed name, a length-prefixed type and an 8-byte absolute record offset), then each
 * record as a 4-byte length plus its data. A map-backed source storage serves those bytes and
 * counts files opened but not yet closed, so tests can see when the pack holds its source open.
 * ReadEntry turns a missing entry into "<null>" so lookups compare as plain strings.
 */
#include "Utils/PackStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using testing::ElementsAre;
using namespace Storage;

namespace {

using TBytes = std::vector<uint8_t>;

// Writes value little-endian in the given number of bytes and drops any higher bits; 0x0102 in 2
// bytes gives 02 01.
void PutNumber(TBytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The length prefix is only 2 bytes.
void PutString(TBytes& out, const std::string& text)
{
    PutNumber(out, text.size(), 2);
    out.insert(out.end(), text.begin(), text.end());
}

struct TPackEntry {
    std::string name;
    std::string type;
    std::string data;
};

// A pack in the container format: the directory, then every entry record in order.
TBytes BuildPack(const std::vector<TPackEntry>& entries)
{
    // The directory is sized first with placeholder bytes because every offset written into it
    // depends on its full size; for {"Rock","GO","data"} that is 2 + 2+4 + 2+2 + 8 = 20 bytes.
    TBytes directory;
    PutNumber(directory, entries.size(), 2);
    for (const TPackEntry& entry : entries)
        directory.resize(directory.size() + 2 + entry.name.size() + 2 + entry.type.size() + 8);
    // Records begin after the 4-byte size and the directory, at 24 in that example.
    uint64_t offset = 4 + directory.size();
    // Drops the placeholders but keeps the 2-byte count already written.
    directory.resize(2);
    TBytes records;
    for (const TPackEntry& entry : entries) {
        PutString(directory, entry.name);
        PutString(directory, entry.type);
        // Each record is a 4-byte length plus data, so each next offset grows by 4 + data size.
        PutNumber(directory, offset + records.size(), 8);
        PutNumber(records, entry.data.size(), 4);
        records.insert(records.end(), entry.data.begin(), entry.data.end());
    }
    TBytes pack;
    PutNumber(pack, directory.size(), 4);
    pack.insert(pack.end(), directory.begin(), directory.end());
    pack.insert(pack.end(), records.begin(), records.end());
    return pack;
}

// Holds packs in memory and counts what is still open.
class CMemoryStorage : public IStorage {
public:
    std::map<std::string, TBytes> files;
    // CloseFile with null leaves this count unchanged.
    int openCount = 0;

    IStorageFile* OpenFile(const char* name) override
    {
        const auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        ++openCount;
        // Every successful open returns a new object that CloseFile deletes.
        return new CSSSFile(found->second);
    }
    void CloseFile(IStorageFile* file) override
    {
        if (file != nullptr)
            --openCount;
        delete file;
    }
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }
};

std::string ReadEntry(CSSSFileStorage& pack, const char* key)
{
    IStorageFile* file = pack.OpenFile(key);
    if (file == nullptr)
        return "<null>";
    std::string content(file->GetSize(), '\0');
    file->Read(content.data(), static_cast<unsigned>(content.size()));
    pack.CloseFile(file);
    return content;
}

class CSSSFileStorageTest : public testing::Test {
protected:
    // Each call replaces "scene.pak" and reopens the same fixture pack, so only the newest pack is
    // visible.
    CSSSFileStorage& OpenPack(const TBytes& bytes)
    {
        m_Source.files["scene.pak"] = bytes;
        EXPECT_TRUE(m_Pack.Open(&m_Source, "scene.pak"));
        return m_Pack;
    }

    CMemoryStorage m_Source;
    CSSSFileStorage m_Pack;
};

TEST_F(CSSSFileStorageTest, TypesGiveTheirKeysAndLaterDuplicatesWin)
{
    // GO, M, C, L and Env add "+object", "+material", "+camera", "+light" and "+environment"; "X"
    // and "env" add nothing, leaving the bare name.
    CSSSFileStorage& pack = OpenPack(BuildPack({{"Rock", "GO", "object"},
                                                {"Rock", "M", "material"},
                                                {"Rock", "X", "plain"},
                                                {"Eye", "C", "camera"},
                                                {"Sun", "L", "light"},
                                                {"Sky", "Env", "environment"},
                                                {"Sky", "env", "lower-case type"},
                                                {"Rock", "GO", "second object"}}));
    // The later "Rock"/"GO" entry replaces the earlier one under the same key.
    EXPECT_EQ(ReadEntry(pack, "Rock+object"), "second object");
    EXPECT_EQ(ReadEntry(pack, "Rock+material"), "material");
    EXPECT_EQ(ReadEntry(pack, "Rock"), "plain");
    EXPECT_EQ(ReadEntry(pack, "Eye+camera"), "camera");
    EXPECT_EQ(ReadEntry(pack, "Sun+light"), "light");
    EXPECT_EQ(ReadEntry(pack, "Sky+environment"), "environment");
    EXPECT_EQ(ReadEntry(pack, "Sky"), "lower-case type");
    // OpenFile compares keys with case, unlike FindFiles.
    EXPECT_EQ(ReadEntry(pack, "rock+object"), "<null>");
    EXPECT_EQ(ReadEntry(pack, "Stone"), "<null>");
}

TEST_F(CSSSFileStorageTest, FindFilesIgnoresCaseAndListsKeysInOrder)
{
    CSSSFileStorage& pack = OpenPack(BuildPack({{"b", "M", "1"}, {"Rock", "GO", "2"}, {"a", "", "3"}}));
    std::vector<std::string> names;
    EXPECT_TRUE(pack.FindFiles("rock\\+object", &names));
    EXPECT_THAT(names, ElementsAre("Rock+object"));
    names.clear();
    EXPECT_TRUE(pack.FindFiles(".*", &names));
    // Keys come back in byte order, so upper-case "Rock+object" sorts before "a"; an empty type
    // yields the bare key.
    EXPECT_THAT(names, ElementsAre("Rock+object", "a", "b+material"));
    // A null list only asks whether any key matches; "A" matches "a" because case is ignored.
    EXPECT_TRUE(pack.FindFiles("A", nullptr));
    EXPECT_FALSE(pack.FindFiles("rock", nullptr));  // the whole key must match
    EXPECT_FALSE(pack.FindFiles("(", nullptr));
}

// Patterns read from packs and files may be hostile: none may hang the search or overflow the stack.
TEST_F(CSSSFileStorageTest, HostilePatternsMatchNothingOrMatchQuickly)
{
    const std::string longKey(64, 'a');
    CSSSFileStorage& pack = OpenPack(BuildPack({{longKey, "", "1"}, {"b", "M", "2"}}));
    struct Case {
        std::string pattern;
        bool found;
    };
    const Case cases[] = {
        {std::string(35000, '/'), false},
        {std::string(35000, '('), false},
        {std::string(20000, '(') + "a" + std::string(20000, ')'), false},
        {"(a*)*b", false},  // exponential for a backtracking engine on the long key
        {"(a|aa)*", true},
        {"(a)\\1.*", false},  // a back-reference needs backtracking: refused
        {"B\\+m.*", true},
    };
    // The nested "a" can cover only one of the 64 characters, so that case tests depth alone;
    // "(a|aa)*" covers the long key, and "B\+m.*" matches "b+material" ignoring case.
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(pack.FindFiles(c.pattern.c_str(), &names), c.found) << c.pattern.substr(0, 20);
    }
}

TEST_F(CSSSFileStorageTest, EmptyDirectoryAndEmptyEntry)
{
    CSSSFileStorage& empty = OpenPack(BuildPack({}));
    EXPECT_EQ(empty.OpenFile(""), nullptr);
    EXPECT_FALSE(empty.FindFiles(".*", nullptr));

    CSSSFileStorage& pack = OpenPack(BuildPack({{"Nothing", "", ""}}));
    IStorageFile* file = pack.OpenFile("Nothing");
    ASSERT_NE(file, nullptr);
    // A zero-length record still opens, with size 0.
    EXPECT_EQ(file->GetSize(), 0u);
    pack.CloseFile(file);
}

TEST_F(CSSSFileStorageTest, EntriesOutliveOtherReadsAndThePackClosesWithTheStorage)
{
    {
        CSSSFileStorage pack;
        m_Source.files["p"] = BuildPack({{"one", "", "first"}, {"two", "", "second"}});
        ASSERT_TRUE(pack.Open(&m_Source, "p"));
        IStorageFile* one = pack.OpenFile("one");
        // Opening, reading and closing another entry must not disturb the entry still open.
        EXPECT_EQ(ReadEntry(pack, "two"), "second");
        ASSERT_NE(one, nullptr);
        char text[5] = {};
        one->Read(text, 5);
        EXPECT_EQ(std::string(text, 5), "first");
        pack.CloseFile(one);
        // All entries are closed, yet the source file stays open while the pack exists.
        EXPECT_EQ(m_Source.openCount, 1);
    }
    // Destroying the pack closes its source file.
    EXPECT_EQ(m_Source.openCount, 0);
}

TEST_F(CSSSFileStorageTest, MissingPackLeavesTheStorageEmpty)
{
    // The source returns null for this name, so Open fails and the pack has no entries.
    EXPECT_FALSE(m_Pack.Open(&m_Source, "missing.pak"));
    EXPECT_EQ(m_Pack.OpenFile("Rock"), nullptr);
    EXPECT_FALSE(m_Pack.FindFiles(".*", nullptr));
}

// A pack whose directory runs past the file or past its own block is refused as a whole.
TEST_F(CSSSFileStorageTest, RefusesADirectoryThatDoesNotFit)
{
    const TBytes good = BuildPack({{"Rock", "GO", "data"}});
    // Low byte of the directory size, 20 here, which fits in that byte.
    const uint32_t directorySize = good[0];

    std::vector<TBytes> broken;
    broken.push_back(TBytes(good.begin(), good.begin() + 3));  // not even the directory size
    TBytes tooLarge = good;
    tooLarge[0] = 0xff;
    tooLarge[1] = 0xff;  // directory size beyond the file
    broken.push_back(tooLarge);
    TBytes moreEntries = good;
    // Byte 4 is the low byte of the entry count, right after the 4-byte size.
    moreEntries[4] = 2;  // a count beyond the block
    broken.push_back(moreEntries);
    TBytes longName = good;
    // Byte 6 is the low byte of the first name's length.
    longName[6] = 0x40;  // a name beyond the block
    broken.push_back(longName);
    TBytes shortBlock = good;
    // The offset occupies directory bytes 12 to 19, so a 17-byte block keeps only 5 of its 8
    // bytes.
    shortBlock[0] = static_cast<uint8_t>(directorySize - 3);  // the offset cut off by the block's end
    broken.push_back(shortBlock);

    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        m_Source.files["bad"] = broken[i];
        CSSSFileStorage pack;
        EXPECT_FALSE(pack.Open(&m_Source, "bad"));
        EXPECT_EQ(pack.OpenFile("Rock+object"), nullptr);
        // Checked while the pack still exists: a refused Open must already have closed its source.
        EXPECT_EQ(m_Source.openCount, 0);
    }
}

// An entry whose record runs past the end of the pack is refused; the others still open.
TEST_F(CSSSFileStorageTest, RefusesEntriesThatRunPastThePack)
{
    const TBytes good = BuildPack({{"good", "", "abc"}, {"last", "", "xyz"}});
    // With empty types the directory is 2 + 2·(2+4+2+8) = 34 bytes, ending at 38.
    const uint32_t directoryEnd = 4 + good[0];
    // The pack is 52 bytes and the last record is 4 length bytes plus "xyz", so it starts at 45.
    const size_t lastRecord = good.size() - (4 + 3);
    // The last 8 directory bytes hold the offset of the last entry.
    auto withLastOffset = [&](uint64_t offset) {
        TBytes bytes = good;
        for (int i = 0; i < 8; ++i)
            bytes[directoryEnd - 8 + i] = static_cast<uint8_t>(offset >> (8 * i));
        return bytes;
    };
    TBytes tooLong = good;
    // A length of 4 at 45 needs 45 + 4 + 4 = 53 bytes, one more than the 52 present.
    tooLong[lastRecord] = 4;  // one byte more than the pack holds

    // Offsets 49 and 52 leave no room for the record; 45 + 2^32 lies far past the pack even though
    // its low 32 bits equal 45.
    const std::vector<TBytes> broken = {tooLong, withLastOffset(good.size() - 3), withLastOffset(good.size()),
                                        withLastOffset(lastRecord + (uint64_t{1} << 32))};
    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        CSSSFileStorage& pack = OpenPack(broken[i]);
        EXPECT_EQ(ReadEntry(pack, "good"), "abc");
        EXPECT_EQ(ReadEntry(pack, "last"), "<null>");
    }
    // Writing the true offset back makes "last" readable, confirming that the lambda edits the
    // right field.
    EXPECT_EQ(ReadEntry(OpenPack(withLastOffset(lastRecord)), "last"), "xyz");
}

}  // namespace
