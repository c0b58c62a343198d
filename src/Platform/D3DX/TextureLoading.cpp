// Textures, cube textures and surfaces filled from image files.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/D3DX/TextureFilter.h"
#include "Platform/D3DX/TextureInternal.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/Files.h"

namespace Platform {

namespace {

constexpr DWORD kDefaultLoadFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
constexpr DWORD kSkipLevelsField = D3DX_SKIP_DDS_MIP_LEVELS_MASK << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT;

struct SLoadOptions {
    DWORD filter = kDefaultLoadFilter;
    DWORD mipFilter = D3DX_FILTER_BOX;
    UINT skipLevels = 0;
    D3DCOLOR colorKey = 0;
};

struct STextureRequest {
    UINT width;
    UINT height;
    UINT levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
};

bool ResolveLoadOptions(DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, SLoadOptions* options)
{
    options->colorKey = colorKey;
    if (mipFilter != D3DX_DEFAULT) {
        options->skipLevels = (mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK;
        mipFilter &= ~kSkipLevelsField;
    }
    return ResolveFilter(filter, kDefaultLoadFilter, &options->filter) &&
           ResolveFilter(mipFilter, D3DX_FILTER_BOX, &options->mipFilter);
}

bool Dithers(DWORD filter)
{
    return (filter & (D3DX_FILTER_DITHER | D3DX_FILTER_DITHER_DIFFUSION)) != 0;
}

// Runs `work`, turning a failed allocation into E_OUTOFMEMORY.
HRESULT Guarded(const std::function<HRESULT()>& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The largest image the device's textures take (a cube texture's by its width, as its faces are square).
SImageLimit DeviceImageLimit(IDirect3DDevice9* device, bool cube)
{
    SImageLimit limit;
    D3DCAPS9 caps{};
    if (device && SUCCEEDED(device->GetDeviceCaps(&caps))) {
        limit.width = caps.MaxTextureWidth ? caps.MaxTextureWidth : limit.width;
        limit.height = caps.MaxTextureHeight ? caps.MaxTextureHeight : limit.height;
    }
    if (cube)
        limit.height = limit.width;
    return limit;
}

// Decodes a file for the device: one larger than its largest texture is refused by its header, before its
// pixels cost any work.
HRESULT Decode(LPCVOID data, UINT size, IDirect3DDevice9* device, bool cube, SImageFile* image)
{
    if (!data || size == 0)
        return D3DERR_INVALIDCALL;
    return DecodeImageFile(static_cast<const uint8_t*>(data), size, image, DeviceImageLimit(device, cube));
}

// The rows of a rectangle of a file surface as colour with the colour key applied, decoded one row (one
// row of 4 x 4 blocks) at a time as they are asked for.
class CSurfaceRows final : public IColorRows {
public:
    CSurfaceRows(const SImageSurface& surface, const RECT& rect, D3DCOLOR colorKey)
        : m_surface(surface), m_rect(rect), m_colorKey(colorKey), m_band(IsBlockCompressed(surface.format) ? 4 : 1)
    {}
    UINT Width() const override { return static_cast<UINT>(m_rect.right - m_rect.left); }
    UINT Height() const override { return static_cast<UINT>(m_rect.bottom - m_rect.top); }

    const float* Row(UINT y) override
    {
        const UINT row = static_cast<UINT>(m_rect.top) + y;
        const UINT first = row / m_band * m_band;
        if (m_decoded.Empty() || first != m_first) {
            DecodeSurface(m_surface.format, m_surface.bytes.data() + first / m_band * m_surface.pitch, m_surface.pitch,
                          m_surface.width, std::min(m_band, m_surface.height - first), &m_decoded);
            if (m_colorKey)
                ApplyColorKey(&m_decoded, m_colorKey);
            m_first = first;
        }
        return m_decoded.At(static_cast<UINT>(m_rect.left), row - first);
    }

private:
    const SImageSurface& m_surface;
    RECT m_rect;
    D3DCOLOR m_colorKey;
    UINT m_band;
    UINT m_first = 0;
    SColorImage m_decoded;
};

// A file level far larger than the level made from it is first averaged down by powers of two in its own
// bytes, while it stays at least twice the wanted size along each side: the filter then weighs at most
// four file pixels per wanted pixel along a side, so the work follows the size the texture can have (the
// device's largest, or the caller's, which is the scene's quality) rather than the size the file claims.
// Only for filters that average the file anyway (triangle and box) and without a colour key, which must
// see the file's own pixels.
const SImageSurface& Reduced(const SImageSurface& source, UINT width, UINT height, D3DCOLOR colorKey, DWORD filter,
                             SImageSurface& storage)
{
    const DWORD type = filter & 0xFFFF;
    if (source.format != D3DFMT_A8R8G8B8 || colorKey != 0 || (type != D3DX_FILTER_TRIANGLE && type != D3DX_FILTER_BOX))
        return source;
    UINT kx = 1, ky = 1;
    while (source.width / (2 * kx) >= 2 * uint64_t{width})
        kx *= 2;
    while (source.height / (2 * ky) >= 2 * uint64_t{height})
        ky *= 2;
    if (kx == 1 && ky == 1)
        return source;
    storage = SImageSurface{D3DFMT_A8R8G8B8, source.width / kx, source.height / ky, size_t(source.width / kx) * 4, {}};
    storage.bytes.resize(storage.pitch * storage.height);
    std::vector<uint32_t> sums(storage.pitch);
    const uint32_t count = kx * ky;
    for (UINT y = 0; y < storage.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (UINT row = y * ky; row < (y + 1) * ky; ++row) {
            const uint8_t* in = source.bytes.data() + row * source.pitch;
            for (size_t x = 0; x < size_t(storage.width) * kx * 4; ++x)
                sums[x / (4 * kx) * 4 + x % 4] += in[x];
        }
        uint8_t* out = storage.bytes.data() + y * storage.pitch;
        for (size_t i = 0; i < sums.size(); ++i)
            out[i] = uint8_t((sums[i] + count / 2) / count);
    }
    return storage;
}

// What the next mip level is made from: the file level last loaded, read again row by row and
// resampled again to the size it was loaded at, or else the colours of the level last made. Either way
// no level is held whole beside the file.
struct SLevelAbove {
    const SImageSurface* fileLevel = nullptr;  // the file's level, or `reduced` made from it
    UINT width = 0;
    UINT height = 0;
    SColorImage colors;
    SImageSurface reduced;
};

// Loads one texture level from a level of the file, row by row.
HRESULT LoadLevel(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, const SImageSurface& file,
                  const SLoadOptions& options, SLevelAbove* above)
{
    if (TakesFileBytes(file.format, desc.Format) && file.width == desc.Width && file.height == desc.Height &&
        options.colorKey == 0) {
        *above = {&file, desc.Width, desc.Height, {}, {}};
        return WriteSurfaceBytes(surface, desc.Format, file);
    }
    *above = {nullptr, desc.Width, desc.Height, {}, {}};
    const SImageSurface& source =
        Reduced(file, desc.Width, desc.Height, options.colorKey, options.filter, above->reduced);
    above->fileLevel = &source;
    CSurfaceRows rows(source, WholeRect(source.width, source.height), options.colorKey);
    CResampledRows level(rows, desc.Width, desc.Height, options.filter);
    return WriteSurfaceRows(surface, WholeRect(desc.Width, desc.Height), level, Dithers(options.filter));
}

// Makes a level the file does not have from the level above with the mip filter.
HRESULT MakeLevel(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, const SLoadOptions& options,
                  SLevelAbove* above)
{
    SColorImage smaller;
    if (above->fileLevel) {
        const SImageSurface& file = *above->fileLevel;
        CSurfaceRows rows(file, WholeRect(file.width, file.height), options.colorKey);
        CResampledRows level(rows, above->width, above->height, options.filter);
        ResampleRows(level, desc.Width, desc.Height, options.mipFilter, &smaller);
    } else {
        ResampleImage(above->colors, desc.Width, desc.Height, options.mipFilter, &smaller);
    }
    *above = {nullptr, desc.Width, desc.Height, std::move(smaller), {}};
    return WriteSurfaceColors(surface, WholeRect(desc.Width, desc.Height), above->colors, Dithers(options.mipFilter));
}

// Loads a rectangle of a file surface into a rectangle of a surface.
HRESULT LoadRegion(IDirect3DSurface9* surface, const RECT& destRect, const SImageSurface& file, const RECT& fileRect,
                   DWORD filter, D3DCOLOR colorKey)
{
    const UINT width = static_cast<UINT>(destRect.right - destRect.left);
    const UINT height = static_cast<UINT>(destRect.bottom - destRect.top);
    // A whole file may be averaged down first, as a texture's level is.
    SImageSurface storage;
    const bool whole = fileRect.left == 0 && fileRect.top == 0 && UINT(fileRect.right) == file.width &&
                       UINT(fileRect.bottom) == file.height;
    const SImageSurface& source = whole ? Reduced(file, width, height, colorKey, filter, storage) : file;
    CSurfaceRows rows(source, whole ? WholeRect(source.width, source.height) : fileRect, colorKey);
    CResampledRows resized(rows, width, height, filter);
    return WriteSurfaceRows(surface, destRect, resized, Dithers(filter));
}

using SurfaceGetter = std::function<HRESULT(UINT face, UINT level, IDirect3DSurface9** surface)>;

// Fills every level of every face: from the file's levels where it has them, the rest made from the
// level above with the mip filter.
HRESULT FillTexture(const SurfaceGetter& getSurface, UINT faces, UINT levels, const SImageFile& file,
                    const SLoadOptions& options)
{
    const bool makeLevels = (options.mipFilter & 0xFFFF) != D3DX_FILTER_NONE;
    for (UINT face = 0; face < faces; ++face) {
        SLevelAbove above;
        for (UINT level = 0; level < levels; ++level) {
            const UINT fileLevel = options.skipLevels + level;
            const bool fromFile = fileLevel < file.levels;
            if (!fromFile && !makeLevels)
                break;
            TComRef<IDirect3DSurface9> surface;
            HRESULT hr = getSurface(face, level, surface.Put());
            D3DSURFACE_DESC desc{};
            if (SUCCEEDED(hr))
                hr = surface->GetDesc(&desc);
            if (SUCCEEDED(hr) && !IsConvertibleFormat(desc.Format))
                hr = D3DERR_NOTAVAILABLE;
            if (SUCCEEDED(hr))
                hr = fromFile ? LoadLevel(surface.Get(), desc, file.Surface(face, fileLevel), options, &above)
                              : MakeLevel(surface.Get(), desc, options, &above);
            if (FAILED(hr))
                return hr;
        }
    }
    return D3D_OK;
}

// A size argument of the file functions: 0 and D3DX_DEFAULT round the file's size up to a power of two.
UINT ResolveFileSize(UINT requested, UINT fileSize)
{
    if (requested == 0 || requested == D3DX_DEFAULT) {
        UINT power = 1;
        while (power < fileSize)
            power <<= 1;
        return power;
    }
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE)
        return fileSize;
    return requested;
}

// The texture parameters a file asks for, fitted to the device. D3DX_FROM_FILE sizes and levels must
// survive the fitting unchanged.
HRESULT FitToFile(IDirect3DDevice9* device, bool cube, const SImageFile& file, SLoadOptions* options,
                  STextureRequest* request)
{
    options->skipLevels = std::min(options->skipLevels, file.levels - 1);
    const SImageSurface& top = file.Surface(0, options->skipLevels);
    const UINT fileLevels = file.levels - options->skipLevels;
    STextureRequest fitted = *request;
    fitted.width = ResolveFileSize(request->width, top.width);
    fitted.height = cube ? fitted.width : ResolveFileSize(request->height, top.height);
    fitted.levels = request->levels == D3DX_FROM_FILE ? fileLevels : request->levels;
    if (fitted.format == D3DFMT_UNKNOWN)
        fitted.format = file.textureFormat;
    const STextureRequest wanted = fitted;
    const HRESULT hr =
        FitTextureParameters(device, cube, &fitted.width, &fitted.height, &fitted.levels, fitted.usage, &fitted.format);
    if (FAILED(hr))
        return hr;
    const bool sizeChanged = fitted.width != wanted.width || fitted.height != wanted.height;
    if ((request->width == D3DX_FROM_FILE && sizeChanged) ||
        (request->levels == D3DX_FROM_FILE && fitted.levels != wanted.levels))
        return D3DERR_NOTAVAILABLE;
    *request = fitted;
    return D3D_OK;
}

HRESULT CreateTextureFromImage(IDirect3DDevice9* device, const SImageFile& file, STextureRequest request,
                               SLoadOptions options, IDirect3DTexture9** texture)
{
    HRESULT hr = FitToFile(device, false, file, &options, &request);
    TComRef<IDirect3DTexture9> created;
    if (SUCCEEDED(hr))
        hr = device->CreateTexture(request.width, request.height, request.levels, request.usage, request.format,
                                   request.pool, created.Put(), nullptr);
    if (SUCCEEDED(hr))
        hr = FillTexture(
            [&](UINT, UINT level, IDirect3DSurface9** surface) { return created->GetSurfaceLevel(level, surface); }, 1,
            request.levels, file, options);
    if (SUCCEEDED(hr))
        *texture = created.Detach();
    return hr;
}

HRESULT CreateCubeFromImage(IDirect3DDevice9* device, const SImageFile& file, STextureRequest request,
                            SLoadOptions options, IDirect3DCubeTexture9** texture)
{
    if (file.faces != 6)
        return D3DXERR_INVALIDDATA;
    HRESULT hr = FitToFile(device, true, file, &options, &request);
    TComRef<IDirect3DCubeTexture9> created;
    if (SUCCEEDED(hr))
        hr = device->CreateCubeTexture(request.width, request.levels, request.usage, request.format, request.pool,
                                       created.Put(), nullptr);
    if (SUCCEEDED(hr))
        hr = FillTexture(
            [&](UINT face, UINT level, IDirect3DSurface9** surface) {
                return created->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, surface);
            },
            6, request.levels, file, options);
    if (SUCCEEDED(hr))
        *texture = created.Detach();
    return hr;
}

// Reads a whole file named by a Windows path; false when it cannot be read or is too large for the
// in-memory functions.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes)
{
    FILE* file = OpenFile(path, "rb");
    if (!file)
        return false;
    bool ok = true;
    uint8_t chunk[65536];
    size_t got = 0;
    while (ok && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        ok = bytes->size() <= 0xFFFFFFFFu;
    }
    ok = ok && !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The bytes of the program's RT_RCDATA or RT_BITMAP resource of that name.
bool FindImageResource(HMODULE module, LPCSTR name, LPCVOID* data, UINT* size)
{
    HRSRC found = FindResourceA(module, name, RT_RCDATA);
    if (!found)
        found = FindResourceA(module, name, RT_BITMAP);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    *data = loaded ? LockResource(loaded) : nullptr;
    *size = SizeofResource(module, found);
    return *data != nullptr;
}

}  // namespace

}  // namespace Platform

