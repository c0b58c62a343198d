/*
 * Tests the storage layer. IsLeafName accepts plain file names, and CResourceStorage opens RC data
 * by name or number. The memory-backed files clamp seeks and reads to their size, and CDiskStorage
 * opens and lists files below a root while refusing paths that leave it. CMainStorage searches
 * resources, then added storages in order, and remembers which storage opened each file so
 * removing a storage closes its files. Every file goes back to CloseFile on the storage it was
 * opened through, which OpenedFile does at scope end.
 */
#include "Utils/Storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TestFolders.h"

using testing::ElementsAre;
using testing::IsEmpty;
using namespace Storage;

namespace {

// Sizes the string from GetSize and reads everything in one call. The read starts at the current
// position, so this is used only on freshly opened files.
std::string ReadAll(IStorageFile* file)
{
    std::string content(file->GetSize(), '\0');
    file->Read(content.data(), static_cast<unsigned>(content.size()));
    return content;
}

// Opens through a storage and closes through it again when the test ends.
class OpenedFile {
public:
    // The pointer is null when the open fails; the destructor still passes it to CloseFile.
    OpenedFile(IStorage& storage, const char* name) : m_Storage(storage), m_pFile(storage.OpenFile(name)) {}
    ~OpenedFile() { m_Storage.CloseFile(m_pFile); }
    IStorageFile* operator->() const { return m_pFile; }
    IStorageFile* get() const { return m_pFile; }

private:
    IStorage& m_Storage;
    // Belongs to the storage that opened it and goes back through CloseFile; it is never deleted
    // here.
    IStorageFile* m_pFile;
};

// ---------------------------------------------------------------------------------------------------
// Names

TEST(LeafNameTest, OnlyNamesOfOneFileWithoutPathPartsAreLeafNames)
{
    // Dots alone or inside a name are allowed, as long as the whole name is not "." or "..".
    for (const char* leaf : {"bark.dds", "Bark.DDS", "a..b.dds", "...", ".hidden", "no extension"})
        EXPECT_TRUE(IsLeafName(leaf)) << leaf;
    // Empty names, the two dot names, any slash or backslash, a leading root, a drive prefix and a
    // trailing separator all fail.
    for (const char* path : {"", ".", "..", "../bark.dds", "sub/bark.dds", "sub\\bark.dds", "/bark.dds", "\\bark.dds",
                             "C:bark.dds", "C:\\bark.dds", "bark/"})
        EXPECT_FALSE(IsLeafName(path)) << path;
}

// ---------------------------------------------------------------------------------------------------
// Resources

TEST(CResourceStorageTest, OpensRcDataByNameWhateverItsCase)
{
    CResourceStorage resources;
    // Lookups ignore case.
    for (const char* name : {"shaders.xml", "SHADERS.XML", "Water.xml"}) {
        OpenedFile file(resources, name);
        ASSERT_NE(file.get(), nullptr) << name;
    }
    OpenedFile shaders(resources, "Shaders.Xml");
    EXPECT_EQ(ReadAll(shaders.get()), "<Effects/>\n");
    // "#7" opens a resource by its number instead of its name.
    OpenedFile numbered(resources, "#7");
    ASSERT_NE(numbered.get(), nullptr);
    EXPECT_EQ(ReadAll(numbered.get()), "0123456789");

    EXPECT_EQ(resources.OpenFile("Sky.xml"), nullptr) << "a resource of another type";
    EXPECT_EQ(resources.OpenFile("missing.xml"), nullptr);
    EXPECT_EQ(resources.OpenFile(""), nullptr);
    // Resources carry no modification time, so GetFileTime gives 0.
    EXPECT_EQ(resources.GetFileTime("Shaders.xml"), 0);
}

struct FindCase {
    const char* pattern;
    std::vector<std::string> expected;
    // The value FindFiles is expected to return.
    bool result;
};

class ResourceFindFilesTest : public testing::TestWithParam<FindCase> {};

TEST_P(ResourceFindFilesTest, MatchesWholeNamesWithoutRegardToCase)
{
    CResourceStorage resources;
    std::vector<std::string> names;
    EXPECT_EQ(resources.FindFiles(GetParam().pattern, &names), GetParam().result);
    EXPECT_EQ(names, GetParam().expected);
}

// Names come back upper-case, and a partial match such as ater\.xml finds nothing. "([" is not a
// valid regex, and FindFiles reports false with no names.
INSTANTIATE_TEST_SUITE_P(Patterns, ResourceFindFilesTest,
                         testing::Values(FindCase{R"(.*\.xml)", {"SKY.XML", "SHADERS.XML", "WATER.XML"}, true},
                                         FindCase{R"(water\.XML)", {"WATER.XML"}, true},
                                         FindCase{R"(ater\.xml)", {}, false}, FindCase{"7", {"7"}, true},
                                         FindCase{"([", {}, false}));

TEST(CResourceStorageTest, FindFilesWithoutAListStopsAtTheFirstMatch)
{
    CResourceStorage resources;
    // Without a list, true only says that some name matched.
    EXPECT_TRUE(resources.FindFiles(R"(.*\.xml)", nullptr));
    EXPECT_FALSE(resources.FindFiles("nothing", nullptr));
}

// ---------------------------------------------------------------------------------------------------
// Memory files

std::unique_ptr<IStorageFile> MakeSSSFile(const std::string& content)
{
    // Builds a CSSSFile over its own copy of the bytes.
    return std::make_unique<CSSSFile>(std::vector<uint8_t>(content.begin(), content.end()));
}

TEST(MemoryFileTest, ReadsSeeksAndHandsOutDataWithinItsBytes)
{
    CResourceStorage resources;
    OpenedFile resource(resources, "#7");
    ASSERT_NE(resource.get(), nullptr);
    std::unique_ptr<IStorageFile> pack = MakeSSSFile("0123456789");

    // Both memory-backed file kinds must behave the same.
    for (IStorageFile* file : {resource.get(), pack.get()}) {
        EXPECT_EQ(file->GetSize(), 10u);
        char buffer[8] = {};
        file->Seek(3);
        file->Read(buffer, 4);
        EXPECT_EQ(std::string(buffer, 4), "3456");
        EXPECT_EQ(file->Tell(), 7u);
        // GetData points at the current position and does not move it, as the following Tell
        // shows.
        const char* data = static_cast<const char*>(file->GetData(3));
        EXPECT_EQ(std::string(data, 3), "789") << "data at the current position";
        EXPECT_EQ(file->Tell(), 7u);

        // Past the end: the read stops at the end and fills the rest with zeros.
        memset(buffer, 'x', sizeof(buffer));
        file->Read(buffer, 6);
        // At position 7 only three bytes remain. The read copies "789" and zeroes the other three
        // of the six requested, while bytes past the request keep 'x'.
        EXPECT_EQ(std::string(buffer, 8), std::string("789\0\0\0xx", 8));
        EXPECT_EQ(file->Tell(), 10u);
        // A seek past the end clamps to the size, 10.
        file->Seek(1000);
        EXPECT_EQ(file->Tell(), 10u);
        file->Read(buffer, 2);
        EXPECT_EQ(file->Tell(), 10u);
    }
}

TEST(CSSSFileTest, ReadsOneEntryRecordOfAPack)
{
    // A four-byte head comes first. At offset 4 there is a little-endian 32-bit length of 5
    // followed by "entry". At offset 13 (4 + 4 + 5) there is a length of 65535 followed by only
    // five bytes.
    const std::string bytes = std::string("head") + std::string("\x05\x00\x00\x00", 4) + "entry" +
                              std::string("\xFF\xFF\x00\x00", 4) + "short";
    std::unique_ptr<IStorageFile> pack = MakeSSSFile(bytes);

    // The second argument is the offset of the record inside the pack.
    CSSSFile entry(pack.get(), 4);
    EXPECT_EQ(ReadAll(&entry), "entry");
    CSSSFile truncated(pack.get(), 13);
    EXPECT_EQ(ReadAll(&truncated), "short") << "a length past the end of the pack is cut";
    // An offset past the end of the pack gives an empty entry.
    CSSSFile outside(pack.get(), 100);
    EXPECT_EQ(outside.GetSize(), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Folders

class CDiskStorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("Grass.DDS", "grass bytes");
        folder.Write("notes.txt", "notes");
        folder.Write("sub/inner.txt", "inner");
        storage.SetRoot(folder.Path().c_str());
    }

    TempFolder folder;
    CDiskStorage storage;
};

TEST_F(CDiskStorageTest, SetRootEndsWithOneBackslash)
{
    CDiskStorage other;
    other.SetRoot("textures");
    // SetRoot adds a backslash only when the path does not already end in one, so the root never
    // ends with two.
    EXPECT_EQ(other.GetRoot(), "textures\\");
    other.SetRoot("textures\\");
    EXPECT_EQ(other.GetRoot(), "textures\\");
}

TEST_F(CDiskStorageTest, OpensFilesBelowTheRoot)
{
    // Both separators and a leading "./" are accepted.
    for (const char* name : {"notes.txt", "sub\\inner.txt", "sub/inner.txt", "./notes.txt"}) {
        OpenedFile file(storage, name);
        ASSERT_NE(file.get(), nullptr) << name;
    }
    OpenedFile file(storage, "Grass.DDS");
    ASSERT_NE(file.get(), nullptr);
    EXPECT_EQ(file->GetSize(), 11u);
    file->Seek(6);
    EXPECT_EQ(std::string(static_cast<const char*>(file->GetData(5)), 5), "bytes");
    EXPECT_EQ(file->Tell(), 6u) << "GetData keeps the position";
    char buffer[5];
    file->Read(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "bytes");
    EXPECT_EQ(storage.OpenFile("missing.txt"), nullptr);
    // A folder has no file contents, so OpenFile returns nullptr.
    EXPECT_EQ(storage.OpenFile("sub"), nullptr) << "a folder is not a file";
}

TEST_F(CDiskStorageTest, RefusesNamesThatLeaveTheRoot)
{
    TempFolder outside;
    outside.Write("secret.txt", "secret");
    // The last component of the outside folder's path, so the escapes below reach it through "..".
    const std::string name = outside.Path().substr(outside.Path().rfind('/') + 1);
    // Climbs with either separator, a climb through a subfolder, an absolute path, a
    // backslash-rooted path, a drive path and the empty name must all fail to open and give no
    // time.
    for (const std::string& escape :
         {"../" + name + "/secret.txt", "..\\" + name + "\\secret.txt", "sub/../../" + name + "/secret.txt",
          outside.File("secret.txt"), "\\" + outside.File("secret.txt").substr(1), std::string("C:\\secret.txt"),
          std::string("")}) {
        EXPECT_EQ(storage.OpenFile(escape.c_str()), nullptr) << escape;
        EXPECT_EQ(storage.GetFileTime(escape.c_str()), 0) << escape;
    }
    EXPECT_EQ(storage.OpenFile(nullptr), nullptr);
}

TEST_F(CDiskStorageTest, FindFilesListsTheFolderByWholeName)
{
    std::vector<std::string> names;
    // The pattern's case differs from both names, so matching ignores case; "sub" does not match
    // and is left out.
    EXPECT_TRUE(storage.FindFiles(R"(.*\.(dds|TXT))", &names));
    EXPECT_THAT(names, testing::UnorderedElementsAre("Grass.DDS", "notes.txt"));

    names.clear();
    EXPECT_TRUE(storage.FindFiles("rass.dds", &names)) << "true even without a match";
    EXPECT_THAT(names, IsEmpty());

    names.clear();
    EXPECT_TRUE(storage.FindFiles(".*", &names));
    // The listing also holds folders and the "." and ".." entries.
    EXPECT_THAT(names, testing::UnorderedElementsAre(".", "..", "Grass.DDS", "notes.txt", "sub"));

    CDiskStorage missing;
    missing.SetRoot(folder.File("missing").c_str());
    // A root that does not exist makes FindFiles return false.
    EXPECT_FALSE(missing.FindFiles(".*", &names));
}

TEST_F(CDiskStorageTest, FileTimeIsTheModificationTime)
{
    const int64_t time = storage.GetFileTime("notes.txt");
    EXPECT_GT(time, 1600000000);
    // A missing file has time 0.
    EXPECT_EQ(storage.GetFileTime("missing.txt"), 0);
}

// ---------------------------------------------------------------------------------------------------
// Meta and main storage

// A folder storage that counts the files it closes.
class CountingStorage : public CDiskStorage {
public:
    // Counts only non-null closes, then lets the base class close the file.
    void CloseFile(IStorageFile* file) override
    {
        if (file != nullptr)
            ++closed;
        CDiskStorage::CloseFile(file);
    }
    int closed = 0;
};

class CMainStorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("Shared.txt", "from the folder");
        folder.Write("Sky.dds", "sky");
        folder.Write("Water.xml", "<FolderWater/>");
        mounted.SetRoot(folder.Path().c_str());
        // false appends the folder at the back, behind the resources.
        main.AddStorage(&mounted, false);
    }

    TempFolder folder;
    CountingStorage mounted;
    CMainStorage main;
};

