// The state assignments of effect files: which value names they take, and their float values.
#include <gtest/gtest.h>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/EffectStates.h"

namespace Platform::D3DX {
namespace {

// ReadStateValue parses an effect file's text for one state of one kind, returns whether the text
// was accepted, and writes the value it reads.
TEST(EffectFileStates, ValueNamesAreThoseOfEffectFiles)
{
    struct Case {
        StateKind kind;
        DWORD state;
        const char* text;
        // When read is false, value is not checked.
        bool read;
        DWORD value;
    } cases[] = {
        {StateKind::Render, D3DRS_SRCBLEND, "BlendFactor", true, D3DBLEND_BLENDFACTOR},
        {StateKind::Render, D3DRS_DESTBLENDALPHA, "invblendfactor", true, D3DBLEND_INVBLENDFACTOR},
        {StateKind::Render, D3DRS_SRCBLEND, "BothSrcAlpha", false, 0},
        {StateKind::Render, D3DRS_DESTBLEND, "BothInvSrcAlpha", false, 0},
        {StateKind::Render, D3DRS_SHADEMODE, "Gouraud", true, D3DSHADE_GOURAUD},
        {StateKind::Render, D3DRS_SHADEMODE, "Phong", false, 0},
        {StateKind::Render, D3DRS_BLENDOP, "RevSubtract", true, D3DBLENDOP_REVSUBTRACT},
        {StateKind::Sampler, D3DSAMP_ADDRESSU, "MirrorOnce", true, D3DTADDRESS_MIRRORONCE},
        {StateKind::Render, D3DRS_DEPTHBIAS, "0.5f", true, FloatBits(0.5f)},
        {StateKind::Sampler, D3DSAMP_MIPMAPLODBIAS, "-1.5", true, FloatBits(-1.5f)},
    };
    // The value names match with mixed case and with lower case, as the first two cases show. A
    // float is accepted with or without the f suffix and comes back as its bit pattern.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at zero for each case, and is compared only when the text was read.
        DWORD value = 0;
        EXPECT_EQ(ReadStateValue(c.kind, c.state, c.text, value), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
}  // namespace Platform::D3DX
