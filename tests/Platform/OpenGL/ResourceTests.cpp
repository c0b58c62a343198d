// Resources of the device: render-to-texture orientation, locked memory layouts of compressed and 16-bit
// textures, buffers, copies between surfaces, screenshots of the front buffer, Reset and lost devices.
#include "DeviceFixture.h"

#include <functional>

#include "Support/Allocations/AllocationCounter.h"

namespace Platform::GL::Testing {
namespace {

class Resources : public DeviceTest {
protected:
    // Stage 0 passes its first argument through for both colour and alpha. That argument is the
    // bound texture by Direct3D default, so a drawn quad shows its texels unchanged.
    void SelectTexture()
    {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
};

TEST_F(Resources, RenderToTextureIsSampledTheRightWayUp)
{
    Ref<IDirect3DTexture9> target;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(), nullptr),
        D3D_OK);
    Ref<IDirect3DSurface9> level, backBuffer;
    target->GetSurfaceLevel(0, level.out());
    device->GetRenderTarget(0, backBuffer.out());
    ASSERT_EQ(device->SetRenderTarget(0, level.get()), D3D_OK);
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 8u);  // a new target resets the viewport to its size
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    DrawRhwQuad(0, 0, 8, 4, 0xFFFF0000);  // top half red
    auto texels = ReadTarget(level.get());
    EXPECT_THAT(texels[0], IsColor(255, 0, 0, 0));
    // Index 7 × 8 is row 7, column 0 of the 8-wide level. That bottom row is never reached by the
    // red half, so it keeps the green clear. Red at index 0 and green here show that row 0 of the
    // texture is the top of what was drawn.
    EXPECT_THAT(texels[7 * 8], IsColor(0, 255, 0, 0));

