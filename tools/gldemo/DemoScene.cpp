/*
 * Builds the scene's resources once in Create and draws each frame in Render, through Direct3D 9
 * calls only. Create fills a torus vertex and index buffer, a mipmapped checker, a detail texture,
 * and a 256 x 256 render target with its own depth surface; Render and DrawTorus read these
 * members, so Create must succeed first. Render keeps the back buffer and its depth surface, draws
 * the torus into the target, puts them back, then draws the torus again and the target as a screen
 * quad. DrawTorus sets every state it needs and switches stage 1 and fog off afterwards, which the
 * quad relies on.
 */
#include "DemoScene.h"

#include <png.h>

#include <cmath>
#include <vector>

namespace Demo {

namespace {

// The layout must follow kMeshFvf's order: position, normal, then two texture coordinate pairs,
// for the checker and the detail texture.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u0, v0, u1, v1;
};
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

// A pretransformed vertex: x and y are pixels and rhw is 1, so no transform or lighting applies.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

constexpr float kPi = 3.14159265f;

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Left-handed look-at and perspective matrices, as Direct3D programs build them.
D3DMATRIX LookAt(float ex, float ey, float ez)
{
    // Looks from the eye at the origin with up along +y: z is the unit direction to the origin, x
    // is up cross z and y is z cross x. The eye must be neither the origin nor on the y axis,
    // where zl or xl would be zero. For the eye (3, 0.5, 0), z is about (-0.99, -0.16, 0) and x
    // comes out (0, 0, 1).
    float zx = -ex, zy = -ey, zz = -ez;
    float zl = std::sqrt(zx * zx + zy * zy + zz * zz);
    zx /= zl, zy /= zl, zz /= zl;
    float xx = zz, xy = 0.0f, xz = -zx;  // up (0,1,0) x z
    float xl = std::sqrt(xx * xx + xz * xz);
    xx /= xl, xz /= xl;
    float yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;
    // The axes go in the columns because Direct3D multiplies row vectors by matrices; row 4 is
    // minus each axis dotted with the eye, which moves the eye to the origin.
    D3DMATRIX m = Identity();
    m._11 = xx, m._12 = yx, m._13 = zx;
    m._21 = xy, m._22 = yy, m._23 = zy;
    m._31 = xz, m._32 = yz, m._33 = zz;
    m._41 = -(xx * ex + xy * ey + xz * ez);
    m._42 = -(yx * ex + yy * ey + yz * ez);
    m._43 = -(zx * ex + zy * ey + zz * ez);
    return m;
}

D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf)
{
    // h is the cotangent of half the field of view (pi/3 gives 1.732). After the divide by w = z,
    // zn maps to depth 0 and zf to 1: with zn 0.5 and zf 20, _33 is about 1.0256 and _43 about
    // -0.5128, so z = 0.5 gives 0.
    float h = 1.0f / std::tan(fovY / 2.0f);
    D3DMATRIX m{};
    m._11 = h / aspect;
    m._22 = h;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

using Platform::FloatBits;

// Calls texel with level-0 coordinates by shifting each position left by the level, so a pattern
// keeps its size across the mip chain: texel (3, 1) of level 2 asks for (12, 4).
HRESULT FillTexture(IDirect3DTexture9* texture, D3DCOLOR (*texel)(UINT level, UINT x, UINT y))
{
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        HRESULT result = texture->LockRect(level, &locked, nullptr, 0);
        if (FAILED(result))
            return result;
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are Pitch bytes apart, which may exceed width times four, so each row is found
            // from the byte pointer.
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                row[x] = texel(level, x << level, y << level);
        }
        texture->UnlockRect(level);
    }
    return D3D_OK;
}

}  // namespace

