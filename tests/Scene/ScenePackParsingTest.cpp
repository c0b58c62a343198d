/*
 * Checks the reading of pack files: ParseScenePack over in-memory files holding ScenePackWriter
 * output or hand-written bytes, the StorageFileInputStream that delivers bytes to it, and
 * ScenePackCache, which parses named packs from storage and keeps the parsed scenes. Parse and
 * FileOver turn a byte string into a file, SmallPack builds packs with a known number of images,
 * and SyntheticFile delivers fewer bytes than its size claims. The cache tests register a
 * temporary folder as disk storage in SetUp and remove it in TearDown, so packs written with
 * WritePack are found by name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackCache.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Scene/Pack/StorageFileInputStream.h"
#include "SceneTestSupport.h"
#include "Support/TempFolder.h"

using namespace SceneTest;

namespace {

bool Parse(const std::string& bytes, ScenePack::Scene* scene)
{
    // The bytes are wrapped as an in-memory storage file, and ParseScenePack reads through it into
    // `scene`.
    Storage::CSSSFile file = FileOver(bytes);
    return ParseScenePack(&file, scene);
}

// A pack of `images` small images and one material.
ScenePack::Scene SmallPack(int images)
{
    ScenePack::Scene scene;
    // Image i is named imagei.dds and holds 8 bytes of one letter ('a' for image 0). With fewer
    // than ten images every image entry serializes to the same size, and a parse of the pack
    // counts images + 1 items.
    for (int i = 0; i < images; ++i)
        ScenePackWriter::AddImage(&scene, "image" + std::to_string(i) + ".dds", std::string(8, char('a' + i)));
    ScenePackWriter::AddMaterial(&scene, "Stone");
    return scene;
}

// A file whose size promises more than it delivers, or that synthesises a long file from a short start
// and zeros.
class SyntheticFile : public Storage::IStorageFile {
public:
    SyntheticFile(std::string start, DWORD size, DWORD delivered)
        : m_Start(std::move(start)), m_Size(size), m_Delivered(delivered)
    {}

    DWORD GetSize() override { return m_Size; }
    void Read(void* destination, unsigned count) override
    {
        auto* out = static_cast<char*>(destination);
        // Reads stop at m_Delivered, so a read past it comes up short and the position never moves
        // beyond it. m_Size, which GetSize reports, may promise more.
        const DWORD end = std::min<DWORD>(m_Position + count, m_Delivered);
        // The bytes up to the read's end are zeroed first, and then the part that lies inside
        // m_Start is copied over them; the rest of `destination` is left unwritten.
        std::memset(out, 0, end - m_Position);
        if (m_Position < m_Start.size())
            m_Start.copy(out, std::min<size_t>(end, m_Start.size()) - m_Position, m_Position);
        m_Position = end;
    }
    DWORD Tell() override { return m_Position; }
    // Seeks are clamped like reads, so the stream cannot get past the delivered bytes.
    void Seek(DWORD position) override { m_Position = std::min(position, m_Delivered); }
    // No direct view of the data is offered, so readers must go through Read.
    const void* GetData(unsigned) override { return nullptr; }
    void ReleaseData() override {}

private:
    std::string m_Start;
    DWORD m_Size;
    DWORD m_Delivered;
    DWORD m_Position = 0;
};

}  // namespace

TEST(ScenePackFormat, TheSmallestPacksParse)
{
    // A hand-written pack holding only an environment record; its ambient reads back as 1.0 in
    // every channel and it counts as no item.
    const unsigned char environment[] = {0x32, 0x16, 0x0A, 0x14, 0x0D, 0x00, 0x00, 0x80, 0x3F, 0x15, 0x00, 0x00,
                                         0x80, 0x3F, 0x1D, 0x00, 0x00, 0x80, 0x3F, 0x25, 0x00, 0x00, 0x80, 0x3F};
    ScenePack::Scene scene;
    ASSERT_TRUE(Parse(std::string(reinterpret_cast<const char*>(environment), sizeof(environment)), &scene));
    ASSERT_TRUE(scene.has_environment());
    const ScenePack::Color& ambient = scene.environment().ambient();
    EXPECT_EQ(ambient.r(), 1.0f);
    EXPECT_EQ(ambient.g(), 1.0f);
    EXPECT_EQ(ambient.b(), 1.0f);
    EXPECT_EQ(ambient.a(), 1.0f);
    EXPECT_EQ(CountPackItems(scene), 0);

    ScenePack::Scene empty;
    // An empty file is a valid, empty pack.
    ASSERT_TRUE(Parse("", &empty));
    EXPECT_FALSE(empty.has_environment());
    EXPECT_EQ(CountPackItems(empty), 0);
}

TEST(ScenePackFormat, PackedAndUnpackedMatricesReadAlike)
{
    ScenePack::Scene written;
    D3DXMATRIX matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = float(i) + 0.5f;
    ScenePackWriter::AddGeomObject(&written, "Rock", matrix);
    const std::string unpacked = ScenePackWriter::Serialize(written);
    ASSERT_NE(unpacked.find('\x0D'), std::string::npos);

    // The same pack with the matrix's sixteen values written back to back under one length.
    std::string floats;
    for (int i = 0; i < 16; ++i) {
        const float value = float(i) + 0.5f;
        floats.append(reinterpret_cast<const char*>(&value), 4);
    }
    // Each string below puts its own bytes in front of the one built just above it. The matrix
    // thus ends up nested in a frame, the frame in the object's properties, and those in a
    // geometry object, which is the path the loop reads back.
    const std::string matrixRecord = std::string("\x0A\x40", 2) + floats;           // 66 bytes
    const std::string frame = std::string("\x08\x00\x12\x42", 4) + matrixRecord;    // 70 bytes
    const std::string properties = std::string("\x0A\x04Rock\x2A\x46", 8) + frame;  // 78 bytes
    const std::string geomObject = std::string("\x0A\x4E", 2) + properties;         // 80 bytes
    const std::string packed = std::string("\x1A\x50", 2) + geomObject;

    // Both encodings must give the same sixteen values in the same order.
    for (const std::string& bytes : {unpacked, packed}) {
        ScenePack::Scene scene;
        ASSERT_TRUE(Parse(bytes, &scene));
        const ScenePack::Matrix& read = scene.geomobject(0).object().matrixframe(0).matrix();
        ASSERT_EQ(read.values_size(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(read.values(i), float(i) + 0.5f);
    }
}

TEST(ScenePackFormat, WireCases)
{
    const std::string images = ScenePackWriter::Serialize(SmallPack(2));
    ScenePack::Scene oneImage;
    ScenePackWriter::AddImage(&oneImage, "image0.dds", "aaaaaaaa");
    // A pack of one image is exactly one top-level image entry. Because SmallPack's first two
    // images serialize to the same size, 2 * imageEntry ends right after the second image.
    const size_t imageEntry = ScenePackWriter::Serialize(oneImage).size();
    ScenePack::Scene noAlpha = SmallPack(0);
    noAlpha.mutable_material(0)->mutable_diffuse()->clear_a();
    // Field 2 of a geometry object (a number the schema leaves free), as a varint inside the object.
    ScenePack::Scene rock;
    ScenePackWriter::AddGeomObject(&rock, "Rock", Identity());
    std::string rockBytes = ScenePackWriter::Serialize(rock);
    // The length byte at offset 1 grows by two to cover the two bytes inserted right after it, so
    // the extra field lands inside the object, ahead of its known fields.
    rockBytes[1] = char(rockBytes[1] + 2);
    rockBytes.insert(2, "\x10\x07", 2);

    struct Case {
        const char* what;
        std::string bytes;
        bool parses;
        int images;
    } cases[] = {
        {"two images", images, true, 2},
        {"an unknown field inside a geometry object", rockBytes, true, 0},
        {"a colour without alpha", noAlpha.SerializePartialAsString(), false, 0},
        {"a zero tag after the images", images.substr(0, 2 * imageEntry) + std::string(1, '\0') + "trailing bytes",
         true, 2},
        {"an image cut short", images.substr(0, imageEntry + 10), false, 1},
        {"a length past the end", std::string("\x0A\x7F\x0A\x01x", 5), false, 1},
        {"a malformed varint", std::string("\x38\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 11), false, 0},
    };
    // `images` is checked only for cases that parse. The zero tag ends the parse successfully and
    // the bytes after it are ignored. The cut image and the length past the end both fail, and so
    // does the material colour whose alpha was left out by partial serialization.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenePack::Scene scene;
        EXPECT_EQ(Parse(c.bytes, &scene), c.parses);
        if (c.parses) {
            EXPECT_EQ(scene.textureimage_size(), c.images);
        }
    }
    // The unknown field is skipped without losing the object's name that follows it.
    ScenePack::Scene parsedRock;
    ASSERT_TRUE(Parse(rockBytes, &parsedRock));
    EXPECT_EQ(parsedRock.geomobject(0).object().name(), "Rock");
}

TEST(ScenePackFormat, TheLaterOfTwoSameNamedImagesIsTheLastEntry)
{
    ScenePack::Scene written;
    ScenePackWriter::AddImage(&written, "leaf.dds", "first");
    ScenePackWriter::AddImage(&written, "leaf.dds", "second");
    ScenePack::Scene scene;
    ASSERT_TRUE(Parse(ScenePackWriter::Serialize(written), &scene));
    // Both same-named images are kept in file order; nothing merges them, so the later one is the
    // last entry.
    ASSERT_EQ(scene.textureimage_size(), 2);
    EXPECT_EQ(scene.textureimage(1).data(), "second");
}

TEST(ScenePackFormat, TheByteLimitActsLikeTheEndOfThePack)
{
    // Three images and a material; `entry` is the size of one image entry, and all three image
    // entries have that size.
    const std::string pack = ScenePackWriter::Serialize(SmallPack(3));
    ScenePack::Scene oneImage;
    ScenePackWriter::AddImage(&oneImage, "image0.dds", "aaaaaaaa");
    const int entry = int(ScenePackWriter::Serialize(oneImage).size());
    struct Case {
        const char* what;
        int limit;
        bool parses;
        int images;
    } cases[] = {
        {"a limit of exactly the pack's size", int(pack.size()), true, 3},
        {"a limit that cuts the second image (kept partly read)", entry + 5, false, 2},
        {"a limit between two top-level entries", 2 * entry, true, 2},
    };
    // A limit inside an entry fails the parse but leaves in `scene` the entries read before it
    // plus the cut one. A limit on an entry boundary parses as a clean end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Storage::CSSSFile file = FileOver(pack);
        ScenePack::Scene scene;
        EXPECT_EQ(ParseScenePack(&file, &scene, c.limit), c.parses);
        EXPECT_EQ(scene.textureimage_size(), c.images);
    }
    // 640 << 20 is 640 MiB, or 671088640 bytes.
    EXPECT_EQ(kScenePackBytesLimit, 640 << 20);
}

TEST(StorageFileInputStream, SkipsOnlyLessThanWhatRemains)
{
    Storage::CSSSFile file = FileOver(std::string(1000, 'x'));
    StorageFileInputStream stream(&file);
    // Skipping all 1000 remaining bytes fails and moves neither the stream count nor the file
    // position. Skipping 999 succeeds and leaves one byte for Next.
    EXPECT_FALSE(stream.Skip(1000));
    EXPECT_EQ(stream.ByteCount(), 0);
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_TRUE(stream.Skip(999));
    EXPECT_EQ(stream.ByteCount(), 999);
    const void* data;
    int size;
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 1);
    EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(StorageFileInputStream, BackedUpBytesComeAgainAtTheBufferStart)
{
    constexpr int kTail = 5000;
    std::string content(StorageFileInputStream::kBufferSize + kTail, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 251);
    Storage::CSSSFile file = FileOver(content);
    StorageFileInputStream stream(&file);

    const void* data;
    int size;
    ASSERT_TRUE(stream.Next(&data, &size));
    ASSERT_EQ(size, StorageFileInputStream::kBufferSize);
    // Returning the last 100 bytes of the first buffer lowers ByteCount by 100. The next Next
    // hands those bytes back at the start of its buffer, followed by the 5000 bytes left.
    stream.BackUp(100);
    EXPECT_EQ(stream.ByteCount(), StorageFileInputStream::kBufferSize - 100);
    ASSERT_TRUE(stream.Next(&data, &size));
    ASSERT_EQ(size, 100 + kTail);
    EXPECT_EQ(std::memcmp(data, content.data() + StorageFileInputStream::kBufferSize - 100, size), 0);
    EXPECT_EQ(stream.ByteCount(), int64_t(content.size()));
    EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(StorageFileInputStream, AShortReadEndsTheStreamAndFailsTheParse)
{
    ScenePack::Scene written = SmallPack(3);
    const std::string bytes = ScenePackWriter::Serialize(written);
    // The file says it holds the whole pack but delivers only a part of it.
    SyntheticFile file(bytes, DWORD(bytes.size()), 30);
    StorageFileInputStream stream(&file);
    const void* data;
    int size;
    // With only 30 of the promised bytes delivered, the first fill comes up short: Next fails and
    // the stream reports a failure rather than a plain end.
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_TRUE(stream.Failed());

    // Delivering one byte fewer than promised is enough to fail the parse.
    SyntheticFile again(bytes, DWORD(bytes.size()), DWORD(bytes.size()) - 1);
    ScenePack::Scene scene;
    EXPECT_FALSE(ParseScenePack(&again, &scene));
}

class ScenePackCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder becomes the root of a disk storage added to the main storage, so
        // names like Meadow.sss resolve to files written there.
        m_Storage.SetRoot((m_Folder.Path() + "/").c_str());
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Storage, true);
    }
    void TearDown() override { Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Storage); }

    void WritePack(const std::string& name, const ScenePack::Scene& scene)
    {
        // Partial serialization lets tests write packs that lack required fields.
        m_Folder.Write(name, scene.SerializePartialAsString());
    }

    TestSupport::TempFolder m_Folder{"scene-packs"};
    Storage::CDiskStorage m_Storage;
    ScenePackCache m_Cache;
};

TEST_F(ScenePackCacheTest, CountsTheItemsOfAPack)
{
    ScenePack::Scene scene = SmallPack(3);
    ScenePackWriter::AddMaterial(&scene, "Bark");
    ScenePackWriter::AddLight(&scene, "Sun", Identity());
    for (const char* name : {"Rock", "Tree", "Bush", "Pond"})
        ScenePackWriter::AddGeomObject(&scene, name, Identity());
    ScenePackWriter::AddCamera(&scene, "Camera01", Identity(), Identity());
    ScenePackWriter::SetEnvironment(&scene, 1, 1, 1, 1);
    // 3 images, 2 materials, 1 light, 4 geometry objects and 1 camera make 11 items; the
    // environment adds none.
    WritePack("Meadow.sss", scene);

    LogWatch log;
    Scene parsedByScene(nullptr);
    // The scene's own parse and the cache's parse report the same count, and neither logs
    // anything.
    EXPECT_EQ(parsedByScene.ParseSceneFile("Meadow.sss"), 11);
    EXPECT_NE(parsedByScene.GetParsedPacks().Find("Meadow.sss"), nullptr);
    EXPECT_EQ(m_Cache.ParseSceneFile("Meadow.sss"), 11);
    EXPECT_EQ(m_Cache.GetPendingItemCount(), 11);
    EXPECT_EQ(log.Text(), "");
    ASSERT_NE(m_Cache.Find("Meadow.sss"), nullptr);
    EXPECT_EQ(m_Cache.Find("Meadow.sss")->geomobject(3).object().name(), "Pond");
    EXPECT_EQ(m_Cache.Find("meadow.sss"), nullptr);  // the cache keeps the name as the caller gave it

    // Take hands the parsed scene to the caller and drops the entry, so the cache is then empty
    // and a second Take finds nothing.
    std::unique_ptr<ScenePack::Scene> taken = m_Cache.Take("Meadow.sss");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(m_Cache.GetCount(), 0u);
    EXPECT_EQ(m_Cache.Take("Meadow.sss"), nullptr);
}

TEST_F(ScenePackCacheTest, ASecondParseUnderTheSameNameReplacesTheFirst)
{
    WritePack("Sky.sss", SmallPack(1));
    // One image and a material give 2. The second parse of the rewritten file gives 5 and replaces
    // the entry instead of adding another.
    EXPECT_EQ(m_Cache.ParseSceneFile("Sky.sss"), 2);
    WritePack("Sky.sss", SmallPack(4));
    EXPECT_EQ(m_Cache.ParseSceneFile("Sky.sss"), 5);
    EXPECT_EQ(m_Cache.GetCount(), 1u);
    EXPECT_EQ(m_Cache.Find("Sky.sss")->textureimage_size(), 4);
}

TEST_F(ScenePackCacheTest, AMissingPackLogsNothingAndCachesNothing)
{
    WritePack("Sky.sss", SmallPack(2));
    m_Cache.ParseSceneFile("Sky.sss");
    LogWatch log;
    // A file that is not found returns 0, logs nothing and adds no entry, and the earlier pack
    // stays cached. The pending count reads 0 after it.
    EXPECT_EQ(m_Cache.ParseSceneFile("Nowhere.sss"), 0);
    EXPECT_EQ(m_Cache.GetPendingItemCount(), 0);
    EXPECT_EQ(m_Cache.GetCount(), 1u);
    EXPECT_EQ(m_Cache.Find("Nowhere.sss"), nullptr);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ScenePackCacheTest, ABrokenPackIsLoggedAndKeptWithWhatWasRead)
{
    ScenePack::Scene scene = SmallPack(2);
    // Clearing a required alpha makes the parse fail. The cache still returns the 3 items read,
    // logs the failure and keeps the scene as far as it was read.
    scene.mutable_material(0)->mutable_specular()->clear_a();
    WritePack("Broken.sss", scene);

    LogWatch log;
    EXPECT_EQ(m_Cache.ParseSceneFile("Broken.sss"), 3);
    EXPECT_NE(log.Text().find("FAILED to parse scene file: Broken.sss\n"), std::string::npos);
    ASSERT_NE(m_Cache.Find("Broken.sss"), nullptr);
    EXPECT_EQ(m_Cache.Find("Broken.sss")->material(0).name(), "Stone");
}