using namespace Platform;

namespace {

// Decodes an image file in memory and hands it to `create`, which makes the texture or cube from it; the
// checks, the image information and the guard against exceptions are the same for both kinds.
template <class TResource, class TCreate>
HRESULT CreateFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT dataSize, DWORD filter, DWORD mipFilter,
                               D3DCOLOR colorKey, D3DXIMAGE_INFO* info, TResource** resource, TCreate create)
{
    constexpr bool kCube = std::is_same_v<TResource, IDirect3DCubeTexture9>;
    if (!device || !resource)
        return D3DERR_INVALIDCALL;
    *resource = nullptr;
    SLoadOptions options;
    if (!ResolveLoadOptions(filter, mipFilter, colorKey, &options))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        SImageFile file;
        HRESULT hr = Decode(data, dataSize, device, kCube, &file);
        if (SUCCEEDED(hr))
            hr = create(file, options);
        if (SUCCEEDED(hr) && info)
            *info = file.info;
        return hr;
    });
}

}  // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* /*pPalette*/, IDirect3DTexture9** ppTexture)
{
    return CreateFromFileInMemory(pDevice, pSrcData, SrcDataSize, Filter, MipFilter, ColorKey, pSrcInfo, ppTexture,
                                  [&](const SImageFile& file, const SLoadOptions& options) {
                                      return CreateTextureFromImage(pDevice, file,
                                                                    {Width, Height, MipLevels, Usage, Format, Pool},
                                                                    options, ppTexture);
                                  });
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !pSrcFile || !ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    std::vector<uint8_t> bytes;
    const HRESULT hr = Guarded([&] { return ReadWholeFile(pSrcFile, &bytes) ? D3D_OK : D3DXERR_INVALIDDATA; });
    if (FAILED(hr))
        return hr;
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), static_cast<UINT>(bytes.size()), Width, Height,
                                               MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo,
                                               pPalette, ppTexture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceExA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource, UINT Width,
                                         UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                         DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                         PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !pSrcResource || !ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    LPCVOID data = nullptr;
    UINT size = 0;
    if (!FindImageResource(hSrcModule, pSrcResource, &data, &size))
        return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, data, size, Width, Height, MipLevels, Usage, Format, Pool,
                                               Filter, MipFilter, ColorKey, pSrcInfo, pPalette, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                       IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromResourceExA(pDevice, hSrcModule, pSrcResource, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                            0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, ppTexture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* /*pPalette*/,
                                                IDirect3DCubeTexture9** ppCubeTexture)
{
    return CreateFromFileInMemory(pDevice, pSrcData, SrcDataSize, Filter, MipFilter, ColorKey, pSrcInfo, ppCubeTexture,
                                  [&](const SImageFile& file, const SLoadOptions& options) {
                                      return CreateCubeFromImage(pDevice, file,
                                                                 {Size, Size, MipLevels, Usage, Format, Pool}, options,
                                                                 ppCubeTexture);
                                  });
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture)
{
    return D3DXCreateCubeTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                   D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                   nullptr, nullptr, ppCubeTexture);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* /*pDestPalette*/,
                                        const RECT* pDestRect, LPCVOID pSrcData, UINT SrcDataSize, const RECT* pSrcRect,
                                        DWORD Filter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo)
{
    DWORD filter = 0;
    D3DSURFACE_DESC desc{};
    if (!pDestSurface || !ResolveFilter(Filter, kDefaultLoadFilter, &filter) || FAILED(pDestSurface->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        TComRef<IDirect3DDevice9> device;
        pDestSurface->GetDevice(device.Put());
        SImageFile file;
        HRESULT hr = Decode(pSrcData, SrcDataSize, device.Get(), false, &file);
        if (FAILED(hr))
            return hr;
        const SImageSurface& source = file.Surface(0, 0);
        const RECT sourceRect = pSrcRect ? *pSrcRect : WholeRect(source.width, source.height);
        const RECT destRect = pDestRect ? *pDestRect : WholeRect(desc.Width, desc.Height);
        if (!IsValidSurfaceRect(sourceRect, source.width, source.height, D3DFMT_UNKNOWN) ||
            !IsValidSurfaceRect(destRect, desc.Width, desc.Height, desc.Format) || !IsConvertibleFormat(desc.Format))
            return D3DERR_INVALIDCALL;
        const bool whole = !pSrcRect && !pDestRect;
        if (whole && ColorKey == 0 && TakesFileBytes(source.format, desc.Format) && source.width == desc.Width &&
            source.height == desc.Height)
            hr = WriteSurfaceBytes(pDestSurface, desc.Format, source);
        else
            hr = LoadRegion(pDestSurface, destRect, source, sourceRect, filter, ColorKey);
        if (SUCCEEDED(hr) && pSrcInfo)
            *pSrcInfo = file.info;
        return hr;
    });
}

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcInfo)
        return D3DERR_INVALIDCALL;
    if (!pSrcData || SrcDataSize == 0)
        return D3DERR_INVALIDCALL;
    return Guarded([&] { return ReadImageFileInfo(static_cast<const uint8_t*>(pSrcData), SrcDataSize, pSrcInfo); });
}