TEST_F(CMainStorageTest, ResourcesComeBeforeMountedFolders)
{
    // shared.txt also exists as a resource, and the resource wins.
    OpenedFile shared(main, "shared.txt");
    ASSERT_NE(shared.get(), nullptr);
    EXPECT_EQ(ReadAll(shared.get()), "from resources");
    OpenedFile sky(main, "Sky.dds");
    ASSERT_NE(sky.get(), nullptr);
    EXPECT_EQ(ReadAll(sky.get()), "sky");

    std::vector<std::string> names;
    EXPECT_TRUE(main.FindFiles(R"((sky|water)\..*)", &names));
    // Resource names come first, upper-case, then the folder's names in whatever order the folder
    // lists them.
    EXPECT_THAT(names, ElementsAre("SKY.XML", "WATER.XML", testing::_, testing::_));
    EXPECT_THAT(std::vector<std::string>(names.begin() + 2, names.end()),
                testing::UnorderedElementsAre("Sky.dds", "Water.xml"));

    EXPECT_EQ(main.GetFileTime("Shaders.xml"), 0) << "resources have no time";
    EXPECT_GT(main.GetFileTime("Water.xml"), 0) << "the folder answers";
}

TEST_F(CMainStorageTest, AStorageAddedAtTheFrontIsSearchedFirst)
{
    CDiskStorage front;
    front.SetRoot(folder.Path().c_str());
    // true puts the folder before even the resources, so its Shared.txt now wins.
    main.AddStorage(&front, true);
    OpenedFile shared(main, "Shared.txt");
    EXPECT_EQ(ReadAll(shared.get()), "from the folder");
}

