// The D3DX texture functions: textures and cube textures created with the sizes, mip levels and formats
// the device allows, filled from image files (DDS with DXT1 to DXT5 or uncompressed pixels, mip levels and
// cube faces; TGA; PNG; JPEG; BMP) in memory, on disk or among the program's resources, and surfaces saved
// as BMP or JPEG files.
//
// Image files are outside input: a file that is truncated, claims impossible sizes or mip counts, or is
// otherwise malformed is refused with D3DXERR_INVALIDDATA before anything is created. Images are limited
// to 16384 pixels a side and 2^26 pixels a surface.
//
// Filters: one of D3DX_FILTER_NONE, POINT, LINEAR, TRIANGLE or BOX, optionally with the MIRROR and DITHER
// flags (DITHER_DIFFUSION dithers like DITHER; the sRGB flags are accepted and change nothing). Pixels
// beyond an edge wrap around unless the matching MIRROR flag is set.
#pragma once

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// Size, mip level and filter arguments that leave the choice to the function.
#define D3DX_DEFAULT (static_cast<UINT>(-1))
#define D3DX_DEFAULT_NONPOW2 (static_cast<UINT>(-2))
#define D3DX_FROM_FILE (static_cast<UINT>(-3))

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (1 << 19)
#define D3DX_FILTER_DITHER_DIFFUSION (2 << 19)
#define D3DX_FILTER_SRGB_IN (1 << 21)
#define D3DX_FILTER_SRGB_OUT (2 << 21)
#define D3DX_FILTER_SRGB (3 << 21)

// A mip filter may also ask to drop the top levels of a DDS file.
#define D3DX_SKIP_DDS_MIP_LEVELS_MASK 0x1F
#define D3DX_SKIP_DDS_MIP_LEVELS_SHIFT 26
#define D3DX_SKIP_DDS_MIP_LEVELS(levels, filter)                                                                       \
    ((((levels)&D3DX_SKIP_DDS_MIP_LEVELS_MASK) << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) |                                    \
     ((filter) == D3DX_DEFAULT ? D3DX_FILTER_BOX : (filter)))

typedef enum _D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

// What an image file holds: its size, mip levels, the pixel format of its data (D3DFMT_P8 for palette
// images, D3DFMT_R8G8B8 for 24-bit ones), whether it is a 2D or a cube texture, and its file format.
typedef struct _D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

// Corrects texture parameters to what the device supports: sizes (D3DX_DEFAULT gives 256, 0 gives 1)
// rounded up to powers of two when the device demands them, made square when it demands that, rounded up
// to whole 4 x 4 blocks for DXT formats and limited to its maximum size; mip levels (0 or D3DX_DEFAULT:
// the whole chain) limited to the chain and to 1 without mipmap support; the format (D3DFMT_UNKNOWN gives
// A8R8G8B8) replaced by the closest supported one. Null pointers are left alone. D3DERR_NOTAVAILABLE when
// no format fits.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                     DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool);
HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* pDevice, UINT* pSize, UINT* pNumMipLevels, DWORD Usage,
                                         D3DFORMAT* pFormat, D3DPOOL Pool);

// Empty textures, with the parameters corrected as above.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture);

// Textures from image files. Width and Height: 0 or D3DX_DEFAULT take the file's size rounded up to
// powers of two, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE the file's size as it is; other sizes resize the
// image with Filter (D3DX_DEFAULT: triangle with dither). MipLevels: 0 or D3DX_DEFAULT make the whole
// chain, D3DX_FROM_FILE takes the file's levels. D3DX_FROM_FILE sizes or levels the device cannot take
// give D3DERR_NOTAVAILABLE; everything else is fitted to the device as above. Format D3DFMT_UNKNOWN takes the file's format (a 24-bit
// or palette image becomes X8R8G8B8 or A8R8G8B8). Levels the file holds are loaded from it; the others
// are made from the level above with MipFilter (D3DX_DEFAULT: box; D3DX_FILTER_NONE leaves them empty;
// D3DX_SKIP_DDS_MIP_LEVELS drops top levels of a DDS file, always keeping one).
// ColorKey, when not 0, is the A8R8G8B8 colour that becomes transparent black. pSrcInfo, when given,
// receives the file's D3DXIMAGE_INFO; pPalette is not used (no palette textures are made). A cube DDS
// gives its first face. The short forms use all defaults and the managed pool.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
// pSrcFile is a Windows path ('\' or '/', any case of an existing name). A file that cannot be read gives
// D3DXERR_INVALIDDATA.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
// The image is the program's RT_RCDATA (or RT_BITMAP) resource of that name; a missing one gives
// D3DXERR_INVALIDDATA.
HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                       IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromResourceExA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource, UINT Width,
                                         UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                         DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                         PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);

// Cube textures from a cube DDS file (all six faces); any other image gives D3DXERR_INVALIDDATA. The
// parameters work as for 2D textures, Size standing for both sides.
HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                IDirect3DCubeTexture9** ppCubeTexture);

// Loads the image (pSrcRect of it, or all of it) into pDestRect of the surface (or all of it), resized
// with Filter (D3DX_DEFAULT: triangle with dither) and converted to the surface's format. A rectangle
// outside its image or surface gives D3DERR_INVALIDCALL. pDestPalette is not used.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                        const RECT* pDestRect, LPCVOID pSrcData, UINT SrcDataSize, const RECT* pSrcRect,
                                        DWORD Filter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo);

// Saves the surface (pSrcRect of it, or all of it) as a 24-bit BMP (32-bit with an alpha bit field when
// its format has alpha) or a JPEG file. Other file formats give D3DERR_INVALIDCALL, as does a file that cannot be written (nothing
// is left of it). pSrcPalette is not used.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect);

// Describes an image file without creating anything.
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);
