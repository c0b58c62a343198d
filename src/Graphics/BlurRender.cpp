/*
 * Implements three fixed-function post effects that draw screen-space quads through the
 * device-state manager. CRandomBlur averages jittered copies of a source over several passes,
 * alternating between two work render targets, drawing several copies per quad when the device has
 * several texture stages, with offsets from a shared table of Gaussian samples.
 * CBrillianceSelector turns a source into a mask of its bright parts through an eight-stage
 * cascade and multiplies the source by it. CSceneGlow captures the frame, shrinks it, optionally
 * runs the selector, smears horizontally then vertically, and draws capture and glow back;
 * BeginCapture must precede EndCapture.
 */
#include "Graphics/BlurRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormats.h"
#include "Platform/Win32/ErrorNames.h"
#include "Graphics/DXUtilGraphics.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

// The name and lines under which the log reports the failing steps of the blur.
const char kSourceFile[] = "src/Graphics/BlurRender";
// These values only tag the entries that LogErrorAt writes; nothing else reads them.
constexpr unsigned kLineSaveTarget = 612;
constexpr unsigned kLineSaveDepth = 619;
constexpr unsigned kLineBindTarget = 778;
constexpr unsigned kLineWorkViewport = 794;
constexpr unsigned kLineRestoreTarget = 1058;
constexpr unsigned kLineRestoreViewport = 1064;
constexpr unsigned kLineFirstPass = 1097;
constexpr unsigned kLineLaterPass = 1106;

// Lines reported by the glow and the selector.
constexpr unsigned kLineCaptureTexture = 110;
constexpr unsigned kLineVerticalTexture = 118;
constexpr unsigned kLineHorizontalTexture = 126;
constexpr unsigned kLineSmallTextureA = 134;
constexpr unsigned kLineSmallTextureB = 142;
constexpr unsigned kLineBeginCapture = 209;
constexpr unsigned kLineShrink = 232;
constexpr unsigned kLineHorizontalPass = 256;
constexpr unsigned kLineVerticalPass = 283;
constexpr unsigned kLineRestoreFrame = 305;
constexpr unsigned kLineThresholdTexture = 362;

// IsSwitchedOff treats any spread smaller in magnitude than this as no blur.
constexpr float kSpreadOff = 0.0000001f;
// The spread SetBlurLevel gives below the threshold: ten times kSpreadOff, so the blur still runs,
// but the copies move by almost nothing beyond the half texel.
constexpr float kUnseenSpread = 0.000001f;

// Maps blur levels to pass, sample and spread settings; SetBlurLevelRange replaces it.
struct TLevelRange {
    int maxPasses = 5;
    int maxSamples = 4;
    float spreadStep = 0.0001f;
    int threshold = 5;
};
// Shared by every CRandomBlur; each construction resets it to the defaults, discarding a range set
// earlier.
TLevelRange g_LevelRange;

// Pairs of Gaussian samples, refilled by every construction, so all blur objects read the latest
// table.
std::vector<std::array<float, 2>> g_GaussianTable;

// Uniform in [a, b] from the program's generator.
float RandomBetween(float a, float b)
{
    return RandomRange(a, b);
}

// One half of the polar form of the Box-Muller transform: a radius and an angle from two uniform numbers.
float GaussianHalf()
{
    // The lower bound keeps log away from zero; u = 0.0001 gives r ≈ 4.29, the largest radius
    // possible.
    const float u = RandomBetween(0.0001f, 0.9999f);
    const float r = std::sqrt(-2.0f * std::log(u));
    const float theta = 6.2831855f * RandomBetween(0.0f, 1.0f);
    return r * std::cos(theta);
}

void FillGaussianTable()
{
    g_GaussianTable.clear();
    g_GaussianTable.reserve(CRandomBlur::kGaussianTableSize);
    for (int i = 0; i < CRandomBlur::kGaussianTableSize; ++i) {
        const float first = GaussianHalf();
        const float second = GaussianHalf();
        // Both values are independent draws, so storing them as (second, first) only decides which
        // one feeds u and which v.
        g_GaussianTable.push_back({second, first});
    }
}

DWORD ColorByte(float value)
{
    // Rounds to the nearest byte and clamps, e.g. 0.25 becomes lround(63.75) = 64 and 1.2 becomes
    // 255.
    return static_cast<DWORD>(std::clamp(std::lround(value * 255.0f), 0L, 255L));
}

CDeviceStateManager* States()
{
    return CDeviceStateManager::GetInstance();
}

