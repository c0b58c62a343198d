// Fitting texture parameters to a device: the closest supported format, sizes that respect its
// power-of-two, square, block and maximum-size rules, and a mip level count the sizes allow.
#include <algorithm>
#include <climits>

#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/D3DX/TextureInternal.h"
#include "Platform/D3DX/TexturePixels.h"

namespace Platform {

namespace {

// Side used when both width and height are left as default.
constexpr UINT kDefaultSide = 256;

// The formats a requested one may be replaced by, the most common first so that they win a tie.
constexpr D3DFORMAT kCandidateFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,      D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,      D3DFMT_X4R4G4B4,      D3DFMT_R3G3B2,
    D3DFMT_A8R3G3B2, D3DFMT_A2R10G10B10,   D3DFMT_A2B10G10R10,   D3DFMT_A8B8G8R8,
    D3DFMT_X8B8G8R8, D3DFMT_G16R16,        D3DFMT_A16B16G16R16,  D3DFMT_A8,
    D3DFMT_L8,       D3DFMT_A8L8,          D3DFMT_A4L4,          D3DFMT_L16,
    D3DFMT_R16F,     D3DFMT_G16R16F,       D3DFMT_A16B16G16R16F, D3DFMT_R32F,
    D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F, D3DFMT_R8G8B8,        D3DFMT_DXT1,
    D3DFMT_DXT3,     D3DFMT_DXT5,
};

// How far a candidate is from the request: losing a channel (colour kept as luminance counts as lost) is
// worst, then taking up a compressed or 24-bit format in place of another, then switching between float
// and integer, then every bit lost (weighed heavily) or gained, and a channel added.
int FormatDistance(const SFormatTraits& want, const SFormatTraits& have)
{
    int distance = 0;
    // Luminance counts for all three colours, so a luminance format is compared with RGB formats
    // channel by channel.
    const int wantColor[3] = {std::max(want.red, want.luminance), std::max(want.green, want.luminance),
                              std::max(want.blue, want.luminance)};
    const int haveColor[3] = {std::max(have.red, have.luminance), std::max(have.green, have.luminance),
                              std::max(have.blue, have.luminance)};
    const int wantBits[4] = {wantColor[0], wantColor[1], wantColor[2], want.alpha};
    const int haveBits[4] = {haveColor[0], haveColor[1], haveColor[2], have.alpha};
    for (int c = 0; c < 4; ++c) {
        if (wantBits[c] > 0 && haveBits[c] == 0)
            distance += 100000;
        else if (wantBits[c] == 0 && haveBits[c] > 0)
            distance += 10;
        // Missing bits cost 8 each and surplus bits 1 each. Wanting X8R8G8B8 costs 24 + 16 + 24 =
        // 64 from R5G6B5, but only 10 for the added alpha plus 8 surplus bits, so 18, from
        // A8R8G8B8.
        distance += wantBits[c] > haveBits[c] ? 8 * (wantBits[c] - haveBits[c]) : haveBits[c] - wantBits[c];
    }
    // Turning colour into luminance costs as much as losing a channel.
    if (have.luminance && !want.luminance)
        distance += 100000;
    if (have.compressed)
        distance += 10000;
    if (have.threeBytes && !want.threeBytes)
        distance += 10000;
    if (have.floating != want.floating)
        distance += 1000;
    if (want.luminance && !have.luminance)
        distance += 5;
    return distance;
}

// The device's format checks, made against the adapter and display format it was created with.
class CFormatSupport {
public:
    // If GetDirect3D or GetCreationParameters fails, m_d3d stays null and Supports rejects every
    // format. If GetDisplayMode fails, X8R8G8B8 is used as the adapter format.
    explicit CFormatSupport(IDirect3DDevice9* device)
    {
        D3DDEVICE_CREATION_PARAMETERS params{};
        D3DDISPLAYMODE mode{};
        if (FAILED(device->GetDirect3D(&m_d3d)) || FAILED(device->GetCreationParameters(&params))) {
            m_d3d = nullptr;
            return;
        }
        m_adapter = params.AdapterOrdinal;
        m_deviceType = params.DeviceType;
        m_adapterFormat = SUCCEEDED(device->GetDisplayMode(0, &mode)) ? mode.Format : D3DFMT_X8R8G8B8;
    }
    // Copying is disabled because the object holds one reference to m_d3d.
    CFormatSupport(const CFormatSupport&) = delete;
    CFormatSupport& operator=(const CFormatSupport&) = delete;
    // Releases the reference that GetDirect3D added.
    ~CFormatSupport()
    {
        if (m_d3d)
            m_d3d->Release();
    }