    ASSERT_EQ(device->SetRenderTarget(0, backBuffer.get()), D3D_OK);
    device->SetTexture(0, target.get());
    SelectTexture();
    // The 8 × 8 texture covers pixels 10-17 one texel per pixel. Rows 10-13 must show the red top
    // half and rows 14-17 the green; a texture stored upside down would swap them.
    DrawRhwQuad(10, 10, 18, 18);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 10, 10), IsColor(255, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 17, 13), IsColor(255, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 10, 14), IsColor(0, 255, 0, 0));
    EXPECT_THAT(Pixel(pixels, 17, 17), IsColor(0, 255, 0, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(Resources, Dxt1BlockKeepsTheDirect3DLayoutAndDecodesItsFourColours)
{
    Ref<IDirect3DTexture9> texture;
    // A 4 × 4 DXT1 level is a single 8-byte block.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    // colour0 pure red > colour1 pure blue: four-colour mode; row y uses index y for all four texels.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 8);  // one row of 4x4 blocks of 8 bytes
    // The written block and a later read-only lock must show the same eight bytes, so a lock hands
    // out the compressed layout and not a decoded copy.
    std::memcpy(locked.pBits, block, sizeof block);
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(locked.pBits, block, sizeof block), 0);
    texture->UnlockRect(0);

    device->SetTexture(0, texture.get());
    SelectTexture();
    DrawRhwQuad(0, 0, 4, 4);
    auto pixels = ReadTarget();
    const int expected[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};  // c2 = (2c0+c1)/3 ...
    // Row 2 blends two parts of colour0 with one of colour1: (2 × 255 + 0) / 3 = 170 red and 85
    // blue. Row 3 takes the reverse weights.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_THAT(Pixel(pixels, x, y), IsColor(expected[y][0], expected[y][1], expected[y][2], 1))
                << x << "," << y;
    device->SetTexture(0, nullptr);
}

TEST_F(Resources, A4R4G4B4TexelsKeepTheirWordsAndExpandEachNibble)
{
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    // Each word holds four bits per channel, in the order alpha, red, green, blue. Drawing widens
    // a nibble n to n × 17, so 0xF123 becomes red 0x11, green 0x22, blue 0x33, and 0x80F0 gives
    // alpha 0x88 with full green.
    const uint16_t words[4] = {0xFF00, 0x80F0, 0xF00F, 0xF123};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A row of two 2-byte texels is 4 bytes, which is why the second row is written at pBits +
    // Pitch.
    EXPECT_EQ(locked.Pitch, 4);
    std::memcpy(locked.pBits, words, 4);
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + locked.Pitch, words + 2, 4);
    texture->UnlockRect(0);
    // A lock of the rectangle {1, 1, 2, 2} must point straight at texel (1, 1), the fourth word.
    // That needs both the pitch and the texel size in the offset.
    RECT second{1, 1, 2, 2};
    ASSERT_EQ(texture->LockRect(0, &locked, &second, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint16_t*>(locked.pBits), 0xF123);
    texture->UnlockRect(0);

    device->SetTexture(0, texture.get());
    SelectTexture();
    DrawRhwQuad(0, 0, 2, 2);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 0, 0), IsColor(255, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 1, 0), IsColor(0, 255, 0, 0));
    EXPECT_EQ(Unpack(Pixel(pixels, 1, 0)).a, 0x88);
    EXPECT_THAT(Pixel(pixels, 0, 1), IsColor(0, 0, 255, 0));
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(0x11, 0x22, 0x33, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(Resources, BuffersDrawWhatTheirLocksWrote)
{
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    Ref<IDirect3DVertexBuffer9> vertices;
    Ref<IDirect3DIndexBuffer9> indices;
    // A dynamic, write-only vertex buffer in the default pool is the kind that takes the DISCARD
    // lock here and the NOOVERWRITE range lock below.
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                         D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, vertices.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.out(), nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    auto* v = static_cast<Vertex*>(data);
    // Two quads: vertices 0-3 on the left in red, 4-7 on the right in red too.
    for (int q = 0; q < 2; ++q) {
        float x0 = q == 0 ? 0.0f : 32.0f, x1 = x0 + 32.0f;
        // Pixel centres lie at integer coordinates, so the -0.5 shift puts each edge halfway
        // between two centres. Quad 0 then covers columns 0-31 and quad 1 columns 32-63, over
        // every row.
        v[q * 4 + 0] = {x0 - 0.5f, -0.5f, 0.5f, 1.0f, 0xFFFF0000};
        v[q * 4 + 1] = {x1 - 0.5f, -0.5f, 0.5f, 1.0f, 0xFFFF0000};
        v[q * 4 + 2] = {x0 - 0.5f, 63.5f, 0.5f, 1.0f, 0xFFFF0000};
        v[q * 4 + 3] = {x1 - 0.5f, 63.5f, 0.5f, 1.0f, 0xFFFF0000};
    }
    vertices->Unlock();
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof quad);
    indices->Unlock();
    // Rewrite only the second quad's colours through a range lock.
    ASSERT_EQ(vertices->Lock(4 * sizeof(Vertex), 4 * sizeof(Vertex), &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    for (int i = 0; i < 4; ++i)
        static_cast<Vertex*>(data)[i].color = 0xFF0000FF;
    vertices->Unlock();

    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vertices.get(), 0, sizeof(Vertex));
    device->SetIndices(indices.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // The same indices 0-3 reach vertices 4-7 through the base vertex, so the right quad is drawn
    // from the rewritten blue vertices.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);  // base vertex 4
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 10, 10), IsColor(255, 0, 0, 0));
    // Pixel (10, 10) lies in the left quad and (50, 50) in the right.
    EXPECT_THAT(Pixel(pixels, 50, 50), IsColor(0, 0, 255, 0));
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

TEST_F(Resources, DrawsThatWouldReadPastABufferAreRefused)
{
    Ref<IDirect3DVertexBuffer9> vertices;
    Ref<IDirect3DIndexBuffer9> indices;
    // 4 × 20 bytes at a stride of 20 hold exactly four vertices, and 6 × 2 bytes hold six 16-bit
    // indices.
    ASSERT_EQ(
        device->CreateVertexBuffer(4 * 20, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, vertices.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.out(), nullptr), D3D_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vertices.get(), 0, 20);
    device->SetIndices(indices.get());
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);              // vertices 0-3
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);  // vertex 4 is past the end
    // A list of two triangles from index 0 reads indices 0-5 over vertices 0-3, all inside both
    // buffers.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);  // indices 3-8
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // vertices 2-5
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

