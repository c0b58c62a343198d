// Clear refuses to clear what the bound depth surface does not have: the stencil of a format without
// stencil bits, the depth and stencil when there is no depth surface at all. A refused clear changes
// nothing, neither the colour nor the depth.
#include "DeviceFixture.h"

namespace Platform::GL::Testing {
namespace {

class Clears : public DeviceTest {
protected:
    // Whether a quad at depth 0.5 passes the depth test against what the depth buffer holds.
    bool QuadAtHalfDepthPasses()
    {
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        DrawRhwQuad(0, 0, kSize, kSize, 0xFF0000FF);
        return Pixel(ReadTarget(), kSize / 2, kSize / 2) == 0xFF0000FFu;
    }
};

TEST_F(Clears, StencilOrDepthThatTheSurfaceLacksIsRefusedAndNothingIsCleared)
{
    constexpr D3DFORMAT kNoDepthSurface = D3DFMT_UNKNOWN;
    struct Case {
        D3DFORMAT depth;
        DWORD flags;
        bool refused;
    } cases[] = {
        {D3DFMT_D16, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, true},
        {D3DFMT_D16, D3DCLEAR_STENCIL, true},
        {D3DFMT_D16, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, false},
        {D3DFMT_D16_LOCKABLE, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, true},
        {D3DFMT_D24X8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, true},
        {D3DFMT_D24X8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, false},
        {D3DFMT_D24S8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, false},
        {D3DFMT_D24X4S4, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, false},
        {D3DFMT_D15S1, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, false},
        {kNoDepthSurface, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, true},
        {kNoDepthSurface, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, true},
        {kNoDepthSurface, D3DCLEAR_TARGET, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth format " << c.depth << ", flags " << c.flags);
        SetUp();
        Ref<IDirect3DSurface9> depth;
        if (c.depth != kNoDepthSurface) {
            ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, c.depth, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                        depth.out(), nullptr),
                      D3D_OK);
        }
        ASSERT_EQ(device->SetDepthStencilSurface(depth.get()), D3D_OK);
        const DWORD first = depth ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET;
        ASSERT_EQ(device->Clear(0, nullptr, first, 0xFFFF0000, 1.0f, 0), D3D_OK);

        // Green at depth 0 where the clear takes place; red at depth 1 where it does not.
        EXPECT_EQ(device->Clear(0, nullptr, c.flags, 0xFF00FF00, 0.0f, 1), c.refused ? D3DERR_INVALIDCALL : D3D_OK);
        EXPECT_EQ(Pixel(ReadTarget(), 5, 5), c.refused ? 0xFFFF0000u : 0xFF00FF00u) << "the colour";
        if (depth) {
            EXPECT_EQ(QuadAtHalfDepthPasses(), c.refused || !(c.flags & D3DCLEAR_ZBUFFER)) << "the depth";
        }
        device->SetDepthStencilSurface(nullptr);
    }
}

}  // namespace
}  // namespace Platform::GL::Testing