    // Only the render-target, depth-stencil, dynamic and autogen-mipmap bits of usage reach
    // CheckDeviceFormat; the other bits are masked off.
    bool Supports(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) const
    {
        constexpr DWORD kCheckedUsage =
            D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
        return m_d3d && SUCCEEDED(m_d3d->CheckDeviceFormat(m_adapter, m_deviceType, m_adapterFormat,
                                                           usage & kCheckedUsage, type, format));
    }

private:
    IDirect3D9* m_d3d = nullptr;
    UINT m_adapter = 0;
    D3DDEVTYPE m_deviceType = D3DDEVTYPE_HAL;
    D3DFORMAT m_adapterFormat = D3DFMT_X8R8G8B8;
};

// Keeps *format if the device supports it. Otherwise it picks the supported candidate of least
// FormatDistance, and the strict comparison keeps the earlier candidate on ties. It fails with
// D3DERR_NOTAVAILABLE, leaving *format as it was, if the request is not in the pixel table or no
// candidate is supported.
HRESULT ChooseFormat(IDirect3DDevice9* device, D3DRESOURCETYPE type, DWORD usage, D3DFORMAT* format)
{
    const CFormatSupport support(device);
    if (support.Supports(*format, usage, type))
        return D3D_OK;
    SFormatTraits want;
    if (!GetFormatTraits(*format, &want))
        return D3DERR_NOTAVAILABLE;
    int best = INT_MAX;
    for (D3DFORMAT candidate : kCandidateFormats) {
        SFormatTraits have;
        GetFormatTraits(candidate, &have);
        const int distance = FormatDistance(want, have);
        // Distance is tested first, so CheckDeviceFormat runs only for candidates that would
        // improve on the best so far.
        if (distance < best && support.Supports(candidate, usage, type)) {
            best = distance;
            *format = candidate;
        }
    }
    return best == INT_MAX ? D3DERR_NOTAVAILABLE : D3D_OK;
}

// Smallest power of two not below value, capped at 2^31; 0 and 1 give 1 and 300 gives 512.
UINT NextPowerOfTwo(UINT value)
{
    UINT power = 1;
    while (power < value && power < (1u << 31))
        power <<= 1;
    return power;
}

// Largest power of two not above value, for example 300 gives 256; comparing with value / 2 keeps
// power from overflowing. 0 gives 1.
UINT PowerOfTwoAtMost(UINT value)
{
    UINT power = 1;
    while (power <= value / 2)
        power <<= 1;
    return power;
}

// D3DX_DEFAULT for both sides gives 256; for one side, the other side's value; 0 gives 1.
void ResolveDefaultSizes(UINT* width, UINT* height)
{
    auto isDefault = [](UINT side) { return side == D3DX_DEFAULT || side == D3DX_DEFAULT_NONPOW2; };
    if (isDefault(*width) && isDefault(*height))
        *width = *height = kDefaultSide;
    else if (isDefault(*width))
        *width = *height;
    else if (isDefault(*height))
        *height = *width;
    *width = std::max(*width, 1u);
    *height = std::max(*height, 1u);
}

// Rounds up to a multiple of 4 for DXT blocks, so 10 gives 12; within 3 of UINT_MAX it rounds down
// instead so the sum cannot wrap.
UINT RoundUpToBlock(UINT side)
{
    return side <= UINT_MAX - 3 ? (side + 3) / 4 * 4 : side / 4 * 4;
}

void FitSizes(const D3DCAPS9& caps, bool cube, bool compressed, UINT requestedLevels, UINT* width, UINT* height)
{
    const DWORD texCaps = caps.TextureCaps;
    // Devices with conditional non-power-of-two support take any size only for single-level 2D
    // textures, so only then is power-of-two rounding skipped.
    const bool conditional = (texCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && requestedLevels == 1;
    // A device that wants powers of two for 2D textures is taken to want them for cube textures too.
    const bool pow2 = cube ? (texCaps & (D3DPTEXTURECAPS_CUBEMAP_POW2 | D3DPTEXTURECAPS_POW2)) != 0
                           : (texCaps & D3DPTEXTURECAPS_POW2) && !conditional;
    if (pow2) {
        *width = NextPowerOfTwo(*width);
        *height = NextPowerOfTwo(*height);
    }
    // Cube faces and square-only devices use the larger side for both sides.
    if (cube || (texCaps & D3DPTEXTURECAPS_SQUAREONLY))
        *width = *height = std::max(*width, *height);
    if (compressed) {
        *width = RoundUpToBlock(*width);
        *height = RoundUpToBlock(*height);
    }
    // A zero maximum in caps is treated as no limit.
    UINT maxWidth = caps.MaxTextureWidth ? caps.MaxTextureWidth : UINT_MAX;
    UINT maxHeight = caps.MaxTextureHeight ? caps.MaxTextureHeight : UINT_MAX;
    // Cube faces are square, so the width limit applies to both sides.
    if (cube)
        maxHeight = maxWidth;
    // Lowering the limit to a power of two keeps clamped sizes powers of two; a maximum of 3000
    // becomes 2048.
    if (pow2) {
        maxWidth = PowerOfTwoAtMost(maxWidth);
        maxHeight = PowerOfTwoAtMost(maxHeight);
    }
    *width = std::min(*width, maxWidth);
    *height = std::min(*height, maxHeight);
    const UINT ratio = caps.MaxTextureAspectRatio;
    if (ratio && !cube) {
        // smaller refers to the shorter side (height on a tie). It is raised to larger / ratio
        // rounded up, so 1024 x 16 with ratio 8 makes the height 128.
        UINT& smaller = *width < *height ? *width : *height;
        const UINT larger = std::max(*width, *height);
        if (larger / smaller > ratio)
            smaller = pow2 ? NextPowerOfTwo((larger + ratio - 1) / ratio) : (larger + ratio - 1) / ratio;
    }
}

}  // namespace

// Counts levels while halving the larger side down to 1, so 256 x 64 gives 9.
UINT FullMipChainLength(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    return levels;
}

// Order matters: the format is chosen first because block compression affects the sizes, and the
// level count comes from the fitted sizes.
HRESULT FitTextureParameters(IDirect3DDevice9* device, bool cube, UINT* width, UINT* height, UINT* levels, DWORD usage,
                             D3DFORMAT* format)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    HRESULT hr = device->GetDeviceCaps(&caps);
    if (FAILED(hr))
        return hr;
    // D3DFMT_UNKNOWN is treated as a request for A8R8G8B8.
    if (*format == D3DFMT_UNKNOWN)
        *format = D3DFMT_A8R8G8B8;
    hr = ChooseFormat(device, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, usage, format);
    if (FAILED(hr))
        return hr;
    ResolveDefaultSizes(width, height);
    FitSizes(caps, cube, IsBlockCompressed(*format), *levels, width, height);
    const UINT full = FullMipChainLength(*width, *height);
    *levels = (*levels == 0 || *levels == D3DX_DEFAULT) ? full : std::min(*levels, full);
    // Without mipmap support for this texture type only one level is allowed.
    if (!(caps.TextureCaps & (cube ? D3DPTEXTURECAPS_MIPCUBEMAP : D3DPTEXTURECAPS_MIPMAP)))
        *levels = 1;
    return D3D_OK;
}

}  // namespace Platform