TEST_F(Resources, DrawsOfMorePrimitivesThanTheCapAreRefused)
{
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    } quad[4] = {};
    const WORD order[6] = {0, 1, 2, 2, 1, 3};
    Ref<IDirect3DVertexBuffer9> vertices;
    Ref<IDirect3DIndexBuffer9> indices;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                         vertices.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof order, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.out(), nullptr),
              D3D_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vertices.get(), 0, sizeof(Vertex));
    device->SetIndices(indices.get());
    // 0x55555556 triangles count 2 vertices in 32 bits, which the buffers hold: taken, each draw would pass
    // and draw a fragment.
    const UINT wrapping = 0x55555556;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // The check means something only while the cap lies below the wrapping count, so the test
    // stops otherwise. Worked: 0x55555556 × 3 = 0x100000002, and 32 bits keep only 2.
    ASSERT_LT(caps.MaxPrimitiveCount, wrapping);
    // The count must be checked against the cap on each of the four entry points: buffer or user
    // memory, indexed or not.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, wrapping), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, wrapping), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, wrapping, quad, sizeof(Vertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, wrapping, order, D3DFMT_INDEX16, quad, sizeof(Vertex)),
        D3DERR_INVALIDCALL);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

TEST_F(Resources, IndexedUserMemoryDrawKeepsIndicesAboveTheFirstVertex)
{
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    // Vertices 0-1 are never referenced; the quad uses 2-5 with its indices as they stand.
    Vertex v[6] = {{},
                   {},
                   {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFF00},
                   {7.5f, -0.5f, 0.5f, 1, 0xFFFFFF00},
                   {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFF00},
                   {7.5f, 7.5f, 0.5f, 1, 0xFFFFFF00}};
    // The indices are positions in the whole of v. MinVertexIndex 2 and NumVertices 4 only
    // describe the range 2-5 they use. Taking 2 off them would land on the empty vertices 0-1 and
    // draw nothing yellow.
    const uint16_t index[6] = {2, 3, 4, 4, 3, 5};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, index, D3DFMT_INDEX16, v, sizeof(Vertex)),
              D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 0, 0), IsColor(255, 255, 0, 0));
    // The quad spans -0.5 to 7.5, so pixels 0-7 both ways must be yellow.
    EXPECT_THAT(Pixel(pixels, 7, 7), IsColor(255, 255, 0, 0));
}

TEST_F(Resources, LockableRenderTargetShowsAndTakesItsPixels)
{
    Ref<IDirect3DSurface9> target;
    // The TRUE argument makes the target lockable. The fill must show through the lock, and a word
    // written through the lock must reach what is read back from the target.
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, target.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device->ColorFill(target.get(), nullptr, 0xFF102030), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(target->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[5], 0xFF102030u);
    static_cast<uint32_t*>(locked.pBits)[0] = 0xFFFFFFFF;
    target->UnlockRect();
    auto pixels = ReadTarget(target.get());
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFF102030u);
}

TEST_F(Resources, LockedRenderTargetsKeepEveryByteOfTheirFormat)
{
    // A lockable target filled with 0x00336699 shows its four bytes as the format stores that colour: the
    // X8 formats' unused byte reads opaque, and no other format has a byte forced.
    struct Case {
        D3DFORMAT format;
        uint32_t expected;
    };
    // R32F keeps only red, as a float: 0x33 / 255 = 0.2, and the bit pattern of that float is the
    // expected word.
    const float red = float(0x33) / 255.0f;
    uint32_t redBits;
    std::memcpy(&redBits, &red, sizeof redBits);
    // G16R16 widens each 8-bit channel by repeating it: red 0x33 becomes 0x3333 in the low half,
    // and green 0x66 becomes 0x6666 in the high half. Blue has no place. A8R8G8B8 keeps the filled
    // alpha of 0x00.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 0xFF336699u},
        {D3DFMT_A8R8G8B8, 0x00336699u},
        {D3DFMT_R32F, redBits},
        {D3DFMT_G16R16, 0x66663333u},
    };
    for (const Case& c : cases) {
        Ref<IDirect3DSurface9> target;
        ASSERT_EQ(device->CreateRenderTarget(4, 4, c.format, D3DMULTISAMPLE_NONE, 0, TRUE, target.out(), nullptr),
                  D3D_OK)
            << c.format;
        ASSERT_EQ(device->ColorFill(target.get(), nullptr, 0x00336699), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t value;
        // Pitch + 4 is texel (1, 1), clear of the first row and column. All four formats store 4
        // bytes a texel, so the offset holds for each.
        std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + locked.Pitch + 4, sizeof value);
        target->UnlockRect();
        EXPECT_EQ(value, c.expected) << "format " << c.format;
    }
}