// The copies a pass adds up are shifted by fractions of a texel, and the work textures may be smaller than
// the picture that shows them: each copy is read filtered, whatever filtering the frame left on the stage,
// so that the blur's reach is the same in texture coordinates at any size.
void SetSampler(CDeviceStateManager* states, DWORD stage)
{
    // Mirror addressing makes a copy shifted past an edge read the picture reflected back instead
    // of the opposite edge.
    states->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    states->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    states->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    states->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    states->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

// A managed texture held by the object that made it; its texture is null when it could not be created.
TComRef<CManagedTexture> MakeTexture(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
{
    return TComRef<CManagedTexture>::Share(new CManagedTexture(width, height, format, usage, pool));
}

}  // namespace

// One standard normal draw from the same generator the table uses.
float GaussianRandom()
{
    return GaussianHalf();
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, int,
                         int gainEnabled)
    : m_pDevice(device), m_pSource(source), m_gainEnabled(gainEnabled)
{
    // The unnamed parameter is ignored; height and width override the source's size only when both
    // are nonzero.
    Construct(source, height, width);
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, int, int gainEnabled)
    : m_pDevice(device), m_pSource(source), m_gainEnabled(gainEnabled)
{
    Construct(source, size, size);
}

CRandomBlur::~CRandomBlur()
{
    // Pairs with the new[] in Construct.
    delete[] m_pVertices;
}

void CRandomBlur::Construct(IDirect3DTexture9* source, int height, int width)
{
    CDeviceStateManager::GetInstance();
    if (!m_pDevice || !source) {
        m_valid = false;
        return;
    }
    // Nothing is drawn here; reading the bindings only tells whether the device answers.
    TComRef<IDirect3DSurface9> surface;
    // A failure here marks the object invalid but construction goes on, so textures and tables are
    // still made while Render returns null.
    if (FAILED(m_pDevice->GetRenderTarget(0, surface.Put()))) {
        LogErrorAt(kSourceFile, kLineSaveTarget);
        m_valid = false;
    }
    if (FAILED(m_pDevice->GetDepthStencilSurface(surface.Put()))) {
        LogErrorAt(kSourceFile, kLineSaveDepth);
        m_valid = false;
    }
    surface.Reset();
    if (FAILED(m_pDevice->GetViewport(&m_savedViewport)))
        m_valid = false;

    // Without explicit sizes the work textures match the source's top level in size; they always
    // take its format.
    D3DSURFACE_DESC desc{};
    source->GetLevelDesc(0, &desc);
    UINT w = desc.Width;
    UINT h = desc.Height;
    const auto reportSize = [&] {
        if (w == 0 || h == 0)
            LogPrintf(&g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", w, h);
    };
    reportSize();
    // Negative sizes count by magnitude, e.g. -512 and 256 give 512 high and 256 wide; a zero in
    // either keeps the source size.
    if (height != 0 && width != 0) {
        h = static_cast<UINT>(std::abs(height));
        w = static_cast<UINT>(std::abs(width));
        reportSize();
    }
    // The work targets used alternately by the passes; a creation failure leaves a null texture,
    // which RenderPass reports.
    for (TComRef<CManagedTexture>& texture : m_workTextures)
        texture = MakeTexture(w, h, desc.Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // The quad covers the whole work size until SetRectSize changes it; the viewport stays the
    // full work size.
    m_quadRect = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    m_workViewport = {0, 0, w, h, 0.0f, 1.0f};
    reportSize();

    FillGaussianTable();
    m_gain = 1.0f;
    // Resets the shared level mapping for every blur object, not only this one.
    g_LevelRange = TLevelRange{};

    D3DCAPS9 caps{};
    m_pDevice->GetDeviceCaps(&caps);
    m_textureUnits = static_cast<int>(caps.MaxSimultaneousTextures);
    // Each vertex is x, y, z, rhw plus a u, v pair per texture unit; e.g. 8 units give 20 floats,
    // 80 bytes per vertex.
    m_floatsPerVertex = 2 * static_cast<UINT>(m_textureUnits) + 4;
    m_vertexSize = 4 * m_floatsPerVertex;
    // Room for the six vertices of one two-triangle quad, zeroed so unused coordinate sets hold
    // zeros.
    m_pVertices = new float[6 * m_floatsPerVertex]();
}

void CRandomBlur::SetParams(int passes, int samples, float spread)
{
    // Negative counts clamp to zero, which switches the blur off; the cached result goes stale
    // only when a value actually changes.
    passes = std::max(passes, 0);
    samples = std::max(samples, 0);
    if (passes != m_passes || samples != m_samples || spread != m_spread)
        m_upToDate = false;
    m_passes = passes;
    m_samples = samples;
    m_spread = spread;
}

void CRandomBlur::SetBlurLevel(int level)
{
    // Only a changed level marks the result stale; the values below are rewritten on every call.
    if (level != m_blurLevel)
        m_upToDate = false;
    m_blurLevel = level;
    const TLevelRange& range = g_LevelRange;
    if (level <= 0) {
        m_passes = 0;
        m_samples = 0;
        m_spread = 0.0f;
    } else if (level < range.threshold) {
        // With the default range (5 passes, 4 samples, threshold 5), level 2 gives fraction 0.4, 2
        // passes and int(1.6) = 1 sample; level 1 gives 0 samples and so no blur.
        const float fraction = static_cast<float>(level) * (1.0f / static_cast<float>(range.threshold));
        m_passes = static_cast<int>(static_cast<float>(range.maxPasses) * fraction);
        m_samples = static_cast<int>(static_cast<float>(range.maxSamples) * fraction);
        m_spread = kUnseenSpread;
    } else {
        m_passes = range.maxPasses;
        m_samples = range.maxSamples;
        // From the threshold up only the spread grows, e.g. level 7 gives 2 * 0.0001 + 0.000001 =
        // 0.000201.
        m_spread = static_cast<float>(level - range.threshold) * range.spreadStep + kUnseenSpread;
    }
}

void CRandomBlur::SetBlurLevelRange(int maxPasses, int maxSamples, float spreadStep, int threshold)
{
    // Applies to every blur object, until the construction of any new blur puts the defaults back.
    g_LevelRange = {maxPasses, maxSamples, spreadStep, threshold};
}

void CRandomBlur::SetRectSize(int width, int height)
{
    // Only the far corner moves; left and top stay, and the work viewport is unchanged.
    m_quadRect.right = width;
    m_quadRect.bottom = height;
}

DWORD CRandomBlur::GetTextureFVF(int count)
{
    // Eight is the most texture coordinate sets a flexible vertex format can declare; 0 is
    // returned for any count outside 0..8.
    if (count < 0 || count > 8) {
        LogPrintf(&g_Log, "CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
        return 0;
    }
    return static_cast<DWORD>(count) << D3DFVF_TEXCOUNT_SHIFT;
}

HRESULT CRandomBlur::Fail(unsigned line, HRESULT result)
{
    // Every failure routed through here makes the object invalid, so later Render calls return
    // null at once.
    LogErrorAt(kSourceFile, line);
    m_valid = false;
    return result;
}

void CRandomBlur::ReleaseSaved()
{
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
}

void CRandomBlur::SaveTargets()
{
    // Drops references from an earlier save before taking new ones, so the saved surfaces are this
    // call's.
    ReleaseSaved();
    if (FAILED(m_pDevice->GetRenderTarget(0, m_pSavedTarget.Put())))
        m_valid = false;
    if (FAILED(m_pDevice->GetDepthStencilSurface(m_pSavedDepth.Put())))
        m_valid = false;
    if (FAILED(m_pDevice->GetViewport(&m_savedViewport)))
        m_valid = false;
}

HRESULT CRandomBlur::Restore()
{
    // Depth is restored only when the colour target was, and the saved references are released in
    // every case.
    HRESULT result = m_pDevice->SetRenderTarget(0, m_pSavedTarget.Get());
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_pSavedDepth.Get());
    ReleaseSaved();
    if (FAILED(result))
        return Fail(kLineRestoreTarget, result);
    result = m_pDevice->SetViewport(&m_savedViewport);
    if (FAILED(result))
        return Fail(kLineRestoreViewport, result);
    return result;
}

bool CRandomBlur::IsSwitchedOff() const
{
    // Zero samples, zero passes or a spread below kSpreadOff each mean Render hands back the
    // source untouched.
    return m_samples == 0 || m_passes == 0 || std::fabs(m_spread) < kSpreadOff;
}

IDirect3DTexture9* CRandomBlur::ResultTexture() const
{
    // Pass p writes work texture p % 2, so the last output sits at (m_passes - 1) % 2, e.g. 3
    // passes end in texture 0; callers reach this only with at least one pass.
    return m_workTextures[(m_passes - 1) % 2]->GetTexture();
}

IDirect3DTexture9* CRandomBlur::Render()
{
    if (!m_valid)
        return nullptr;
    // Saved even when nothing is drawn, so every path below ends in Restore or ReleaseSaved to
    // drop those references.
    SaveTargets();
    if (IsSwitchedOff()) {
        Restore();
        return m_pSource;
    }
    // The previous output is reused only when keeping is enabled, no setting changed since it was
    // made and the source is not marked changed.
    if (m_keepResult && m_upToDate && !m_sourceChanged) {
        ReleaseSaved();
        return ResultTexture();
    }
    m_sourceChanged = false;
    for (int pass = 0; pass < m_passes; ++pass) {
        // Pass 0 reads the source; later passes read what the previous one wrote, e.g. pass 1
        // reads texture 0 and writes 1, pass 2 reads 1 and writes 0.
        IDirect3DTexture9* source = pass == 0 ? m_pSource : m_workTextures[(pass + 1) % 2]->GetTexture();
        HRESULT result = source ? RenderPass(pass, source, m_workTextures[pass % 2].Get()) : E_FAIL;
        if (FAILED(result)) {
            LogErrorAt(kSourceFile, pass == 0 ? kLineFirstPass : kLineLaterPass);
            m_valid = false;
            // Targets are restored even on failure so the frame's own drawing can go on.
            Restore();
            return nullptr;
        }
    }
    if (FAILED(Restore()))
        return nullptr;
    // Set only after every pass and the restore succeeded, so a failed render is never reused.
    m_upToDate = true;
    return ResultTexture();
}

void CRandomBlur::SetDrawnRect(const RECT* rect)
{
    // Null clears the rectangle, so passes then clear and draw without a scissor.
    m_drawnRect = rect ? std::optional<RECT>(*rect) : std::nullopt;
}

void CRandomBlur::ComputeOffsets(int pass)
{
    // The table's samples, centred on their mean so that the blur does not drift, plus half a texel so that
    // every pixel reads the centre of its texel.
    const int count = m_samples;
    std::vector<std::array<float, 2>>& offsets = m_offsets;
    offsets.resize(static_cast<size_t>(count));
    float meanX = 0.0f;
    float meanY = 0.0f;
    for (int k = 0; k < count; ++k) {
        // Each pass reads its own window of the table, wrapping at the end; e.g. with 4 samples
        // pass 2 starts at entry 8.
        offsets[k] = g_GaussianTable[static_cast<size_t>((pass * count + k) % kGaussianTableSize)];
        meanX += offsets[k][0];
        meanY += offsets[k][1];
    }
    // Both callers run only when the blur is not switched off, so count is at least 1 here.
    meanX /= static_cast<float>(count);
    meanY /= static_cast<float>(count);
    // With a 256-wide work viewport, halfU is 0.5 / 256 ≈ 0.00195.
    const float halfU = 0.5f / static_cast<float>(m_workViewport.Width);
    const float halfV = 0.5f / static_cast<float>(m_workViewport.Height);
    for (auto& offset : offsets)
        offset = {(offset[0] - meanX) * m_spread + halfU, (offset[1] - meanY) * m_spread + halfV};
}

D3DXVECTOR2 CRandomBlur::GetReach()
{
    D3DXVECTOR2 reach(0, 0);
    if (IsSwitchedOff() || m_workViewport.Width == 0 || m_workViewport.Height == 0)
        return reach;
    // A texel of the coarser of the source and the work textures, for the filter's footprint.
    UINT width = m_workViewport.Width, height = m_workViewport.Height;
    D3DSURFACE_DESC desc{};
    if (m_pSource && SUCCEEDED(m_pSource->GetLevelDesc(0, &desc)) && desc.Width > 0 && desc.Height > 0) {
        width = std::min(width, desc.Width);
        height = std::min(height, desc.Height);
    }
    // Reach adds up over passes, since each pass blurs the previous one's output; each adds its
    // widest offset plus one texel, e.g. 1/256 for 256 texels.
    for (int pass = 0; pass < m_passes; ++pass) {
        ComputeOffsets(pass);
        float largestU = 0, largestV = 0;
        for (const auto& offset : m_offsets) {
            largestU = std::max(largestU, std::fabs(offset[0]));
            largestV = std::max(largestV, std::fabs(offset[1]));
        }
        reach.x += largestU + 1.0f / static_cast<float>(width);
        reach.y += largestV + 1.0f / static_cast<float>(height);
    }
    return reach;
}

HRESULT CRandomBlur::RenderPass(int pass, IDirect3DTexture9* source, CManagedTexture* target)
{
    IDirect3DTexture9* texture = target->GetTexture();
    // A work texture that could not be created reports the error from its creation.
    if (!texture)
        return Fail(kLineBindTarget, target->GetLastResult());
    TComRef<IDirect3DSurface9> surface;
    HRESULT result = texture->GetSurfaceLevel(0, surface.Put());
    if (SUCCEEDED(result))
        result = m_pDevice->SetRenderTarget(0, surface.Get());
    surface.Reset();
    // Depth is unbound while drawing into the work target; depth testing is switched off below in
    // any case.
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(result))
        return Fail(kLineBindTarget, result);

    // Without its viewport the pass would draw nothing and leave the target's old contents as the result.
    result = m_pDevice->SetViewport(&m_workViewport);
    if (FAILED(result)) {
        D3DSURFACE_DESC desc{};
        source->GetLevelDesc(0, &desc);
        LogPrintf(&g_Log, "ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_workViewport.Width),
                  static_cast<int>(m_workViewport.Height));
        LogPrintf(&g_Log, " Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width),
                  static_cast<int>(desc.Height));
        return Fail(kLineWorkViewport, result);
    }
    CDeviceStateManager* states = States();
    // Render states set through the manager from here on are undone at PopStates, so the frame's
    // states survive the pass.
    states->PushStates();
    if (m_drawnRect) {
        states->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        m_pDevice->SetScissorRect(&*m_drawnRect);
    }
    // An opaque black start lets the ONE/ONE blending below sum the weighted copies; e.g. 4 copies
    // at weight 0.25 average the source.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

    const int count = m_samples;
    ComputeOffsets(pass);
    const std::vector<std::array<float, 2>>& offsets = m_offsets;
    float weight = 1.0f / static_cast<float>(count);
    // When gain is enabled it scales the whole sum; m_gain is 1 after construction.
    if (m_gainEnabled)
        weight *= m_gain;
    // Samples go in groups as large as the device's texture units, with a single-texture quad for
    // a lone remainder or a one-unit device; e.g. 5 samples on 4 units draw one 4-copy quad, then
    // one single quad.
    for (int k = 0; k < count;) {
        const int left = count - k;
        if (left > 1 && m_textureUnits > 1) {
            const int n = std::min(m_textureUnits, left);
            DrawMultiTextureQuad(source, &offsets[k], n, weight);
            k += n;
        } else {
            DrawSingleTextureQuad(source, weight, offsets[k][0], offsets[k][1]);
            ++k;
        }
    }
    states->PopStates();
    return S_OK;
}

HRESULT CRandomBlur::DrawSingleTextureQuad(IDirect3DTexture9* source, float weight, float du, float dv)
{
    struct TVertex {
        float x, y, z, rhw, u, v;
    };
    const auto left = static_cast<float>(m_quadRect.left);
    const auto top = static_cast<float>(m_quadRect.top);
    const auto right = static_cast<float>(m_quadRect.right);
    const auto bottom = static_cast<float>(m_quadRect.bottom);
    const TVertex vertices[6] = {
        {left, top, 0, 1, du, dv}, {right, top, 0, 1, du + 1, dv},        {right, bottom, 0, 1, du + 1, dv + 1},
        {left, top, 0, 1, du, dv}, {right, bottom, 0, 1, du + 1, dv + 1}, {left, bottom, 0, 1, du, dv + 1}};
    // The weight becomes a grey texture factor, e.g. 0.25 gives 64.
    const DWORD level = ColorByte(weight);
    CDeviceStateManager* states = States();
    states->PushStates();
    SetSampler(states, 0);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, source);
    states->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, level, level, level));
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // At weight 1 the factor would be 255 and modulating would change nothing, so the texture is
    // selected directly.
    states->SetTextureStageState(0, D3DTSS_COLOROP,
                                 std::fabs(1.0f - weight) < 0.00001f ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetRenderState(D3DRS_FOGENABLE, 0);
    states->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    states->SetRenderState(D3DRS_ZENABLE, 0);
    states->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT result = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TVertex));
    // Leaves stage 0 without the source once the quad is drawn.
    m_pDevice->SetTexture(0, nullptr);
    states->PopStates();
    return result;
}

