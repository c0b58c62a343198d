// The object-information registry: entries coming and going, picking through objects under one spot, the
// selection and the read-out's texts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scene/ObjectInformation.h"

namespace {

// An entry whose ray test answers a fixed distance, or misses.
class FakeEntry : public CObjectInformation {
public:
    explicit FakeEntry(std::string name, std::optional<float> distance = std::nullopt)
        : m_name(std::move(name)), m_distance(distance)
    {}
    FakeEntry(const FakeEntry& source, std::string name) : CObjectInformation(source), m_name(std::move(name)) {}

    const std::string& GetName() const override { return m_name; }
    unsigned GetVertexCount() const override { return 0; }
    unsigned GetTriangleCount() const override { return 0; }
    D3DXVECTOR3 GetPosition() const override { return D3DXVECTOR3(0, 0, 0); }
    bool IntersectRay(int x, int y, float* distance) override
    {
        if (!m_distance || (m_spot && (x != m_spot->first || y != m_spot->second)))
            return false;
        *distance = *m_distance;
        return true;
    }
    bool IsVisible() const override { return true; }

    // Hit only at that pixel.
    void OnlyAt(int x, int y) { m_spot = std::make_pair(x, y); }

private:
    std::string m_name;
    std::optional<float> m_distance;
    std::optional<std::pair<int, int>> m_spot;
};

class ObjectInformationTest : public testing::Test {
protected:
    void SetUp() override { CObjectInformationManager::SetInstance(nullptr); }
    void TearDown() override { CObjectInformationManager::SetInstance(nullptr); }

    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (CObjectInformation* entry : CObjectInformationManager::GetInstance()->GetEntries())
            names.push_back(entry->GetName());
        return names;
    }
};

TEST_F(ObjectInformationTest, TheFirstEntryCreatesTheManagerAndEachDestroyedEntryLeavesExactlyItsPlace)
{
    EXPECT_EQ(CObjectInformationManager::PeekInstance(), nullptr);
    auto a = std::make_unique<FakeEntry>("a");
    ASSERT_NE(CObjectInformationManager::PeekInstance(), nullptr);
    auto b = std::make_unique<FakeEntry>("b");
    auto c = std::make_unique<FakeEntry>("c");
    auto copy = std::make_unique<FakeEntry>(*b, "copy of b");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "copy of b"}));

    b.reset();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "copy of b"}));
    a.reset();
    copy.reset();
    EXPECT_EQ(Names(), (std::vector<std::string>{"c"}));
}

TEST_F(ObjectInformationTest, ACopyKeepsTheSourcesPickableFlag)
{
    FakeEntry hidden("hidden");
    hidden.SetPickable(false);
    FakeEntry copy(hidden, "copy");
    EXPECT_FALSE(copy.IsPickable());
    EXPECT_TRUE(FakeEntry("fresh").IsPickable());
}

TEST_F(ObjectInformationTest, AnEntryThatOutlivesItsManagerLeavesWithoutMakingANewOne)
{
    auto entry = std::make_unique<FakeEntry>("late");
    CObjectInformationManager::SetInstance(nullptr);
    entry.reset();
    EXPECT_EQ(CObjectInformationManager::PeekInstance(), nullptr);
}

TEST_F(ObjectInformationTest, VertexFormatTexts)
{
    const struct {
        DWORD fvf;
        const char* text;
    } cases[] = {
        {0x112, "S: POSITION NORMAL TEXCOORD0(2) "},
        {0x212, "S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(2) "},
        {0x1C4, "S: POSITION_RHW COLOR0 COLOR1 TEXCOORD0(2) "},
        {0x4002 | 0x010, "S: POSITION_W NORMAL "},
        {0x00C, "S: POSITION_B4 "},
        // Sizes: set 0 three floats, set 1 four, set 2 one.
        {0x302 | (1u << 16) | (2u << 18) | (3u << 20), "S: POSITION TEXCOORD0(3) TEXCOORD1(4) TEXCOORD2(1) "},
        {0x000, "S: "},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CObjectInformationManager::FormatFvf(entry.fvf), entry.text) << std::hex << entry.fvf;
}

TEST_F(ObjectInformationTest, ColoursHaveTwoDecimals)
{
    EXPECT_EQ(CObjectInformationManager::FormatColor(D3DCOLORVALUE{1.0f, 0.5f, 0.126f, 0.0f}), "1.00 0.50 0.13 0.00");
}

}  // namespace