TEST_F(Resources, UpdateTextureCopiesSystemMemoryLevelsIntoTheDefaultPool)
{
    Ref<IDirect3DTexture9> staging, texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, staging.out(), nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Texel (x, y) gets full red when x is 1 and full blue when y is 1. That gives black at (0,
    // 0), red at (1, 0) and magenta at (1, 1).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF000000u | (x * 0xFF) << 16 | (y * 0xFF);
    staging->UnlockRect(0);
    ASSERT_EQ(device->UpdateTexture(staging.get(), texture.get()), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(texture.get(), staging.get()), D3DERR_INVALIDCALL);  // only system to default
    device->SetTexture(0, texture.get());
    SelectTexture();
    DrawRhwQuad(0, 0, 2, 2);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 0, 0), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 1, 0), IsColor(255, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(255, 0, 255, 0));
    device->SetTexture(0, nullptr);
}

// The copy of a frame for the processor: a render-target texture read into a system-memory texture made
// once; other pools are refused as destinations.
TEST_F(Resources, RenderTargetDataFillsALevelOfASystemMemoryTexture)
{
    Ref<IDirect3DTexture9> target, copy, managed;
    ASSERT_EQ(
        device->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    Ref<IDirect3DSurface9> source, destination, managedLevel;
    ASSERT_EQ(target->GetSurfaceLevel(0, source.out()), D3D_OK);
    ASSERT_EQ(copy->GetSurfaceLevel(0, destination.out()), D3D_OK);
    ASSERT_EQ(managed->GetSurfaceLevel(0, managedLevel.out()), D3D_OK);
    // The 4 × 2 target is filled with one colour, then columns 2-3 with another. A copy that
    // shifted or flipped the texels would show in row 1.
    ASSERT_EQ(device->ColorFill(source.get(), nullptr, 0xFF102030), D3D_OK);
    const RECT right{2, 0, 4, 2};
    ASSERT_EQ(device->ColorFill(source.get(), &right, 0xFFC0B0A0), D3D_OK);

    ASSERT_EQ(device->GetRenderTargetData(source.get(), destination.get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(destination->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Row 1 is reached through the destination's own pitch. Column 1 must carry the first fill and
    // column 2 the second. The X8 byte is masked off because its value is not under test.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch);
    EXPECT_EQ(row[1] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(row[2] & 0xFFFFFF, 0xC0B0A0u);
    destination->UnlockRect();
    EXPECT_EQ(device->GetRenderTargetData(source.get(), managedLevel.get()), D3DERR_INVALIDCALL);
}

TEST_F(Resources, StretchRectScalesBetweenSurfaces)
{
    Ref<IDirect3DSurface9> source, backBuffer;
    ASSERT_EQ(device->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, source.out(), nullptr),
              D3D_OK);
    // Point filtering from 2 columns to 8 gives each source column four pixels: 0-3 red and 4-7
    // blue. Column 8 lies outside the destination and keeps its black.
    RECT left{0, 0, 1, 2}, right{1, 0, 2, 2};
    device->ColorFill(source.get(), &left, 0xFFFF0000);
    device->ColorFill(source.get(), &right, 0xFF0000FF);
    device->GetRenderTarget(0, backBuffer.out());
    RECT destination{0, 0, 8, 8};
    ASSERT_EQ(device->StretchRect(source.get(), nullptr, backBuffer.get(), &destination, D3DTEXF_POINT), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 0, 7), IsColor(255, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 3, 0), IsColor(255, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 4, 0), IsColor(0, 0, 255, 0));
    EXPECT_THAT(Pixel(pixels, 8, 0), IsColor(0, 0, 0, 0));
}

TEST_F(Resources, FrontBufferDataShowsThePresentedFrameAtTheMonitorOrigin)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // This clear makes the back buffer differ from what was presented, so a screenshot taken from
    // the back buffer would fail.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);  // the next frame does not show yet
    D3DDISPLAYMODE mode;
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    Ref<IDirect3DSurface9> shot;
    // The screenshot is as large as the display mode, with the window's kSize × kSize pixels at
    // its top left. Element kSize of row 0 lies just right of the window.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, shot.out(),
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetFrontBufferData(0, shot.get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(shot->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto row = [&](UINT y) {
        return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    };
    EXPECT_EQ(row(0)[0], 0xFF336699u);
    EXPECT_EQ(row(kSize - 1)[kSize - 1], 0xFF336699u);
    EXPECT_EQ(row(0)[kSize], 0xFF000000u);  // outside the window: black
    shot->UnlockRect();
}

TEST_F(Resources, FrontBufferKeepsThePresentedFrameWhateverTheNextFrameStartsWith)
{
    // The next frame's first write may replace the whole back buffer or only part of it; either way the
    // front buffer shows the presented frame and the back buffer what was drawn on top of it.
    struct Case {
        const char* name;
        std::function<void()> write;
        uint32_t topLeft, bottomRight;  // of the back buffer afterwards
    };
    Ref<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
    // The same 8 × 8 corner is given in two forms: D3DRECT for Clear and RECT for ColorFill.
    const D3DRECT corner{0, 0, 8, 8};
    const RECT fillCorner{0, 0, 8, 8};
    const Case cases[] = {
        {"whole clear", [&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0); }, 0xFF00FF00u,
         0xFF00FF00u},
        {"clear of a rectangle", [&] { device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0); }, 0xFF00FF00u,
         0xFF336699u},
        {"draw", [&] { DrawRhwQuad(0, 0, 8, 8, 0xFF00FF00); }, 0xFF00FF00u, 0xFF336699u},
        {"colour fill", [&] { device->ColorFill(backBuffer.get(), &fillCorner, 0xFF00FF00); }, 0xFF00FF00u,
         0xFF336699u},
        {"nothing", [] {}, 0xFF336699u, 0xFF336699u},
    };
    D3DDISPLAYMODE mode;
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    Ref<IDirect3DSurface9> shot;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, shot.out(),
                                                  nullptr),
              D3D_OK);
    // Each case presents a full 0x336699 frame and then runs one write. The partial writes leave
    // the back buffer's bottom-right pixel at the presented colour, so after Present the back
    // buffer must still hold that frame's pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        c.write();
        ASSERT_EQ(device->GetFrontBufferData(0, shot.get()), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(shot->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* pixels = static_cast<const uint8_t*>(locked.pBits);
        // Both corners of the screenshot must show the presented colour, whatever the write
        // touched.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(pixels)[0], 0xFF336699u);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(pixels + (kSize - 1) * locked.Pitch)[kSize - 1], 0xFF336699u);
        shot->UnlockRect();
        auto back = ReadTarget();
        EXPECT_EQ(Pixel(back, 0, 0), c.topLeft);
        EXPECT_EQ(Pixel(back, kSize - 1, kSize - 1), c.bottomRight);
    }
}

TEST_F(Resources, ManagedTexturesKeepTheirPixelsInTheGlTextureOnly)
{
    constexpr UINT kEdge = 128;
    // The live allocation count taken before creation bounds how much heap memory the texture
    // itself adds.
    const size_t before = AllocationCounter::Live();
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(kEdge, kEdge, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < kEdge; ++y)  // a fresh level reads as zeros, then takes a pattern
        for (UINT x = 0; x < kEdge; ++x) {
            uint32_t& texel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
            EXPECT_EQ(texel, 0u) << x << "," << y;
            texel = 0xFF000000u | (y << 8) | x;
        }
    texture->UnlockRect(0);
    // The bound is a quarter of level 0's 128 × 128 × 4 = 65536 bytes, which is 16384. A heap copy
    // of the level kept past the unlock would exceed it.
    EXPECT_LT(AllocationCounter::Live() - before, kEdge * kEdge * 4 / 4);

    // A lock of part of the level changes that part and keeps the rest.
    RECT part{10, 20, 12, 21};
    ASSERT_EQ(texture->LockRect(0, &locked, &part, 0), D3D_OK);
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFFFFFFFFu;
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto texel = [&](UINT x, UINT y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    EXPECT_EQ(texel(0, 0), 0xFF000000u);
    // An untouched texel keeps its pattern: (10, 20) gives 0xFF000000 | 20 << 8 | 10 = 0xFF00140A,
    // and (127, 127) gives 0xFF007F7F.
    EXPECT_EQ(texel(10, 20), 0xFF00140Au);
    EXPECT_EQ(texel(11, 20), 0xFFFFFFFFu);
    EXPECT_EQ(texel(kEdge - 1, kEdge - 1), 0xFF007F7Fu);
    texture->UnlockRect(0);
    // The same bound must hold after a partial lock and a full read-only lock as well.
    EXPECT_LT(AllocationCounter::Live() - before, kEdge * kEdge * 4 / 4);
}

// A managed texture's lock reads the level back from the GL texture: it gives back every byte written
// into it, the unused byte of the X8 formats as well, while drawing still reads that byte as opaque.
TEST_F(Resources, ManagedTexturesGiveBackEveryByteWrittenAndDrawTheUnusedByteOpaque)
{
    // The top bytes differ across the four words, 0x00 and 0x7F among them. An X8 format that
    // forced its unused byte on readback would change at least one of them.
    const uint32_t written[4] = {0x00FF4020u, 0x7F102030u, 0xFF000000u, 0x12345678u};
    // One lambda writes the four words when write is true and checks them otherwise, through each
    // lock's own pitch.
    const auto fill = [&](D3DLOCKED_RECT locked, bool write) {
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                if (write)
                    row[x] = written[y * 2 + x];
                else
                    EXPECT_EQ(row[x], written[y * 2 + x]) << std::hex << "texel " << x << "," << y;
            }
    };
    const struct {
        D3DFORMAT format;
        uint32_t drawnAlpha;
    } cases[] = {{D3DFMT_X8R8G8B8, 0xFF}, {D3DFMT_X8B8G8R8, 0xFF}, {D3DFMT_A8R8G8B8, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Ref<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, c.format, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        fill(locked, true);
        texture->UnlockRect(0);
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        fill(locked, false);
        texture->UnlockRect(0);

        Ref<IDirect3DCubeTexture9> cube;
        // A face of a managed cube texture must give back the same bytes through its own lock.
        ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, c.format, D3DPOOL_MANAGED, cube.out(), nullptr), D3D_OK);
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &locked, nullptr, 0), D3D_OK);
        fill(locked, true);
        cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0);
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        fill(locked, false);
        cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0);

        device->SetTexture(0, texture.get());
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        DrawRhwQuad(0, 0, 2, 2);
        device->SetTexture(0, nullptr);
        const auto pixels = ReadTarget();
        // The shift leaves only the alpha of pixel (0, 0), the one drawn from the first texel.
        EXPECT_EQ(Pixel(pixels, 0, 0) >> 24, c.drawnAlpha);
    }
}

