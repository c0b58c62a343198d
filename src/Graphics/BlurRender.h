// Fixed-function post-processing of render-target textures. CRandomBlur softens a texture by adding up
// copies of it shifted by random offsets of a normal distribution, over several passes that ping-pong
// between two work textures; the water blurs its reflection and specular textures with it. CSceneGlow
// captures a frame, shrinks it, optionally keeps its bright parts (CBrillianceSelector) and smears them
// into a glow drawn over the frame.
#pragma once

#include <array>

#include "Graphics/ManagedTexture.h"
#include "Platform/D3D9/D3D9.h"

class CRandomBlur {
public:
    static constexpr int kGaussianTableSize = 10000;

    // Explicit sizes replace the source's when both are non-zero; their signs are dropped. The fourth
    // argument is not read. With the gain option every draw's weight is scaled by the gain.
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, int unused,
                int gainEnabled);
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, int unused, int gainEnabled);
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;
    ~CRandomBlur();

    // The blurred texture; the source itself while the blur is switched off; null when the blur is not
    // valid or a pass failed (the owner then draws with the unblurred texture).
    IDirect3DTexture9* Render();

    // Negative counts become 0.
    void SetParams(int passes, int samples, float spread);
    // One level for all three values: below the threshold the passes and samples grow with the level and
    // the spread stays too small to see; above it the spread grows by the step per level.
    void SetBlurLevel(int level);
    // The settings SetBlurLevel derives from; shared by every blur and reset by every construction.
    static void SetBlurLevelRange(int maxPasses, int maxSamples, float spreadStep, int threshold);
    void SetRectSize(int width, int height);
    // The texture-coordinate part of a vertex format for 0 to 8 texture units; 0 (logged) otherwise.
    static DWORD GetTextureFVF(int count);

    // The owner may blur another texture, or tell that the source's contents changed, between frames.
    void SetSource(IDirect3DTexture9* source) { m_pSource = source; }
    void SetSourceChanged() { m_sourceChanged = true; }
    void SetKeepResult(bool keep) { m_keepResult = keep; }

    bool IsValid() const { return m_valid; }
    int GetPasses() const { return m_passes; }
    int GetSamples() const { return m_samples; }
    float GetSpread() const { return m_spread; }
    int GetTextureUnits() const { return m_textureUnits; }
    CManagedTexture* GetWorkTexture(int index) const { return m_workTextures[index]; }

private:
    void Construct(IDirect3DTexture9* source, int height, int width);
    void ReleaseWorkTextures();
    HRESULT Fail(unsigned line, HRESULT result);
    void SaveTargets();
    HRESULT Restore();
    void ReleaseSaved();
    bool IsSwitchedOff() const;
    IDirect3DTexture9* ResultTexture() const;
    HRESULT RenderPass(int pass, IDirect3DTexture9* source, CManagedTexture* target);
    HRESULT DrawSingleTextureQuad(IDirect3DTexture9* source, float weight, float du, float dv);
    HRESULT DrawMultiTextureQuad(IDirect3DTexture9* source, const std::array<float, 2>* offsets, int count,
                                 float weight);

    RECT m_quadRect{0, 0, 0, 0};
    bool m_valid = true;
    int m_passes = 1;
    int m_samples = 1;
    float m_spread = 0.0f;
    IDirect3DDevice9* m_pDevice;
    IDirect3DTexture9* m_pSource;
    // Shared by reference count.
    std::array<CManagedTexture*, 2> m_workTextures{};
    // Held from the save to the restore of one render.
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    D3DVIEWPORT9 m_savedViewport{};
    D3DVIEWPORT9 m_workViewport{0, 0, 0, 0, 0.0f, 1.0f};
    bool m_keepResult = false;
    bool m_upToDate = false;
    int m_blurLevel = 0;
    int m_gainEnabled;
    float m_gain = 1.0f;
    int m_textureUnits = 1;
    float* m_pVertices = nullptr;
    UINT m_vertexSize = 0;
    UINT m_floatsPerVertex = 0;
    bool m_sourceChanged = false;
};

// One standard normal sample.
float GaussianRandom();