HRESULT CRandomBlur::DrawMultiTextureQuad(IDirect3DTexture9* source, const std::array<float, 2>* offsets, int count,
                                          float weight)
{
    // Fewer than two copies belong to DrawSingleTextureQuad, and more than the units cannot fit in
    // one quad.
    if (count < 2 || count > m_textureUnits)
        return E_FAIL;
    const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const float width = static_cast<float>(m_quadRect.right - m_quadRect.left);
    const float height = static_cast<float>(m_quadRect.bottom - m_quadRect.top);
    for (int i = 0; i < 6; ++i) {
        float* vertex = m_pVertices + static_cast<size_t>(i) * m_floatsPerVertex;
        vertex[0] = static_cast<float>(m_quadRect.left) + corners[i][0] * width;
        vertex[1] = static_cast<float>(m_quadRect.top) + corners[i][1] * height;
        vertex[2] = 0.0f;
        vertex[3] = 1.0f;
        for (int j = 0; j < count; ++j) {
            // Copy j reads the whole texture shifted by its own offset, through coordinate set j.
            vertex[4 + 2 * j] = offsets[j][0] + corners[i][0];
            vertex[5 + 2 * j] = offsets[j][1] + corners[i][1];
        }
    }
    const DWORD level = ColorByte(weight);
    CDeviceStateManager* states = States();
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, 0);
    states->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    states->SetRenderState(D3DRS_ZENABLE, 0);
    states->SetRenderState(D3DRS_DEPTHBIAS, 0);
    // Alpha carries the weight too, since the later stages take it from the current alpha to scale
    // what they add.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(level, level, level, level));
    // Stage 0 starts the sum with w times its copy; every further stage adds w times its own.
    for (int stage = 0; stage < count; ++stage) {
        const auto s = static_cast<DWORD>(stage);
        if (stage == 0) {
            states->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            states->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            states->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
        } else {
            states->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_CURRENT);
            states->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TEXTURE);
            states->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
        }
        states->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        states->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        SetSampler(states, s);
        states->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        m_pDevice->SetTexture(s, source);
    }
    // Disabling the stage after the last used one ends the cascade; with 8 copies no such stage
    // exists among the eight.
    if (count < 8) {
        states->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The format declares coordinate sets for every texture unit, matching m_vertexSize, even when
    // fewer copies are drawn; the surplus sets are not sampled.
    m_pDevice->SetFVF(D3DFVF_XYZRHW | GetTextureFVF(m_textureUnits));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT result = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_pVertices, m_vertexSize);
    states->PopStates();
    return result;
}