using Platform::FitTextureParameters;

// A null pointer is treated as the default and is not written back; outputs are written only on
// success.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                     DWORD Usage, D3DFORMAT* pFormat, D3DPOOL /*Pool*/)
{
    UINT width = pWidth ? *pWidth : D3DX_DEFAULT;
    UINT height = pHeight ? *pHeight : D3DX_DEFAULT;
    UINT levels = pNumMipLevels ? *pNumMipLevels : D3DX_DEFAULT;
    D3DFORMAT format = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    const HRESULT hr = FitTextureParameters(pDevice, false, &width, &height, &levels, Usage, &format);
    if (FAILED(hr))
        return hr;
    if (pWidth)
        *pWidth = width;
    if (pHeight)
        *pHeight = height;
    if (pNumMipLevels)
        *pNumMipLevels = levels;
    if (pFormat)
        *pFormat = format;
    return D3D_OK;
}

// The cube size is fitted as both sides of a square; height only receives the second fitted side.
HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* pDevice, UINT* pSize, UINT* pNumMipLevels, DWORD Usage,
                                         D3DFORMAT* pFormat, D3DPOOL /*Pool*/)
{
    UINT size = pSize ? *pSize : D3DX_DEFAULT;
    UINT height = size;
    UINT levels = pNumMipLevels ? *pNumMipLevels : D3DX_DEFAULT;
    D3DFORMAT format = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    const HRESULT hr = FitTextureParameters(pDevice, true, &size, &height, &levels, Usage, &format);
    if (FAILED(hr))
        return hr;
    if (pSize)
        *pSize = size;
    if (pNumMipLevels)
        *pNumMipLevels = levels;
    if (pFormat)
        *pFormat = format;
    return D3D_OK;
}

// Parameters are fitted in place, so the created texture may differ from the request in size,
// levels and format.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture)
{
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    const HRESULT hr = FitTextureParameters(pDevice, false, &Width, &Height, &MipLevels, Usage, &Format);
    if (FAILED(hr))
        return hr;
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!ppCubeTexture)
        return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    // The cube size is fitted as both sides of a square, as in D3DXCheckCubeTextureRequirements.
    UINT height = Size;
    const HRESULT hr = FitTextureParameters(pDevice, true, &Size, &height, &MipLevels, Usage, &Format);
    if (FAILED(hr))
        return hr;
    return pDevice->CreateCubeTexture(Size, MipLevels, Usage, Format, Pool, ppCubeTexture, nullptr);
}
