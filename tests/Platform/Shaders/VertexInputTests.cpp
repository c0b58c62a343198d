// Vertex shaders reading inputs of every kind a declaration may feed, tangent and binormal included, more
// kinds than a driver may have attribute locations for: each input still gets its own data.
#include "ShaderFixture.h"

#include <cstring>

namespace Platform::GL::Testing {
namespace {

// The sum of the tangent, binormal and second normal goes out as the colour, alpha from TEXCOORD7.
const char* const kAssembly = R"(vs.1.1
dcl_position v0
dcl_tangent v1
dcl_binormal v2
dcl_normal1 v3
dcl_texcoord7 v4
mov oPos, v0
mov r0.xyz, v1
add r0.xyz, r0, v2
add oD0.xyz, r0, v3
mov oD0.w, v4.w
)";

// The HLSL version of the assembly shader, compiled for vs_3_0, where inputs are bound by their
// semantics rather than by dcl_ registers.
const char* const kHlslVertex = R"(
struct Output {
    float4 position : POSITION;
    float4 color : COLOR0;
};
Output main(float4 position : POSITION, float3 tangent : TANGENT, float3 binormal : BINORMAL,
            float3 normal : NORMAL1, float4 uv : TEXCOORD7) {
    Output o;
    o.position = position;
    o.color = float4(tangent + binormal + normal, uv.w);
    return o;
}
)";

// Passes the interpolated colour through unchanged, since a vs_3_0 vertex shader has to be paired
// with a ps_3_0 pixel shader.
const char* const kHlslPixel = R"(
float4 main(float4 color : COLOR0) : COLOR { return color; }
)";

class VertexInputs : public ShaderTest {
protected:
    // Clears every binding this fixture sets, so later tests don't draw with these shaders, this
    // declaration or this stream.
    void TearDown() override
    {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
    }

    // Draws a quad over the target with the shader set, the inputs as described above; the centre pixel.
    uint32_t DrawQuad()
    {
        struct Vertex {
            // Packed floats give offsets 0, 12, 24, 36 and 48, matching the declaration, and a
            // 64-byte stride.
            float position[3], tangent[3], binormal[3], normal[3], uv[4];
        };
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        Vertex vertices[4];
        // Each input has the same value at all four corners, so the interpolated colour is
        // uniform. Each input lights a different channel, so two inputs read from one location
        // show up as a wrong channel.
        for (int i = 0; i < 4; ++i)
            vertices[i] = {
                {corners[i][0], corners[i][1], 0.5f}, {0, 0, 0.75f}, {0.25f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0, 1}};
        // Usage index 1 on NORMAL and 7 on TEXCOORD check that usage indices, not only usages,
        // pick the element.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                              {0, 24, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_BINORMAL, 0},
                                              {0, 36, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 1},
                                              {0, 48, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 7},
                                              D3DDECL_END()};
        Ref<IDirect3DVertexDeclaration9> declaration;
        EXPECT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
        Ref<IDirect3DVertexBuffer9> buffer;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof vertices, 0, 0, D3DPOOL_MANAGED, buffer.out(), nullptr), D3D_OK);
        // A failed creation has already been reported by the EXPECT above; returning 0 matches no
        // expected colour.
        if (!declaration || !buffer)
            return 0;
        void* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof vertices);
        buffer->Unlock();
        // With no pixel shader in the assembly test, the fixed-function stage outputs the diffuse
        // colour, which is oD0.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetVertexDeclaration(declaration.get());
        device->SetStreamSource(0, buffer.get(), 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        return Pixel(ReadTarget(), 32, 32);
    }
};

TEST_F(VertexInputs, AnAssemblyShaderReadsEachInputFromItsOwnElement)
{
    auto shader = VertexShader(Assemble(kAssembly));
    ASSERT_TRUE(shader);
    device->SetVertexShader(shader.get());
    // Tangent (0,0,0.75) + binormal (0.25,0,0) + normal (0,0.5,0) = (0.25,0.5,0.75); alpha is uv.w
    // = 1.
    EXPECT_THAT(DrawQuad(), IsColor(To8(0.25), To8(0.5), To8(0.75), 1));
}

TEST_F(VertexInputs, AnHlslShaderReadsEachInputFromItsOwnElement)
{
    auto vs = VertexShader(Compile(kHlslVertex, "main", "vs_3_0"));
    auto ps = PixelShader(Compile(kHlslPixel, "main", "ps_3_0"));
    ASSERT_TRUE(vs && ps);
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    EXPECT_THAT(DrawQuad(), IsColor(To8(0.25), To8(0.5), To8(0.75), 1));
}

}  // namespace
}  // namespace Platform::GL::Testing