// --- CBrillianceSelector ---

namespace {

D3DCOLOR ToColor(float r, float g, float b, float a)
{
    // Components are clamped to 0..1 before rounding, and packed as alpha, red, green, blue.
    const auto byte = [](float value) { return ColorByte(std::clamp(value, 0.0f, 1.0f)); };
    return D3DCOLOR_ARGB(byte(a), byte(r), byte(g), byte(b));
}

void SetColorStage(DWORD stage, DWORD op, DWORD arg1, DWORD arg2)
{
    CDeviceStateManager* states = States();
    states->SetTextureStageState(stage, D3DTSS_COLOROP, op);
    states->SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
    states->SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
    // Alpha always takes its first argument; callers set that argument per stage.
    states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

}  // namespace

CBrillianceSelector::CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DTexture9* target)
    : m_pDevice(device), m_pSource(source), m_pTarget(target)
{
    CDeviceStateManager::GetInstance();
    TComRef<IDirect3DSurface9> surface;
    D3DSURFACE_DESC desc{};
    // The threshold texture takes the back buffer's format; on failure desc stays zeroed and the
    // object is invalid.
    if (FAILED(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface.Put())))
        m_valid = false;
    else
        surface->GetDesc(&desc);
    if (FAILED(m_pDevice->GetDepthStencilSurface(surface.Put())))
        m_valid = false;
    surface.Reset();
    // Managed, so the threshold survives a device reset.
    m_pThreshold = MakeTexture(1, 1, desc.Format, 0, D3DPOOL_MANAGED);
    if (!m_pThreshold->GetTexture()) {
        LogErrorAt(kSourceFile, kLineThresholdTexture);
        m_valid = false;
    }
}