TEST_F(Resources, ResetFailsWhileDefaultPoolResourcesLive)
{
    Ref<IDirect3DTexture9> managed, target;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(), nullptr),
        D3D_OK);
    // Reset takes a non-const pointer, so it is given a copy and s_parameters stays unchanged.
    D3DPRESENT_PARAMETERS parameters = s_parameters;
    // A live default-pool render-target texture refuses the reset. Once target.reset() drops it,
    // the same parameters succeed.
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    target.reset();
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);  // managed resources survive a reset
    D3DSURFACE_DESC desc;
    EXPECT_EQ(managed->GetLevelDesc(0, &desc), D3D_OK);
}

TEST_F(Resources, ReleasedDefaultPoolObjectsThatAreStillBoundDoNotBlockAReset)
{
    // As a frame leaves them: its buffers, texture and render target released by the program but still bound.
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr),
              D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    device->SetStreamSource(0, vertices, 0, 16);
    device->SetIndices(indices);
    device->SetTexture(0, texture);
    device->SetRenderTarget(0, surface);
    // These calls drop the program's last references, leaving only the device's bindings on the
    // four objects. The reset must not count them as live default-pool resources.
    surface->Release();
    texture->Release();
    indices->Release();
    vertices->Release();
    D3DPRESENT_PARAMETERS parameters = s_parameters;
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    EXPECT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    // After the reset, stream 0 reads back empty: the binding to the released buffer is gone.
    EXPECT_EQ(bound, nullptr);
}