HRESULT DemoScene::Create(IDirect3DDevice9* device, UINT width, UINT height)
{
    m_device = device;
    m_width = width;
    m_height = height;
    // A torus of 64 x 32 quads.
    const UINT rings = 64, sides = 32;
    // The seam ring and seam side are repeated (65 x 33 = 2145 vertices) so the texture
    // coordinates can reach their full repeat at the end. The 4096 triangles need 12288 indices,
    // each below 2145, which fits in 16 bits.
    m_vertexCount = (rings + 1) * (sides + 1);
    m_triangleCount = rings * sides * 2;
    HRESULT result = device->CreateVertexBuffer(m_vertexCount * sizeof(MeshVertex), D3DUSAGE_WRITEONLY, kMeshFvf,
                                                D3DPOOL_MANAGED, m_vertices.Put(), nullptr);
    if (FAILED(result))
        return result;
    MeshVertex* v = nullptr;
    m_vertices->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    // a goes round the main ring of radius 1 and b round the tube of radius 0.4; the normal points
    // from the tube's centre to the vertex. Set 0 repeats 8 x 2 times around the torus, set 1 23 x
    // 7 times.
    for (UINT i = 0; i <= rings; ++i) {
        float a = 2.0f * kPi * float(i) / rings;
        for (UINT j = 0; j <= sides; ++j) {
            float b = 2.0f * kPi * float(j) / sides;
            float nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
            *v++ = {std::cos(a) * 1.0f + 0.4f * nx,
                    0.4f * ny,
                    std::sin(a) * 1.0f + 0.4f * nz,
                    nx,
                    ny,
                    nz,
                    float(i) / rings * 8.0f,
                    float(j) / sides * 2.0f,
                    float(i) / rings * 23.0f,
                    float(j) / sides * 7.0f};
        }
    }
    m_vertices->Unlock();
    result = device->CreateIndexBuffer(m_triangleCount * 3 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, m_indices.Put(), nullptr);
    if (FAILED(result))
        return result;
    WORD* index = nullptr;
    m_indices->Lock(0, 0, reinterpret_cast<void**>(&index), 0);
    for (UINT i = 0; i < rings; ++i)
        for (UINT j = 0; j < sides; ++j) {
            // a is vertex j of ring i and b the same vertex of ring i + 1; each quad becomes the
            // triangles (a, a+1, b) and (b, a+1, b+1).
            WORD a = WORD(i * (sides + 1) + j), b = WORD((i + 1) * (sides + 1) + j);
            *index++ = a, *index++ = WORD(a + 1), *index++ = b;
            *index++ = b, *index++ = WORD(a + 1), *index++ = WORD(b + 1);
        }
    m_indices->Unlock();

    // A level count of 0 gives the full chain from 64 down to 1, seven levels; the squares are 8
    // level-0 texels wide.
    result = device->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_checker.Put(), nullptr);
    if (FAILED(result))
        return result;
    FillTexture(m_checker.Get(),
                [](UINT, UINT x, UINT y) -> D3DCOLOR { return ((x / 8 + y / 8) & 1) ? 0xFFE8C070 : 0xFF406090; });
    result = device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_detail.Put(), nullptr);
    if (FAILED(result))
        return result;
    FillTexture(m_detail.Get(), [](UINT, UINT x, UINT y) -> D3DCOLOR {
        // n runs from 0 to 47, so g runs from 104 to 151, and MODULATE2X scales the colour by
        // 2g/255, about 0.82 to 1.18.
        UINT n = (x * 73 + y * 151 + (x * y) * 7) % 48;
        UINT g = 104 + n;  // around the middle grey that MODULATE2X leaves unchanged
        return 0xFF000000 | g << 16 | g << 8 | g;
    });
    // Render targets must live in the default pool; one level, because pass 1 draws only level 0.
    result = device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, m_target.Put(),
                                   nullptr);
    if (FAILED(result))
        return result;
    // The depth surface pass 1 uses while the target is bound, matching its 256 x 256 size.
    return device->CreateDepthStencilSurface(256, 256, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, m_targetDepth.Put(),
                                             nullptr);
}

void DemoScene::DrawTorus(const D3DMATRIX& view, const D3DMATRIX& projection, float seconds)
{
    IDirect3DDevice9* d = m_device;
    D3DMATRIX world = Identity();
    float c = std::cos(seconds), s = std::sin(seconds);
    // Row-vector rotation by seconds radians: y' = y c - z s, z' = y s + z c.
    world._22 = c, world._23 = s, world._32 = -s, world._33 = c;  // tumble about x
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Specular = {0.6f, 0.6f, 0.6f, 1.0f};
    material.Power = 24.0f;
    d->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.95f, 0.85f, 1.0f};
    light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {-0.4f, -0.7f, 0.6f};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0x00303040);
    // The fog colour equals the clear colour of pass 2, so the torus fades into the background
    // between fog distances 2 and 5.5.
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGCOLOR, 0x00A0B8D0);
    // Render states are DWORDs, so float values go in as their bit pattern.
    d->SetRenderState(D3DRS_FOGSTART, FloatBits(2.0f));
    d->SetRenderState(D3DRS_FOGEND, FloatBits(5.5f));
    d->SetTexture(0, m_checker.Get());
    d->SetTexture(1, m_detail.Get());
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Only sampler 0 filters between mip levels; the detail texture has a single level.
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Stage 0 multiplies the checker by the lit vertex colour; stage 1 multiplies that by the
    // detail texel from coordinate set 1 and doubles it.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetFVF(kMeshFvf);
    d->SetStreamSource(0, m_vertices.Get(), 0, sizeof(MeshVertex));
    d->SetIndices(m_indices.Get());
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, 0, m_triangleCount);
    // Stage 1, its texture and fog are switched off after the draw, so the screen quad that Render
    // draws next sees only stage 0.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTexture(1, nullptr);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