void CBrillianceSelector::SetColors(const D3DXCOLOR& offset, float x, float y, float z)
{
    m_offsetColor = offset;
    IDirect3DTexture9* texture = m_pThreshold->GetTexture();
    if (!texture)
        return;
    // A one-texel threshold: each component less 0.5, never below 0, e.g. 0.5 gives 0 and 0.8
    // gives 0.3.
    const ColumnArray texel(1,
                            std::vector<D3DXVECTOR3>(1, D3DXVECTOR3(std::max(x - 0.5f, 0.0f), std::max(y - 0.5f, 0.0f),
                                                                    std::max(z - 0.5f, 0.0f))));
    FillTextureFromArray(texture, texel);
}

HRESULT CBrillianceSelector::SetTargetFailed(HRESULT result)
{
    LogPrintf(&g_Log, "Failed to set render target in %s: %s\n", "CBrillianceSelector::Render",
              DXGetErrorStringA(result));
    m_valid = false;
    return result;
}

HRESULT CBrillianceSelector::Render()
{
    if (!m_valid || !m_pTarget)
        return E_FAIL;
    // Targets are saved without checking and restored at the end whether or not drawing worked.
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
    m_pDevice->GetRenderTarget(0, m_pSavedTarget.Put());
    m_pDevice->GetDepthStencilSurface(m_pSavedDepth.Put());

    TComRef<IDirect3DSurface9> surface;
    HRESULT result = m_pTarget->GetSurfaceLevel(0, surface.Put());
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(result)) {
        surface->GetDesc(&desc);
        result = m_pDevice->SetRenderTarget(0, surface.Get());
    }
    surface.Reset();
    if (FAILED(result))
        return SetTargetFailed(result);
    result = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(result))
        return SetTargetFailed(result);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // The quad covers the whole target as its top-level description reports it.
    DrawSelection({0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)});

    result = m_pDevice->SetRenderTarget(0, m_pSavedTarget.Get());
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_pSavedDepth.Get());
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
    return FAILED(result) ? SetTargetFailed(result) : result;
}