// A refused reset leaves the device waiting for a reset that succeeds, as Direct3D 9 does: the caller
// sees D3DERR_DEVICENOTRESET and tries again once it has released what held the reset up.
TEST_F(Resources, RefusedResetReportsNotResetUntilAResetSucceeds)
{
    struct Case {
        const char* name;
        // Each case makes one default-pool resource through a pointer cast to the generic resource
        // type, so a single Ref can hold either kind.
        std::function<HRESULT(IDirect3DResource9**)> create;
    };
    const Case cases[] = {
        {"render target texture",
         [&](IDirect3DResource9** out) {
             return device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
         }},
        {"depth surface",
         [&](IDirect3DResource9** out) {
             return device->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      reinterpret_cast<IDirect3DSurface9**>(out), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<IDirect3DResource9> held;
        ASSERT_EQ(c.create(held.out()), D3D_OK);
        D3DPRESENT_PARAMETERS parameters = s_parameters;
        EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
        // While the resource is held, the device reports not-reset and Present reports lost. A
        // second attempt at a reset leaves it in that state.
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
        EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);  // still held: still waiting
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        // Dropping the resource is what lets the next reset pass. Both the cooperative level and
        // Present then return D3D_OK.
        held.reset();
        ASSERT_EQ(device->Reset(&parameters), D3D_OK);
        EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

TEST_F(Resources, ReleasingTheDeviceWithBoundObjectsFreesThem)
{
    IDirect3DDevice9* second = nullptr;
    D3DPRESENT_PARAMETERS parameters = s_parameters;
    // A second device from the same s_direct3d lets its final Release be checked without touching
    // the fixture's device.
    ASSERT_EQ(s_direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &second), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(second->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    second->SetTexture(0, texture);
    EXPECT_EQ(texture->Release(), 0u);  // the binding keeps the texture, not the device
    // The device's own release must reach 0, taking the still-bound texture with it.
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(Resources, LostDeviceReportsUntilItIsReset)
{
    // With false the device reports lost. With true it moves on to not-reset, the state in which a
    // Reset is then accepted.
    ASSERT_TRUE(SimulateDeviceLost(device, false));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);  // drawing is silently dropped
    ASSERT_TRUE(SimulateDeviceLost(device, true));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS parameters = s_parameters;
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(Resources, RefusesInvalidCreations)
{
    Ref<IDirect3DTexture9> texture;
    // A zero width is refused.
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr),
              D3DERR_INVALIDCALL);
    // Render-target usage is refused in the managed pool.
    EXPECT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr),
        D3DERR_INVALIDCALL);
    // The palettised P8 format is refused.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, texture.out(), nullptr),
              D3DERR_INVALIDCALL);
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    // The rectangle ends at x and y 5, past the edge of the 4 × 4 level.
    RECT outside{2, 2, 5, 5};
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // A render target of the default pool cannot be locked.
    Ref<IDirect3DTexture9> target;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out(), nullptr),
        D3D_OK);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace Platform::GL::Testing
