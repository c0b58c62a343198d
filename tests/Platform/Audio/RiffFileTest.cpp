#include <gtest/gtest.h>

#include "Platform/Audio/RiffFile.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

constexpr uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');

TEST(RiffFileTest, FindsChunksInsideTheirParentSkippingPadBytes)
{
    std::string file = RiffWave(RiffChunk("odd ", "abc") + RiffChunk("data", "12345678"));
    CRiffFile riff;
    ASSERT_TRUE(riff.OpenMemory(file.data(), file.size()));
    CRiffFile::Chunk outer;
    ASSERT_EQ(riff.Descend(outer, nullptr), 0u);
    EXPECT_EQ(outer.id, kRiff);
    EXPECT_EQ(outer.formType, MakeFourCC('W', 'A', 'V', 'E'));
    CRiffFile::Chunk data;
    ASSERT_EQ(riff.Descend(data, &outer, kData), 0u);
    EXPECT_EQ(data.size, 8u);
    std::string read(8, '\0');
    EXPECT_EQ(riff.Read(read.data(), 8), 8u);
    EXPECT_EQ(read, "12345678");
    EXPECT_EQ(riff.Read(read.data(), 8), 0u) << "nothing after the end";

    ASSERT_TRUE(riff.Seek(outer.dataOffset + 4));
    CRiffFile::Chunk missing;
    EXPECT_EQ(riff.Descend(missing, &outer, MakeFourCC('f', 'm', 't', ' ')), MMIOERR_CHUNKNOTFOUND);
}

TEST(RiffFileTest, AnInnerChunkLongerThanItsParentIsRefused)
{
    std::string file = RiffWave(RiffChunk("data", "1234", 4000));
    CRiffFile riff;
    ASSERT_TRUE(riff.OpenMemory(file.data(), file.size()));
    CRiffFile::Chunk outer;
    ASSERT_EQ(riff.Descend(outer, nullptr), 0u);
    CRiffFile::Chunk data;
    EXPECT_EQ(riff.Descend(data, &outer, kData), MMIOERR_CHUNKNOTFOUND);
}

TEST(RiffFileTest, TheOuterChunkEndsAtTheEndOfTheFile)
{
    std::string body = "WAVE" + RiffChunk("data", "1234");
    std::string file = RiffChunk("RIFF", body, 100000);
    TempFolder folder("riff");
    std::string path = folder.Write("long.wav", file);
    CRiffFile riff;
    ASSERT_TRUE(riff.OpenFile(path.c_str()));
    CRiffFile::Chunk outer;
    ASSERT_EQ(riff.Descend(outer, nullptr), 0u);
    EXPECT_EQ(outer.size, body.size());
    CRiffFile::Chunk data;
    EXPECT_EQ(riff.Descend(data, &outer, kData), 0u);
    EXPECT_EQ(riff.Ascend(data), 0u);
    EXPECT_EQ(riff.Tell(), file.size());
}

TEST(RiffFileTest, ShortOrMissingSourcesFail)
{
    CRiffFile riff;
    EXPECT_FALSE(riff.OpenFile("/nonexistent/sound.wav"));
    EXPECT_FALSE(riff.OpenFile(""));
    std::string stub = "RIFF\x10";
    ASSERT_TRUE(riff.OpenMemory(stub.data(), stub.size()));
    CRiffFile::Chunk chunk;
    EXPECT_EQ(riff.Descend(chunk, nullptr), MMIOERR_CHUNKNOTFOUND);
}

}  // namespace