TEST_F(CMainStorageTest, RemovingAStorageClosesItsOpenFiles)
{
    IStorageFile* sky = main.OpenFile("Sky.dds");
    // Water.xml is found among the resources first.
    IStorageFile* water = main.OpenFile("Water.xml");  // the resource, not the folder's file
    IStorageFile* shared = main.OpenFile("Shared.txt");
    ASSERT_NE(sky, nullptr);
    // Opened straight from the folder, so the main storage has no record of it.
    IStorageFile* local = mounted.OpenFile("Shared.txt");
    ASSERT_NE(local, nullptr);
    // A second open of the same file under another case is tracked on its own.
    IStorageFile* skyAgain = main.OpenFile("sky.DDS");

    main.CloseFile(local);  // not opened through the main storage: left alone
    EXPECT_EQ(mounted.closed, 0);

    // RemoveStorage closes each file the main storage opened through mounted, which are sky and
    // skyAgain, but not local.
    main.RemoveStorage(&mounted);
    EXPECT_EQ(mounted.closed, 2) << "both folder files are closed";
    main.CloseFile(sky);  // already closed: nothing happens
    main.CloseFile(skyAgain);
    EXPECT_EQ(mounted.closed, 2);
    EXPECT_EQ(main.OpenFile("Sky.dds"), nullptr) << "the folder is no longer searched";

    // water and shared came from the resources, so they still close through the main storage after
    // the removal.
    main.CloseFile(water);
    main.CloseFile(shared);
    // local goes back to the storage that opened it.
    mounted.CloseFile(local);
    main.RemoveStorage(&mounted);  // not in the list any more: nothing happens
}

TEST(CMainStorageSingletonTest, CreatedOnFirstUseAndReplaceable)
{
    // PeekInstance does not create an instance. GetInstance creates one on first use and then
    // keeps returning it.
    CMainStorage* previous = CMainStorage::PeekInstance();
    CMainStorage* instance = CMainStorage::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(previous == nullptr || previous == instance);
    EXPECT_EQ(CMainStorage::GetInstance(), instance);

    auto* replacement = new CMainStorage;
    // SetInstance replaces the singleton, and the new instance still serves resources.
    CMainStorage::SetInstance(replacement);
    EXPECT_EQ(CMainStorage::PeekInstance(), replacement);
    OpenedFile shaders(*CMainStorage::GetInstance(), "shaders.xml");
    EXPECT_NE(shaders.get(), nullptr);
}

}  // namespace
