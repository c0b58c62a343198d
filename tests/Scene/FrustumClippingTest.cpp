#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MeshFixture.h"
#include "Scene/Culling/FrustumClipping.h"
#include "Scene/Model/Camera.h"
#include "SceneTestSupport.h"
#include "Support/RecordingDeviceFixture.h"

namespace {

using SceneTest::AddVertex212;
using SceneTest::Identity;
using SceneTest::kFvf212;

constexpr UINT kStride = 40;

// A camera at the origin looking along +y with +z up: a 90-degree square view from y = 1 to y = 100, so
// at distance y the view reaches |x| <= y and |z| <= y.
class FrustumClippingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(m_device, nullptr);
        camera.SetLocalMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1));
        camera.SetFov(D3DX_PI / 2);
        camera.SetAspect(1);
        camera.SetNearPlane(1);
        camera.SetFarPlane(100);
        camera.UpdateWorldTransform(Identity());
        camera.Apply(m_device);
    }
    void TearDown() override
    {
        clipper.reset();
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(m_device);
    }

    int Clip(const std::vector<uint16_t>& indices)
    {
        clipper = std::make_unique<FrustumClipping>(&camera);
        clipper->Init(kFvf212, int(floats.size() * 4 / kStride), reinterpret_cast<const uint8_t*>(floats.data()),
                      indices);
        return clipper->Clip(Identity());
    }
    // The floats of output vertex `index`.
    std::vector<float> Vertex(int index) const
    {
        std::vector<float> values(kStride / 4);
        const auto* data = static_cast<const uint8_t*>(clipper->GetVertexBuffer()->GetData(false));
        std::memcpy(values.data(), data + size_t(index) * kStride, kStride);
        return values;
    }
    std::vector<uint16_t> Indices() const
    {
        const auto* data = static_cast<const uint16_t*>(clipper->GetIndexBuffer()->GetData(false));
        return std::vector<uint16_t>(data, data + clipper->GetIndexCount());
    }

    Platform::CRecordingDevice* m_device = nullptr;
    Camera camera{"Camera01"};
    std::vector<float> floats;
    std::unique_ptr<FrustumClipping> clipper;
};

}  // namespace

TEST_F(FrustumClippingTest, ATriangleInsideKeepsItsIndicesAndTheSourceVerticesComeFirst)
{
    AddVertex212(floats, 0, 50, 0);
    AddVertex212(floats, 10, 50, 0);
    AddVertex212(floats, 0, 50, 10);
    EXPECT_EQ(Clip({0, 1, 2}), 1);
    EXPECT_EQ(clipper->GetVertexCount(), 3);
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(Vertex(1)[0], 10.0f);
    EXPECT_EQ(clipper->GetVertexBuffer()->GetSize(), UINT(clipper->GetVertexCapacity()) * kStride);
    EXPECT_EQ(clipper->GetIndexBuffer()->GetSize(), UINT(clipper->GetIndexCapacity()) * 2);
    EXPECT_EQ(clipper->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(clipper->GetIndexBuffer()->GetFormat(), D3DFMT_INDEX16);
}

TEST_F(FrustumClippingTest, OneVertexBeyondThePlaneMakesAQuadAndTwoOutsideMakeASmallerTriangle)
{
    // One vertex beyond the far plane at y = 100.
    AddVertex212(floats, 0, 50, 0, 0, 0, 1);
    AddVertex212(floats, 10, 50, 0, 0, 0, 1);
    AddVertex212(floats, 0, 150, 0, 1, 0, 0);
    EXPECT_EQ(Clip({0, 1, 2}), 2);
    EXPECT_EQ(clipper->GetVertexCount(), 5);
    const std::vector<uint16_t> quad = Indices();
    ASSERT_EQ(quad.size(), 6u);
    EXPECT_EQ(quad[0], quad[3]);  // a fan from the polygon's first corner
    for (int index = 3; index < 5; ++index) {
        const std::vector<float> vertex = Vertex(index);
        EXPECT_NEAR(vertex[1], 100.0f, 1e-2f) << index;     // on the far plane
        EXPECT_NEAR(vertex[3], 0.5f, 1e-3f) << index;       // the normal half way
        EXPECT_NEAR(vertex[7], vertex[1], 1e-2f) << index;  // texture v follows y
        EXPECT_NEAR(vertex[9], vertex[1], 1e-2f) << index;  // in both sets
        EXPECT_NEAR(vertex[0], vertex[6], 1e-3f) << index;  // texture u follows x
    }

    // Two vertices beyond it.
    floats.clear();
    AddVertex212(floats, 0, 50, 0);
    AddVertex212(floats, 0, 150, 0);
    AddVertex212(floats, 10, 150, 0);
    EXPECT_EQ(Clip({0, 1, 2}), 1);
    EXPECT_EQ(clipper->GetVertexCount(), 5);
    const std::vector<uint16_t> triangle = Indices();
    ASSERT_EQ(triangle.size(), 3u);
    EXPECT_EQ(triangle[0], 0);
}

TEST_F(FrustumClippingTest, ATriangleWhollyOutsideWritesNothing)
{
    AddVertex212(floats, 0, -50, 0);
    AddVertex212(floats, 10, -50, 0);
    AddVertex212(floats, 0, -50, 10);
    EXPECT_EQ(Clip({0, 1, 2}), 0);
    EXPECT_EQ(clipper->GetIndexCount(), 0);
    EXPECT_EQ(clipper->GetVertexCount(), 3);
}

TEST_F(FrustumClippingTest, OutputThatWouldOverflowTheBuffersKeepsOnlyTheTrianglesThatFit)
{
    // Triangles far larger than the view at y = 50: each is cut by the four side planes into the view's
    // square, four new vertices and two triangles per source triangle, more than 1.5 times the source.
    const int count = 40;
    std::vector<uint16_t> indices;
    for (int i = 0; i < count; ++i) {
        AddVertex212(floats, -1000, 50, -1000);
        AddVertex212(floats, 1000, 50, -1000);
        AddVertex212(floats, 0, 50, 1000);
        indices.insert(indices.end(), {uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2)});
    }
    const int written = Clip(indices);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 2 * count);
    EXPECT_EQ(clipper->GetIndexCount(), 3 * written);
    EXPECT_LE(clipper->GetVertexCount(), clipper->GetVertexCapacity());
    EXPECT_LE(clipper->GetIndexCount(), clipper->GetIndexCapacity());
    for (uint16_t index : Indices())
        ASSERT_LT(index, clipper->GetVertexCount());
    for (int index = 3 * count; index < clipper->GetVertexCount(); ++index) {
        const std::vector<float> vertex = Vertex(index);
        EXPECT_NEAR(std::fabs(vertex[0]), 50.0f, 0.05f) << index;  // a corner of the view's square
        EXPECT_NEAR(std::fabs(vertex[2]), 50.0f, 0.05f) << index;
    }

    // Clipping again starts afresh and writes the same.
    EXPECT_EQ(clipper->Clip(Identity()), written);
}

TEST_F(FrustumClippingTest, WithoutSourceDataOrIndicesInRangeNothingIsWritten)
{
    clipper = std::make_unique<FrustumClipping>(&camera);
    clipper->Init(kFvf212, 3, nullptr, {0, 1, 2});
    EXPECT_EQ(clipper->Clip(Identity()), 0);
    EXPECT_EQ(clipper->GetIndexCount(), 0);

    AddVertex212(floats, 0, 50, 0);
    AddVertex212(floats, 10, 50, 0);
    AddVertex212(floats, 0, 50, 10);
    EXPECT_EQ(Clip({0, 1, 7}), 0);  // an index past the source vertices is skipped
}
