// Mixes one or two scrolling source textures into a render-target texture with a single full-target quad
// and fixed-function texture stages. Each source scrolls at a speed of its own, so the target holds an
// animated mix of two moving layers; the water renders one of these into its texture every frame.
#pragma once

#include <cstdint>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Utils/Timer.h"

class TextureMixer {
public:
    // One corner of the quad: pre-transformed position, colours, and the coordinates of both sources.
    struct TVertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
        D3DCOLOR specular;
        float u1, v1;
        float u2, v2;
    };
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    static constexpr int kVertexCount = 4;
    static constexpr int kIndexCount = 6;

    // Sources are borrowed (source 2 may be null); so is the target.
    TextureMixer(IDirect3DBaseTexture9* source1, IDirect3DBaseTexture9* source2, IDirect3DTexture9* target);
    TextureMixer(const TextureMixer&) = delete;
    TextureMixer& operator=(const TextureMixer&) = delete;
    ~TextureMixer();

    // Keeps the scrolled coordinates when the new target has the size of the old one.
    void SetTarget(IDirect3DTexture9* target);
    // 0: source 1 times source 2 (or a blend when that does not validate), 1: doubled modulation drawn as a
    // blend, 2: source 1 over source 2. The next render chooses the technique again.
    void SetMode(uint32_t mode);
    void SetMoveSpeed1(const D3DXVECTOR2& speed) { m_speed1 = speed; }
    void SetMoveSpeed2(const D3DXVECTOR2& speed) { m_speed2 = speed; }
    void SetTexCoordOffset1(float du, float dv);
    void SetTexCoordOffset2(float du, float dv);
    void SetAlphaBlend(bool alphaBlend)
    {
        m_alphaBlend = alphaBlend;
        m_choose = true;
    }

    // Scrolls by the clock's frame time and draws into the target; E_FAIL without a target, when no
    // technique of the mode validates, or when the target cannot be bound.
    HRESULT Render(IDirect3DDevice9* device);
    // Shows the target at twice its size to the right of x 600 on the current render target.
    void DrawDebug(IDirect3DDevice9* device);

    // 0 while none is chosen, else 1 to 5.
    int GetTechnique() const { return m_technique; }
    // Null while there is no target.
    const TVertex* GetVertices() const { return m_pVertices; }

private:
    void BuildVertices();
    void ChooseTechnique();
    bool ValidateTechnique(int technique);
    bool ValidateTechnique1(IDirect3DDevice9* device);
    bool ValidateTechnique2(IDirect3DDevice9* device);
    bool ValidateTechnique3(IDirect3DDevice9* device);
    bool ValidateTechnique4(IDirect3DDevice9* device);
    bool ValidateTechnique5(IDirect3DDevice9* device);
    bool Validate(IDirect3DDevice9* device, int technique, const char* message = nullptr);
    void Scroll();
    HRESULT DrawQuad(IDirect3DDevice9* device);
    HRESULT DrawTechnique1(IDirect3DDevice9* device);
    HRESULT DrawTechnique2(IDirect3DDevice9* device, bool sourceOverDestination);
    HRESULT DrawTechnique3(IDirect3DDevice9* device);
    void SetupFirstPass(IDirect3DDevice9* device);
    HRESULT Fail(unsigned line);

    CLocalTimer m_Timer;
    IDirect3DBaseTexture9* m_pSource1;
    IDirect3DBaseTexture9* m_pSource2;
    IDirect3DTexture9* m_pTarget;
    D3DVIEWPORT9 m_viewport{0, 0, 0, 0, 0.0f, 1.0f};
    TVertex* m_pVertices = nullptr;
    int m_vertexCount = 0;
    uint16_t* m_pIndices = nullptr;
    int m_indexCount = 0;
    D3DXVECTOR2 m_speed1{0.0f, 0.0f};
    D3DXVECTOR2 m_speed2{0.0f, 0.0f};
    float m_tiling1 = 1.0f;
    float m_tiling2 = 1.0f;
    BYTE m_factorAlpha = 128;
    bool m_alphaBlend = false;
    bool m_choose = true;
    int m_technique = 0;
    uint32_t m_mode = 0;
    // Validation failures of the current mode were logged; the retries of every later render stay quiet.
    bool m_failureLogged = false;
};
