// A small scene drawn only through Direct3D 9 calls: a lit, fogged torus with two texture stages (a
// mipmapped checker modulated by the light, then a detail texture at twice the brightness), rendered
// first into a texture and then into the back buffer with that texture shown in a corner.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/ComRef.h"

namespace Demo {

class DemoScene {
public:
    DemoScene() = default;
    DemoScene(const DemoScene&) = delete;
    DemoScene& operator=(const DemoScene&) = delete;

    HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height);
    // One frame at the given time in seconds, presented.
    HRESULT Render(float seconds);

private:
    void DrawTorus(const D3DMATRIX& view, const D3DMATRIX& projection, float seconds);
    IDirect3DDevice9* m_device = nullptr;
    UINT m_width = 0, m_height = 0;
    TComRef<IDirect3DVertexBuffer9> m_vertices;
    TComRef<IDirect3DIndexBuffer9> m_indices;
    UINT m_vertexCount = 0, m_triangleCount = 0;
    TComRef<IDirect3DTexture9> m_checker;
    TComRef<IDirect3DTexture9> m_detail;
    TComRef<IDirect3DTexture9> m_target;
    TComRef<IDirect3DSurface9> m_targetDepth;
};

// Creates a headless device of the given size on the OpenGL implementation; empty on failure.
TComRef<IDirect3DDevice9> CreateHeadlessDevice(IDirect3D9* direct3d, UINT width, UINT height);

// Writes the back buffer as a PNG file.
bool SaveBackBuffer(IDirect3DDevice9* device, const char* path);

}  // namespace Demo
