// Shader constants reach OpenGL as the ranges set since a program last drew: these set constants while
// another shader draws, in fewer and in more changes than the device remembers one by one, and check that
// the first shader sees every change when it draws again.
#include "ShaderFixture.h"

namespace Platform::GL::Testing {
namespace {

class ConstantChanges : public ShaderTest {
protected:
    void TearDown() override
    {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    uint32_t DrawWith(IDirect3DPixelShader9* shader)
    {
        device->SetPixelShader(shader);
        DrawRhwQuad(0, 0, kSize, kSize);
        return Pixel(ReadTarget(), 32, 32);
    }
};

TEST_F(ConstantChanges, PixelConstantsSetWhileAnotherShaderDrawsReachTheFirst)
{
    // The first reads c0 and c7 only, so registers from c8 on lie beyond what its program holds.
    auto sum = PixelShader(Assemble("ps_2_0\nadd r0, c0, c7\nmov oC0, r0\n"));
    auto other = PixelShader(Assemble("ps_2_0\nmov oC0, c2\n"));
    ASSERT_TRUE(sum && other);
    // Changes between the first shader's draws: c2, c0, the fillers, c7.
    for (int fillers : {0, 5, 13, 14, 40}) {
        SCOPED_TRACE(std::to_string(fillers) + " other registers set in between");
        SetUp();
        SetPixelConstant(0, 0.25f, 0, 0, 1);
        SetPixelConstant(7, 0, 0.25f, 0, 0);
        EXPECT_THAT(DrawWith(sum.get()), IsColor(64, 64, 0, 1));
        SetPixelConstant(2, 0, 0, 1, 1);
        EXPECT_THAT(DrawWith(other.get()), IsColor(0, 0, 255, 1));
        SetPixelConstant(0, 0.5f, 0, 0, 1);
        for (int i = 0; i < fillers; ++i)
            SetPixelConstant(UINT(20 + i), 1, 1, 1, 1);
        SetPixelConstant(7, 0, 0.5f, 0, 0);
        EXPECT_THAT(DrawWith(sum.get()), IsColor(128, 128, 0, 1));
        EXPECT_THAT(DrawWith(other.get()), IsColor(0, 0, 255, 1));
    }
}

// The same registers set again and again (a matrix per draw) and a wider range over them.
TEST_F(ConstantChanges, VertexConstantsSetOverEachOtherKeepTheLatestValues)
{
    auto vs = VertexShader(Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\nadd oD0, c4, c9\n"));
    auto ps = PixelShader(Assemble("ps_2_0\ndcl v0\nmov oC0, v0\n"));
    ASSERT_TRUE(vs && ps);
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    device->SetFVF(D3DFVF_XYZ);
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    auto draw = [&] {
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        return Pixel(ReadTarget(), 32, 32);
    };
    SetVertexConstant(9, 0, 0, 0, 1);
    for (float red : {0.25f, 0.5f, 0.75f}) {
        SetVertexConstant(4, red, 0, 0, 0);
        EXPECT_THAT(draw(), IsColor(To8(red), 0, 0, 1));
    }
    const float wide[6][4] = {{0, 1, 0, 0}, {}, {}, {}, {}, {0, 0, 1, 1}};  // c4 to c9
    device->SetVertexShaderConstantF(4, &wide[0][0], 6);
    SetVertexConstant(4, 0, 0.5f, 0, 0);
    EXPECT_THAT(draw(), IsColor(0, 128, 255, 1));
}

}  // namespace
}  // namespace Platform::GL::Testing