HRESULT CBrillianceSelector::DrawSelection(const RECT& rect)
{
    struct TVertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
        float u, v;
    };
    const D3DCOLOR offset = ToColor(m_offsetColor.r, m_offsetColor.g, m_offsetColor.b, m_offsetColor.a);
    const auto left = static_cast<float>(rect.left);
    const auto top = static_cast<float>(rect.top);
    const auto right = static_cast<float>(rect.right);
    const auto bottom = static_cast<float>(rect.bottom);
    const TVertex vertices[6] = {{left, top, 0, 1, offset, 0, 0},     {right, top, 0, 1, offset, 1, 0},
                                 {right, bottom, 0, 1, offset, 1, 1}, {left, top, 0, 1, offset, 0, 0},
                                 {right, bottom, 0, 1, offset, 1, 1}, {left, bottom, 0, 1, offset, 0, 1}};
    CDeviceStateManager* states = States();
    states->PushStates();
    SetupStates(m_pSource, m_pThreshold->GetTexture());
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const HRESULT result = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TVertex));
    // Unbinds the stages that SetupStates gave textures; the others get none.
    for (DWORD stage : {0u, 1u, 7u})
        m_pDevice->SetTexture(stage, nullptr);
    states->PopStates();
    return result;
}

void CBrillianceSelector::SetupStates(IDirect3DTexture9* source, IDirect3DTexture9* threshold)
{
    CDeviceStateManager* states = States();
    IDirect3DDevice9* device = states->GetDevice();
    // Every stage starts disabled so only the stages enabled below run, whatever the frame left.
    for (DWORD stage = 0; stage < 8; ++stage) {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        states->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        states->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // All textured stages read the quad's single coordinate set.
    for (DWORD stage : {0u, 1u, 2u, 7u})
        states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    if (device) {
        device->SetTexture(0, source);
        device->SetTexture(7, source);
        device->SetTexture(1, threshold);
    }
    // The white factor is the second argument of stages 2 to 6 and the alpha source of every stage
    // from 1 on.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // The source plus the offset colour, less the threshold.
    SetColorStage(0, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetColorStage(1, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE);
    states->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    // Brightness against the midpoint, then made steep by four quadruplings.
    SetColorStage(2, D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_TFACTOR);
    states->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    // Stage results saturate, so after this 256-fold gain even a slightly positive brightness
    // gives a full mask.
    for (DWORD stage = 3; stage <= 6; ++stage) {
        SetColorStage(stage, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR);
        states->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    }
    // The mask applied to the source.
    SetColorStage(7, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    states->SetTextureStageState(7, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetRenderState(D3DRS_FOGENABLE, 0);
    states->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // The masked source replaces the cleared target rather than blending with it.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (device) {
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
}

// --- CSceneGlow ---

namespace {

// The first render-target format among the usual ones that the display supports; the fallback otherwise.
D3DFORMAT ChooseGlowFormat(IDirect3DDevice9* device, D3DFORMAT fallback)
{
    TComRef<IDirect3D9> direct3D;
    D3DDISPLAYMODE mode{};
    // Without the Direct3D object the fallback, the frame's own format, is used.
    if (FAILED(device->GetDirect3D(direct3D.Put())))
        return fallback;
    D3DFORMAT chosen = fallback;
    if (SUCCEEDED(device->GetDisplayMode(0, &mode))) {
        // Order is preference: 32-bit formats first, then 16-bit ones.
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}) {
            if (SUCCEEDED(direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format,
                                                      D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format))) {
                chosen = format;
                break;
            }
        }
    }
    return chosen;
}

}  // namespace

CSceneGlow::CSceneGlow(IDirect3DDevice9* device, bool additive, bool brightPass, UINT captureSize)
    : m_additive(additive), m_brightPass(brightPass), m_pDevice(device)
{
    CDeviceStateManager::GetInstance();
    if (!m_pDevice) {
        m_valid = false;
        return;
    }
    // Saves only to learn the current target's size and format; the saved references are dropped
    // at once.
    SaveTargets();
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
    const D3DFORMAT format = m_targetDesc.Format;
    const D3DFORMAT glowFormat = ChooseGlowFormat(m_pDevice, format);
    // A zero captureSize captures at the frame's size.
    const UINT captureWidth = captureSize ? captureSize : m_targetDesc.Width;
    const UINT captureHeight = captureSize ? captureSize : m_targetDesc.Height;
    struct TPlanned {
        TComRef<CManagedTexture>* texture;
        UINT width, height;
        D3DFORMAT format;
        unsigned line;
    };
    const TPlanned planned[] = {
        {&m_pCapture, captureWidth, captureHeight, format, kLineCaptureTexture},
        {&m_pVertical, kSmallSize, kSmallSize, glowFormat, kLineVerticalTexture},
        {&m_pHorizontal, kSmallSize, kSmallSize, glowFormat, kLineHorizontalTexture},
        {&m_pSmallA, kSmallSize, kSmallSize, format, kLineSmallTextureA},
        {&m_pSmallB, kSmallSize, kSmallSize, format, kLineSmallTextureB},
    };
    // Creation stops at the first failure, leaving later textures unmade and the object invalid;
    // the selector is then not created either.
    for (const TPlanned& plan : planned) {
        *plan.texture = MakeTexture(plan.width, plan.height, plan.format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        if (!(*plan.texture)->GetTexture()) {
            Fail(plan.line, (*plan.texture)->GetLastResult());
            return;
        }
    }
    if (m_brightPass) {
        // The selector reads the shrunk capture and writes the second small texture.
        m_pSelector = new CBrillianceSelector(m_pDevice, m_pSmallA->GetTexture(), m_pSmallB->GetTexture());
        // Black offset and thresholds of 0.5 give a zero threshold texel, so the initial mask
        // depends on brightness alone.
        m_pSelector->SetColors(D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), 0.5f, 0.5f, 0.5f);
    }
}

CSceneGlow::~CSceneGlow()
{
    delete m_pSelector;
}

HRESULT CSceneGlow::Fail(unsigned line, HRESULT result)
{
    LogErrorAt(kSourceFile, line);
    m_valid = false;
    // When the reported result is not a failure code, E_FAIL is returned instead, so callers
    // always see a failure.
    return FAILED(result) ? result : E_FAIL;
}

void CSceneGlow::SetParams(int firstAlpha, int centreAlpha, int steps, int stepSize, int glowAlpha)
{
    if (!m_valid)
        return;
    m_firstAlpha = firstAlpha;
    m_centreAlpha = centreAlpha;
    // At least one step, since Smear divides the alpha range by it.
    m_steps = std::max(steps, 1);
    m_stepSize = stepSize;
    m_glowAlpha = glowAlpha;
}

void CSceneGlow::SetThreshold(const D3DXCOLOR& offset, const D3DXCOLOR& threshold)
{
    if (m_valid && m_pSelector)
        m_pSelector->SetColors(offset, threshold.r, threshold.g, threshold.b);
}

void CSceneGlow::SaveTargets()
{
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
    // Also refreshes m_targetDesc, which EndCapture uses for its full-frame quads.
    if (FAILED(m_pDevice->GetViewport(&m_savedViewport)))
        m_valid = false;
    if (FAILED(m_pDevice->GetRenderTarget(0, m_pSavedTarget.Put())))
        m_valid = false;
    else
        m_pSavedTarget->GetDesc(&m_targetDesc);
    if (FAILED(m_pDevice->GetDepthStencilSurface(m_pSavedDepth.Put())))
        m_valid = false;
}

IDirect3DTexture9* CSceneGlow::GetCaptureTexture()
{
    return m_pCapture ? m_pCapture->GetTexture() : nullptr;
}

IDirect3DTexture9* CSceneGlow::GetGlowTexture()
{
    return m_pVertical ? m_pVertical->GetTexture() : nullptr;
}

HRESULT CSceneGlow::BeginCapture()
{
    if (!m_valid)
        return E_FAIL;
    SaveTargets();
    // SaveTargets can invalidate the object, so validity is checked again.
    if (!m_valid)
        return E_FAIL;
    IDirect3DTexture9* capture = GetCaptureTexture();
    TComRef<IDirect3DSurface9> surface;
    HRESULT result = capture ? capture->GetSurfaceLevel(0, surface.Put()) : m_pCapture->GetLastResult();
    if (SUCCEEDED(result))
        result = m_pDevice->SetRenderTarget(0, surface.Get());
    surface.Reset();
    // Only the colour target changes; the frame's depth surface stays bound while the scene is
    // drawn into the capture.
    return FAILED(result) ? Fail(kLineBeginCapture, result) : result;
}

HRESULT CSceneGlow::BindTarget(CManagedTexture* texture, unsigned line)
{
    IDirect3DTexture9* target = texture->GetTexture();
    TComRef<IDirect3DSurface9> surface;
    HRESULT result = target ? target->GetSurfaceLevel(0, surface.Put()) : texture->GetLastResult();
    if (SUCCEEDED(result))
        result = m_pDevice->SetRenderTarget(0, surface.Get());
    surface.Reset();
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(result))
        return Fail(line, result);
    // Each newly bound target starts as transparent black, so every smear adds onto nothing.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    return result;
}

