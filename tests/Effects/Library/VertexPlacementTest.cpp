// Shipped vertex shaders fed by a material's automatic matrices put a vertex where the fixed-function
// pipeline puts it for the same world, view and projection: the layout the material writes the matrices in
// and the layout the shaders read them in agree, for assembly and for HLSL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Support/HeadlessDrawing.h"
#include "Support/RecordingDeviceFixture.h"

namespace {

constexpr UINT kTargetSize = 64;
constexpr D3DCOLOR kClear = 0xFF000040;

// A triangle that is symmetric in nothing, with its depth varying across it.
const D3DXVECTOR3 kTriangle[3] = {{-0.5f, -0.4f, 0.0f}, {0.6f, -0.3f, 0.2f}, {-0.1f, 0.7f, -0.1f}};

class VertexPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = TestSupport::InstallHeadlessDevice(m_direct3D, kTargetSize, kTargetSize);
        if (!m_device)
            GTEST_SKIP() << "no headless OpenGL device";
        m_states = CDeviceStateManager::GetInstance();
        SetTransforms();
    }
    void TearDown() override
    {
        EffectManager::ReleaseInstance();
        TestSupport::UnbindAll(m_device);
        for (IUnknown* object : m_objects)
            object->Release();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(m_device, m_direct3D);
    }

    // A turned, stretched and moved world, a turned and moved camera, and an off-centre perspective.
    void SetTransforms()
    {
        D3DXMATRIX rotation, scaling, translation, world, view, projection, turn;
        D3DXMatrixRotationYawPitchRoll(&rotation, 0.4f, -0.3f, 0.5f);
        D3DXMatrixScaling(&scaling, 1.3f, 0.8f, 1.1f);
        D3DXMatrixTranslation(&translation, 0.3f, -0.2f, 0.5f);
        world = scaling * rotation * translation;
        D3DXMatrixRotationY(&turn, 0.2f);
        D3DXMatrixTranslation(&translation, -0.1f, 0.15f, 3.0f);
        view = turn * translation;
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.2f, 1.0f, 10.0f);
        projection._31 = 0.2f;  // off centre
        projection._32 = -0.1f;
        m_states->SetTransform(D3DTS_WORLD, &world);
        m_states->SetTransform(D3DTS_VIEW, &view);
        m_states->SetTransform(D3DTS_PROJECTION, &projection);
    }

    void PrepareTarget()
    {
        m_states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        m_states->SetRenderState(D3DRS_FOGENABLE, FALSE);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
    }

    // Which pixels a draw covered: true where the target no longer holds the clear colour.
    std::vector<bool> Covered()
    {
        std::vector<bool> covered;
        for (uint32_t pixel : TestSupport::ReadRenderTarget(m_device))
            covered.push_back(pixel != kClear);
        return covered;
    }

    // The triangle drawn by the fixed-function pipeline with the cached transforms, unlit, in white.
    std::vector<bool> FixedFunctionCoverage()
    {
        struct Vertex {
            D3DXVECTOR3 position;
            D3DCOLOR colour;
        };
        Vertex vertices[3];
        for (int i = 0; i < 3; ++i)
            vertices[i] = {kTriangle[i], 0xFFFFFFFF};
        PrepareTarget();
        m_states->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        m_device->SetTexture(0, nullptr);
        m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return Covered();
    }

    // Begins the material's first pass, which writes its automatic variables from the cached transforms,
    // and then replaces the effect's pixel shader by one of plain white: only the position matters here.
    void BeginWithWhitePixels(Material& material)
    {
        PrepareTarget();
        ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), D3D_OK);
        m_states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        const char white[] = "ps.1.1\ndef c0, 1, 1, 1, 1\nmov r0, c0\n";
        ID3DXBuffer* code = nullptr;
        ASSERT_EQ(D3DXAssembleShader(white, sizeof white - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
        code->Release();
        m_objects.push_back(shader);
        m_device->SetPixelShader(shader);
    }

    // A vertex buffer holding `size` bytes of `data`, released by the fixture.
    IDirect3DVertexBuffer9* Buffer(const void* data, UINT size)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(m_device->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        if (!buffer)
            return nullptr;
        void* bytes = nullptr;
        EXPECT_EQ(buffer->Lock(0, size, &bytes, 0), D3D_OK);
        std::memcpy(bytes, data, size);
        buffer->Unlock();
        m_objects.push_back(buffer);
        return buffer;
    }

    static size_t Count(const std::vector<bool>& covered)
    {
        size_t count = 0;
        for (bool pixel : covered)
            count += pixel ? 1 : 0;
        return count;
    }
    // Pixels covered by one draw and not by the other.
    static size_t Differing(const std::vector<bool>& a, const std::vector<bool>& b)
    {
        size_t count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            count += a[i] != b[i] ? 1 : 0;
        return count;
    }

    IDirect3D9* m_direct3D = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    CDeviceStateManager* m_states = nullptr;
    std::vector<IUnknown*> m_objects;
};

}  // namespace

TEST_F(VertexPlacement, AnHlslVertexShaderPlacesTheTriangleAsTheFixedFunctionPipelineDoes)
{
    const std::vector<bool> expected = FixedFunctionCoverage();
    ASSERT_GT(Count(expected), 100u);
    ASSERT_LT(Count(expected), kTargetSize * kTargetSize / 2) << "the triangle lies inside the target";

    Material material;  // no maps: the waterfall's depth effect
    material.SetEffectPattern("WaterfallDepth");
    ASSERT_NE(material.GetTechnique(), nullptr);
    BeginWithWhitePixels(material);
    EXPECT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(D3DXVECTOR3)), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<bool> drawn = Covered();
    EXPECT_LE(Differing(drawn, expected), 4u) << Count(drawn) << " pixels drawn, " << Count(expected) << " expected";
}

TEST_F(VertexPlacement, AnAssemblyVertexShaderPlacesTheTriangleAsTheFixedFunctionPipelineDoes)
{
    const std::vector<bool> expected = FixedFunctionCoverage();
    ASSERT_GT(Count(expected), 100u);

    Material material;  // the environment bump effect, written in vs.1.0
    material.SetMapUsed(kMapBump, true);
    material.SetMapUsed(kMapEnvironment, true);
    material.SetEffectPattern("EnvironmentBump");
    ASSERT_NE(material.GetTechnique(), nullptr);
    ASSERT_EQ(material.GetEffectPart().GetEffect().GetName(), "EnvironmentBump");

    struct Vertex {
        D3DXVECTOR3 position, normal;
        float u, v;
    };
    struct Frame {
        D3DXVECTOR4 tangent, binormal;
    };
    Vertex vertices[3];
    Frame frames[3];
    for (int i = 0; i < 3; ++i) {
        vertices[i] = {kTriangle[i], {0, 0, -1}, 0, 0};
        frames[i] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    }
    IDirect3DVertexBuffer9* stream0 = Buffer(vertices, sizeof vertices);
    IDirect3DVertexBuffer9* stream1 = Buffer(frames, sizeof frames);
    ASSERT_TRUE(stream0 && stream1);
    BeginWithWhitePixels(material);
    m_device->SetStreamSource(0, stream0, 0, sizeof(Vertex));
    m_device->SetStreamSource(1, stream1, 0, sizeof(Frame));
    EXPECT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<bool> drawn = Covered();
    EXPECT_LE(Differing(drawn, expected), 4u) << Count(drawn) << " pixels drawn, " << Count(expected) << " expected";
}
