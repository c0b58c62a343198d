// Fixed-function post-processing of render-target textures. CRandomBlur softens a texture by adding up
// copies of it shifted by random offsets of a normal distribution, over several passes that ping-pong
// between two work textures; the water blurs its reflection and specular textures with it. CSceneGlow
// captures a frame, shrinks it, optionally keeps its bright parts (CBrillianceSelector) and smears them
// into a glow drawn over the frame.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "Graphics/ManagedTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"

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
    // The weight every draw is scaled by, with the gain option.
    void SetGain(float gain) { m_gain = gain; }
    float GetGain() const { return m_gain; }
    // The texture-coordinate part of a vertex format for 0 to 8 texture units; 0 (logged) otherwise.
    static DWORD GetTextureFVF(int count);

    // The owner may blur another texture, or tell that the source's contents changed, between frames.
    void SetSource(IDirect3DTexture9* source) { m_pSource = source; }
    void SetSourceChanged() { m_sourceChanged = true; }
    void SetKeepResult(bool keep) { m_keepResult = keep; }

    // Only this rectangle of each pass's target is drawn (null: the whole target); the rest keeps what it
    // held. For an owner that reads part of the result: the result is right within it less GetReach().
    void SetDrawnRect(const RECT* rect);
    // How far, in texture coordinates along u and v, a texel of the result gathers from: the largest
    // offsets of every pass plus a texel each for filtering, of the source or the work textures, whichever is
    // coarser: the source must be alive. 0 while the blur is switched off.
    D3DXVECTOR2 GetReach();
    UINT GetWidth() const { return m_workViewport.Width; }
    UINT GetHeight() const { return m_workViewport.Height; }

    bool IsValid() const { return m_valid; }
    int GetPasses() const { return m_passes; }
    int GetSamples() const { return m_samples; }
    float GetSpread() const { return m_spread; }
    int GetTextureUnits() const { return m_textureUnits; }
    CManagedTexture* GetWorkTexture(int index) const { return m_workTextures[index].Get(); }

private:
    void Construct(IDirect3DTexture9* source, int height, int width);
    HRESULT Fail(unsigned line, HRESULT result);
    void SaveTargets();
    HRESULT Restore();
    void ReleaseSaved();
    bool IsSwitchedOff() const;
    IDirect3DTexture9* ResultTexture() const;
    // Puts the texture-coordinate offsets of a pass's samples into m_offsets.
    void ComputeOffsets(int pass);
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
    std::array<TComRef<CManagedTexture>, 2> m_workTextures{};
    // Held from the save to the restore of one render.
    TComRef<IDirect3DSurface9> m_pSavedDepth;
    TComRef<IDirect3DSurface9> m_pSavedTarget;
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
    std::optional<RECT> m_drawnRect;
    // The offsets of the pass being drawn or measured, kept so that blurring every frame allocates nothing.
    std::vector<std::array<float, 2>> m_offsets;
};

// One standard normal sample.
float GaussianRandom();

// Writes into its target the source masked by a per-pixel test of brightness against a threshold colour:
// an eight-stage texture program adds the offset colour, subtracts the threshold, compares the sum of the
// channels with their midpoint and steepens the answer into a mask for the source.
class CBrillianceSelector {
public:
    CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DTexture9* target);
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    void SetSource(IDirect3DTexture9* source) { m_pSource = source; }
    void SetTarget(IDirect3DTexture9* target) { m_pTarget = target; }
    // The threshold texel is the threshold less one half in each channel, never below 0.
    void SetColors(const D3DXCOLOR& offset, float x, float y, float z);
    HRESULT Render();
    // The texture program, through the state manager's caches and its device.
    static void SetupStates(IDirect3DTexture9* source, IDirect3DTexture9* threshold);

    bool IsValid() const { return m_valid; }
    const D3DXCOLOR& GetOffsetColor() const { return m_offsetColor; }
    CManagedTexture* GetThresholdTexture() const { return m_pThreshold.Get(); }

private:
    HRESULT SetTargetFailed(HRESULT result);
    HRESULT DrawSelection(const RECT& rect);

    bool m_valid = true;
    IDirect3DDevice9* m_pDevice;
    IDirect3DTexture9* m_pSource;
    IDirect3DTexture9* m_pTarget;
    TComRef<IDirect3DSurface9> m_pSavedDepth;
    TComRef<IDirect3DSurface9> m_pSavedTarget;
    D3DXCOLOR m_offsetColor{0.0f, 0.0f, 0.0f, 0.0f};
    TComRef<CManagedTexture> m_pThreshold;
};

// A glow over a captured frame: the frame shrinks to 512 x 512, optionally keeps only its bright parts,
// is smeared by shifted, faded copies first across and then down, and is drawn back with the frame.
class CSceneGlow {
public:
    static constexpr UINT kSmallSize = 512;

    // A capture size of 0 captures at the size of the current render target.
    CSceneGlow(IDirect3DDevice9* device, bool additive, bool brightPass, UINT captureSize);
    CSceneGlow(const CSceneGlow&) = delete;
    CSceneGlow& operator=(const CSceneGlow&) = delete;
    ~CSceneGlow();

    // Steps of 0 or less become 1.
    void SetParams(int firstAlpha, int centreAlpha, int steps, int stepSize, int glowAlpha);
    void SetThreshold(const D3DXCOLOR& offset, const D3DXCOLOR& threshold);
    // The scene renders into the capture texture until EndCapture.
    HRESULT BeginCapture();
    // Makes the glow with the smear colour and composites it with the frame into the previous target.
    HRESULT EndCapture(float r, float g, float b, float a);
    IDirect3DTexture9* GetCaptureTexture();
    IDirect3DTexture9* GetGlowTexture();
    // Whether the device validates the selector's texture program; asked once per process.
    static bool IsSupported();

    bool IsValid() const { return m_valid; }
    CBrillianceSelector* GetSelector() const { return m_pSelector; }
    int GetFirstAlpha() const { return m_firstAlpha; }
    int GetCentreAlpha() const { return m_centreAlpha; }
    int GetSteps() const { return m_steps; }
    int GetGlowAlpha() const { return m_glowAlpha; }
    int GetStepSize() const { return m_stepSize; }

private:
    HRESULT Fail(unsigned line, HRESULT result);
    void SaveTargets();
    HRESULT BindTarget(CManagedTexture* texture, unsigned line);
    void Smear(IDirect3DTexture9* source, bool vertical, D3DCOLOR color);

    bool m_additive;
    bool m_brightPass;
    D3DSURFACE_DESC m_targetDesc{};
    TComRef<CManagedTexture> m_pCapture;
    TComRef<CManagedTexture> m_pSmallA;
    TComRef<CManagedTexture> m_pSmallB;
    CBrillianceSelector* m_pSelector = nullptr;
    TComRef<CManagedTexture> m_pHorizontal;
    TComRef<CManagedTexture> m_pVertical;
    // Held from BeginCapture until the frame is put back.
    TComRef<IDirect3DSurface9> m_pSavedTarget;
    TComRef<IDirect3DSurface9> m_pSavedDepth;
    IDirect3DDevice9* m_pDevice;
    D3DVIEWPORT9 m_savedViewport{};
    D3DVIEWPORT9 m_smallViewport{0, 0, kSmallSize, kSmallSize, 0.0f, 1.0f};
    int m_firstAlpha = 5;
    int m_centreAlpha = 50;
    int m_steps = 5;
    int m_glowAlpha = 100;
    int m_stepSize = 2;
    bool m_valid = true;
};
