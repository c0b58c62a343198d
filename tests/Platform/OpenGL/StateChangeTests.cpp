// The device sends OpenGL only what changed between two draws. These draw with several programs and
// buffers in turn and put copies and clears between the draws, where a change sent to one program, or a
// state that an operation set behind the draws' back, could be lost.
#include "DeviceFixture.h"

namespace Platform::GL::Testing {
namespace {

D3DMATRIX Translation(float x, float y)
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    m._42 = y;
    return m;
}

class StateChanges : public DeviceTest {
protected:
    void SelectDiffuse()
    {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }
    // A vertex buffer with a quad over the left half of clip space, in one colour.
    Ref<IDirect3DVertexBuffer9> LeftQuad(D3DCOLOR color)
    {
        const ColorVertex quad[4] = {
            {-1, 1, 0.5f, color}, {0, 1, 0.5f, color}, {-1, -1, 0.5f, color}, {0, -1, 0.5f, color}};
        Ref<IDirect3DVertexBuffer9> buffer;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof quad, 0, kColorFvf, D3DPOOL_MANAGED, buffer.out(), nullptr),
                  D3D_OK);
        void* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof quad);
        buffer->Unlock();
        return buffer;
    }
    uint32_t Left() { return Pixel(ReadTarget(), 16, 32); }
    uint32_t Right() { return Pixel(ReadTarget(), 48, 32); }
};

// A world matrix set while another program draws reaches the first program when it draws again, and a
// program drawn for the first time gets the current one.
TEST_F(StateChanges, WorldMatrixSetWhileAnotherProgramDrawsReachesEveryProgram)
{
    SelectDiffuse();
    Ref<IDirect3DVertexBuffer9> quad = LeftQuad(0xFF00FF00);
    device->SetFVF(kColorFvf);
    device->SetStreamSource(0, quad.get(), 0, sizeof(ColorVertex));
    const D3DMATRIX stay = Translation(0, 0), moveRight = Translation(1, 0);
    device->SetTransform(D3DTS_WORLD, &stay);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Another pixel program (the diffuse colour from the second argument) draws after the move.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTransform(D3DTS_WORLD, &moveRight);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_THAT(Right(), IsColor(0, 255, 0, 1)) << "the second program";
    // Back to the first one, which last drew with the world matrix before the move.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_THAT(Left(), IsColor(0, 0, 0, 1)) << "the first program again";
    EXPECT_THAT(Right(), IsColor(0, 255, 0, 1)) << "the first program again";
    // A view change moves both back.
    const D3DMATRIX moveLeft = Translation(-1, 0);
    device->SetTransform(D3DTS_VIEW, &moveLeft);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_THAT(Left(), IsColor(0, 255, 0, 1)) << "after the view moved";
}

// Draws from one layout over different streams, from user memory in between and from a buffer whose
// name OpenGL may hand out again after the first one's release.
TEST_F(StateChanges, EachDrawReadsTheStreamsBoundForIt)
{
    SelectDiffuse();
    Ref<IDirect3DVertexBuffer9> red = LeftQuad(0xFFFF0000), blue = LeftQuad(0xFF0000FF);
    device->SetFVF(kColorFvf);
    auto drawFrom = [&](IDirect3DVertexBuffer9* buffer) {
        device->SetStreamSource(0, buffer, 0, sizeof(ColorVertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        return Left();
    };
    EXPECT_THAT(drawFrom(red.get()), IsColor(255, 0, 0, 1));
    EXPECT_THAT(drawFrom(blue.get()), IsColor(0, 0, 255, 1));
    const ColorVertex white[4] = {
        {-1, 1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}, {0, -1, 0.5f, 0xFFFFFFFF}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, white, sizeof(ColorVertex)), D3D_OK);
    EXPECT_THAT(Left(), IsColor(255, 255, 255, 1)) << "from memory";
    EXPECT_THAT(drawFrom(blue.get()), IsColor(0, 0, 255, 1)) << "the same buffer as before the draw from memory";
    device->SetStreamSource(0, nullptr, 0, 0);
    blue.reset();
    Ref<IDirect3DVertexBuffer9> green = LeftQuad(0xFF00FF00);
    EXPECT_THAT(drawFrom(green.get()), IsColor(0, 255, 0, 1)) << "a buffer created after one was released";
    // An offset into the stream moves every attribute.
    const ColorVertex twoQuads[8] = {{-1, 1, 0.5f, 0xFFFF0000},  {0, 1, 0.5f, 0xFFFF0000},  {-1, -1, 0.5f, 0xFFFF0000},
                                     {0, -1, 0.5f, 0xFFFF0000},  {-1, 1, 0.5f, 0xFFFFFF00}, {0, 1, 0.5f, 0xFFFFFF00},
                                     {-1, -1, 0.5f, 0xFFFFFF00}, {0, -1, 0.5f, 0xFFFFFF00}};
    Ref<IDirect3DVertexBuffer9> both;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof twoQuads, 0, kColorFvf, D3DPOOL_MANAGED, both.out(), nullptr), D3D_OK);
    void* data = nullptr;
    both->Lock(0, 0, &data, 0);
    std::memcpy(data, twoQuads, sizeof twoQuads);
    both->Unlock();
    EXPECT_THAT(drawFrom(both.get()), IsColor(255, 0, 0, 1));
    device->SetStreamSource(0, both.get(), 4 * sizeof(ColorVertex), sizeof(ColorVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_THAT(Left(), IsColor(255, 255, 0, 1)) << "the second quad by the stream's offset";
}

// Clears, colour fills and copies set the scissor and the write masks for themselves; the draws after
// them still get the device's own.
TEST_F(StateChanges, ScissorAndWriteMaskSurviveClearsFillsAndCopies)
{
    enum Operation { kClear, kColorFill, kCopy };
    const struct {
        const char* name;
        Operation operation;
    } cases[] = {{"clear", kClear}, {"colour fill", kColorFill}, {"copy", kCopy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        {
            // Surfaces of the default pool go before the next case resets the device.
            Ref<IDirect3DSurface9> other, backBuffer;
            ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, other.out(),
                                                 nullptr),
                      D3D_OK);
            ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            const RECT leftHalf = {0, 0, 32, 64};
            device->SetScissorRect(&leftHalf);
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
            device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
            DrawRhwQuad(0, 0, kSize, kSize, 0xFF808080);
            if (c.operation == kClear)
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            else if (c.operation == kColorFill)
                device->ColorFill(other.get(), nullptr, 0xFF808080);
            else
                device->StretchRect(backBuffer.get(), nullptr, other.get(), nullptr, D3DTEXF_NONE);
            DrawRhwQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
        }
        EXPECT_THAT(Left(), IsColor(255, 255, 0, 1));
        EXPECT_THAT(Right(), IsColor(0, 0, 0, 1));
    }
}

// Blending switched on and off from draw to draw, with nothing else changed.
TEST_F(StateChanges, BlendingSwitchedEveryDraw)
{
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (int draw = 0; draw < 4; ++draw) {
        const bool blend = draw % 2 == 1;
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        DrawRhwQuad(0, 0, kSize, kSize, 0xFF404040);
        const int expected = blend ? 0x80 : 0x40;
        EXPECT_THAT(Left(), IsColor(expected, expected, expected, 1)) << "draw " << draw;
    }
}

}  // namespace
}  // namespace Platform::GL::Testing