// Shifted copies on both sides, fading from the centre alpha to the first alpha at the outermost step,
// then the unshifted copy with the centre alpha; everything adds up in the target.
void CSceneGlow::Smear(IDirect3DTexture9* source, bool vertical, D3DCOLOR color)
{
    // E.g. first 32, centre 128 and 4 steps give 24 per step: the outermost copies (v = 4) get 32,
    // the innermost (v = 1) 104, the centre 128.
    const float alphaStep = static_cast<float>(m_centreAlpha - m_firstAlpha) / static_cast<float>(m_steps);
    const LONG edge = kSmallSize - 1;
    for (int v = m_steps; v >= 1; --v) {
        const auto alpha =
            static_cast<BYTE>(static_cast<int>(static_cast<float>(m_steps - v) * alphaStep) + m_firstAlpha);
        // Copies step out by whole multiples of m_stepSize pixels, one on each side per step.
        const LONG move = v * m_stepSize;
        for (LONG shift : {move, -move}) {
            const RECT rect = vertical ? RECT{0, shift, edge, edge + shift} : RECT{shift, 0, edge + shift, edge};
            DXUtil::DrawTexturedRect(m_pDevice, &rect, source, alpha, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, color);
        }
    }
    const RECT centre{0, 0, edge, edge};
    DXUtil::DrawTexturedRect(m_pDevice, &centre, source, static_cast<BYTE>(m_centreAlpha), D3DBLEND_SRCALPHA,
                             D3DBLEND_ONE, true, color);
}