HRESULT DemoScene::Render(float seconds)
{
    IDirect3DDevice9* d = m_device;
    TComRef<IDirect3DSurface9> backBuffer;
    TComRef<IDirect3DSurface9> backDepth;
    TComRef<IDirect3DSurface9> targetLevel;
    // These calls hand back references, held here so that pass 2 can restore the same surfaces
    // after pass 1 has replaced them.
    d->GetRenderTarget(0, backBuffer.Put());
    d->GetDepthStencilSurface(backDepth.Put());
    m_target->GetSurfaceLevel(0, targetLevel.Put());
    d->BeginScene();

    // Pass 1: the torus from the side into the texture.
    d->SetRenderTarget(0, targetLevel.Get());
    // Setting render target 0 resets the viewport to that target's size, so each pass covers its
    // whole surface.
    d->SetDepthStencilSurface(m_targetDepth.Get());
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    DrawTorus(LookAt(3.0f, 0.5f, 0.0f), Perspective(kPi / 3.0f, 1.0f, 0.5f, 20.0f), seconds);

    // Pass 2: the torus from the front, then the texture in the top-right corner, texel for pixel.
    d->SetRenderTarget(0, backBuffer.Get());
    d->SetDepthStencilSurface(backDepth.Get());
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFA0B8D0, 1.0f, 0);
    DrawTorus(LookAt(0.0f, 1.6f, -3.2f), Perspective(kPi / 4.0f, float(m_width) / float(m_height), 0.5f, 20.0f),
              seconds);
    // Direct3D 9 pixel centres lie on whole coordinates, so the half-pixel shift puts each texel
    // centre on a pixel centre. At width 1280, x0 is 1007.5, 16 pixels in from the right edge, and
    // y0 is 15.5.
    float x0 = float(m_width) - 256.0f - 16.0f - 0.5f, y0 = 16.0f - 0.5f;
    // The strip order (top-left, top-right, bottom-left, bottom-right) makes two triangles that
    // cover the square.
    ScreenVertex quad[4] = {{x0, y0, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                            {x0 + 256.0f, y0, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f},
                            {x0, y0 + 256.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                            {x0 + 256.0f, y0 + 256.0f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f}};
    // Lighting and the depth test are off, so the quad is drawn over the torus unlit, and
    // SELECTARG1 shows the texel unchanged; DrawTorus turns lighting and MODULATE back on in the
    // next frame.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetTexture(0, m_target.Get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetFVF(kScreenFvf);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    // The target is unbound from sampling before the next frame's pass 1 renders into it again.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetTexture(0, nullptr);
    d->EndScene();
    return d->Present(nullptr, nullptr, nullptr, nullptr);
}

TComRef<IDirect3DDevice9> CreateHeadlessDevice(IDirect3D9* direct3d, UINT width, UINT height)
{
    // Windowed with no window handle, and IMMEDIATE presentation so that Present does not wait for
    // a vertical blank; when CreateDevice fails, device stays empty for the caller to check.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    TComRef<IDirect3DDevice9> device;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                           &parameters, device.Put());
    return device;
}

bool SaveBackBuffer(IDirect3DDevice9* device, const char* path)
{
    TComRef<IDirect3DSurface9> backBuffer;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())))
        return false;
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    TComRef<IDirect3DSurface9> copy;
    // The back buffer is read through a copy: GetRenderTargetData fills a system-memory surface of
    // the same size and format, which can then be locked.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.Put(),
                                                   nullptr)) ||
        FAILED(device->GetRenderTargetData(backBuffer.Get(), copy.Get())))
        return false;
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = desc.Width;
    image.height = desc.Height;
    image.format = PNG_FORMAT_BGRA;  // the byte order of A8R8G8B8 / X8R8G8B8 in memory
    // The X byte is opaque in the read-back copy.
    const bool ok = png_image_write_to_file(&image, path, 0, locked.pBits, locked.Pitch, nullptr) != 0;
    copy->UnlockRect();
    return ok;
}

}  // namespace Demo
