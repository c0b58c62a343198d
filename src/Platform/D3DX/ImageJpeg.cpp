// JPEG files through TurboJPEG: decoded to B, G, R, A (grey images included) with warnings about
// damaged data treated as errors, and encoded from B, G, R, X at high quality without chroma subsampling.
#include <turbojpeg.h>

#include "Platform/D3DX/ImageFile.h"

namespace Platform {

namespace {

constexpr int kJpegQuality = 90;

// Destroys the TurboJPEG instance however the work ends.
class CTurboJpeg {
public:
    explicit CTurboJpeg(tjhandle handle) : m_handle(handle) {}
    CTurboJpeg(const CTurboJpeg&) = delete;
    CTurboJpeg& operator=(const CTurboJpeg&) = delete;
    ~CTurboJpeg()
    {
        if (m_handle)
            tjDestroy(m_handle);
    }
    tjhandle Get() const { return m_handle; }

private:
    tjhandle m_handle;
};

struct SJpegHeader {
    int width = 0;
    int height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

// Reads and checks the header: a size the decoders and the caller accept, and colours we can decode.
HRESULT ReadHeader(const CTurboJpeg& jpeg, const uint8_t* data, size_t size, SJpegHeader& header,
                   const SImageLimit& limit = {})
{
    if (!jpeg.Get())
        return E_OUTOFMEMORY;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(jpeg.Get(), data, size, &header.width, &header.height, &subsampling, &colorspace) != 0 ||
        header.width <= 0 || header.height <= 0 ||
        !IsAcceptableImageSize(static_cast<uint64_t>(header.width), static_cast<uint64_t>(header.height), limit) ||
        colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return D3DXERR_INVALIDDATA;
    header.format = colorspace == TJCS_GRAY ? D3DFMT_L8 : D3DFMT_R8G8B8;
    return S_OK;
}

}  // namespace

HRESULT ReadJpegInfo(const uint8_t* data, size_t size, D3DXIMAGE_INFO* info)
{
    const CTurboJpeg jpeg(tjInitDecompress());
    SJpegHeader header;
    if (const HRESULT hr = ReadHeader(jpeg, data, size, header); FAILED(hr))
        return hr;
    *info = D3DXIMAGE_INFO{UINT(header.width), UINT(header.height), 1, 1, header.format, D3DRTYPE_TEXTURE, D3DXIFF_JPG};
    return S_OK;
}

HRESULT DecodeJpeg(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit)
{
    const CTurboJpeg jpeg(tjInitDecompress());
    SJpegHeader header;
    if (const HRESULT hr = ReadHeader(jpeg, data, size, header, limit); FAILED(hr))
        return hr;
    const int width = header.width;
    const int height = header.height;
    SImageSurface& surface =
        StartSingleImage(image, D3DXIFF_JPG, header.format, static_cast<UINT>(width), static_cast<UINT>(height));
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(jpeg.Get(), data, size, surface.bytes.data(), width, static_cast<int>(surface.pitch), height,
                      TJPF_BGRA, flags) != 0)
        return D3DXERR_INVALIDDATA;
    return S_OK;
}

std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, UINT width, UINT height)
{
    CTurboJpeg jpeg(tjInitCompress());
    if (!jpeg.Get())
        return {};
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int result = tjCompress2(jpeg.Get(), pixels, static_cast<int>(width), static_cast<int>(width) * 4,
                                   static_cast<int>(height), TJPF_BGRX, &buffer, &length, TJSAMP_444, kJpegQuality, 0);
    std::vector<uint8_t> file;
    if (result == 0)
        file.assign(buffer, buffer + length);
    tjFree(buffer);
    return file;
}

}  // namespace Platform