HRESULT CSceneGlow::EndCapture(float r, float g, float b, float a)
{
    if (!m_valid)
        return E_FAIL;
    const D3DCOLOR color = ToColor(r, g, b, a);
    constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
    const LONG edge = kSmallSize - 1;
    const RECT small{0, 0, edge, edge};

    // Needs a BeginCapture earlier in the frame, which saved the target restored below.
    HRESULT result = BindTarget(m_pSmallA.Get(), kLineShrink);
    if (FAILED(result))
        return result;
    // The whole capture is drawn into the small quad at full alpha with ordinary alpha blending.
    m_pDevice->SetViewport(&m_smallViewport);
    DXUtil::DrawTexturedRect(m_pDevice, &small, GetCaptureTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                             false, kWhite);
    if (m_brightPass && m_pSelector) {
        m_pSelector->SetSource(m_pSmallA->GetTexture());
        m_pSelector->SetTarget(m_pSmallB->GetTexture());
        m_pSelector->Render();
    }

    if (FAILED(result = BindTarget(m_pHorizontal.Get(), kLineHorizontalPass)))
        return result;
    // The horizontal smear reads the bright-pass output when there is one, else the plain shrink.
    Smear((m_brightPass ? m_pSmallB : m_pSmallA)->GetTexture(), false, color);
    if (FAILED(result = BindTarget(m_pVertical.Get(), kLineVerticalPass)))
        return result;
    // Smearing the horizontal result vertically gives the glow that GetGlowTexture returns.
    Smear(m_pHorizontal->GetTexture(), true, color);

    result = m_pDevice->SetRenderTarget(0, m_pSavedTarget.Get());
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_pSavedDepth.Get());
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
    if (FAILED(result))
        return Fail(kLineRestoreFrame, result);
    m_pDevice->SetViewport(&m_savedViewport);

    const RECT whole{0, 0, static_cast<LONG>(m_targetDesc.Width), static_cast<LONG>(m_targetDesc.Height)};
    // Additive mode adds both images onto the target; otherwise they blend over it by their alpha.
    const D3DBLEND destination = m_additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
    // The scene went into the capture instead of the frame, so it is put back first, then the glow
    // goes on top.
    DXUtil::DrawTexturedRect(m_pDevice, &whole, GetCaptureTexture(), 255, D3DBLEND_SRCALPHA, destination, m_additive,
                             kWhite);
    DXUtil::DrawTexturedRect(m_pDevice, &whole, GetGlowTexture(), static_cast<BYTE>(m_glowAlpha), D3DBLEND_SRCALPHA,
                             destination, true, kWhite);
    return S_OK;
}

bool CSceneGlow::IsSupported()
{
    // Cached for the process: the first check made with a device decides every later answer.
    static int s_supported = -1;
    if (s_supported < 0) {
        CDeviceStateManager* states = States();
        IDirect3DDevice9* device = states->GetDevice();
        // Without a device nothing is cached, so a later call checks again.
        if (!device)
            return false;
        states->PushStates();
        // Only the selector's eight-stage setup is validated, without textures, between a push and
        // a pop that undo it.
        CBrillianceSelector::SetupStates(nullptr, nullptr);
        DWORD passes = 0;
        s_supported = SUCCEEDED(device->ValidateDevice(&passes)) ? 1 : 0;
        states->PopStates();
    }
    return s_supported == 1;
}
