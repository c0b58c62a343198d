/*
 * Loads and drives the texture maps of a material. Init hands the images of a record to
 * FindOrLoad, which looks each one up in the texture cache by prefix, name and map type. When the
 * cache lacks it, FindOrLoad reads it from the supplied images or from main storage and passes it
 * to the subclass's Load, which picks a format and may rewrite pixels. Each frame, GetTexture
 * picks the animation frame from a timer, and UpdateTransform rebuilds the texture matrix and sets
 * the changed flag that IsChanged reports and clears. Environment maps assemble a cube from face
 * images and, once the last face is in, share it by name in a process-wide table that later maps
 * of that name adopt. Alpha can be derived from colour brightness, and a diffuse texture's colour
 * can be merged under an alpha texture's alpha bits.
 */
#include "Graphics/TexMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <unordered_map>

#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormats.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/TextureLoading.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/Random.h"

namespace {

// The name and lines under which the log reports the failing steps of texture loading.
const char kSourceFile[] = "src/Graphics/TexMap.cpp";
constexpr unsigned kLineBrightnessFormat = 482;
constexpr unsigned kLineBrightnessLock = 540;
constexpr unsigned kLineMergeDiffuseFormat = 573;
constexpr unsigned kLineMergeAlphaFormat = 580;
constexpr unsigned kLineMergeLock = 694;
constexpr unsigned kLineEnvironmentTexture = 1080;
constexpr unsigned kLineCubeFace = 1106;
// The GetMapType value that marks an environment map. Init downcasts to EnvironmentMap only for
// this type.
constexpr int kEnvironmentMapType = 4;
// A record with more images than this carries a flat image first and then the six faces. A record
// with at most this many uses its first image as both the flat image and face 0.
constexpr UINT kCubeFaces = 6;

D3DXMATRIX Identity()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

// The inverse of a view matrix; a singular one (which no camera builds) counts as the identity.
D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX inverse = Identity();
    D3DXMatrixInverse(&inverse, nullptr, &matrix);
    return inverse;
}

// rate x time + phase truncated toward zero and read as an unsigned 32-bit count, so that a clock set
// before zero counts down from the top. Values far outside any real run count as 0.
uint32_t FrameCount(double frames)
{
    const double whole = std::trunc(frames);
    // 9e18 keeps the int64 cast below its limit of about 9.22e18, and a NaN also fails the
    // comparison and gives 0. For example, 2.7 truncates to 2, while -1.5 truncates to -1, which
    // reads as 4294967295.
    if (!(std::fabs(whole) < 9.0e18))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(whole));
}

// Turns camera-space reflection vectors into the cube's world directions: the scene is z-up and
// right-handed, its cubes y-up.
const D3DXMATRIX& CubeBasis()
{
    // Built once, on first use. With D3DX's row vectors a direction is rotated -90 degrees about x
    // and then has z negated, which together swap y and z. The scene's up (0,0,1) becomes (0,1,0).
    static const D3DXMATRIX basis = [] {
        D3DXMATRIX rotation;
        D3DXMATRIX mirror;
        D3DXMatrixRotationX(&rotation, -D3DX_PI / 2.0f);
        D3DXMatrixScaling(&mirror, 1.0f, 1.0f, -1.0f);
        return rotation * mirror;
    }();
    return basis;
}

// A camera-space normal to sphere-map coordinates.
const D3DXMATRIX kSphereMap(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f,
                            1.0f);

// A completed environment cube with a reference of its own, and the texture cache (the scene) whose map
// completed it.
struct SharedCube {
    TComRef<IDirect3DCubeTexture9> cube;
    // Compared only by address, in ClearSharedCubes(owner); never called through.
    const ITextureCache* owner = nullptr;
};

// The completed environment cubes by map name. Never destroyed: cubes still shared at exit are left to the
// end of the process, when their device may be gone.
std::unordered_map<std::string, SharedCube>& SharedCubes()
{
    static auto* cubes = new std::unordered_map<std::string, SharedCube>;
    return *cubes;
}

void ShareCube(const std::string& name, IDirect3DCubeTexture9* cube, const ITextureCache* owner)
{
    // operator[] creates or replaces the entry under that name, so a later cube of the same name
    // takes over the slot. The entry holds its own reference alongside the map's.
    SharedCubes()[name] = SharedCube{TComRef<IDirect3DCubeTexture9>::Share(cube), owner};
}

// From the name's last '.' to its end; empty without a '.'.
std::string Extension(const std::string& name)
{
    // The comparisons on the result are case-sensitive: "rock.tga" gives ".tga" and "ROCK.TGA"
    // gives ".TGA". A dot inside a folder part also counts, so "a.v2/rock" gives ".v2/rock".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool EndsWithDdsIgnoringCase(const std::string& name)
{
    // Lowercasing the last four characters makes "STONE.DDS" match, which Extension's exact
    // comparisons would not.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".dds";
}

// Images whose files carry no alpha of their own; a name ending in ".DDS" is one of them.
bool TakesAlphaFromBrightness(const std::string& name)
{
    // A name without an extension, or with ".bmp" or ".PNG", derives its alpha from brightness;
    // only the exact lowercase ".png", ".tga" and ".dds" keep their own.
    const std::string extension = Extension(name);
    return extension != ".png" && extension != ".tga" && extension != ".dds";
}

uint32_t LoadPixel(const uint8_t* at, UINT bytes)
{
    // Assembles the bytes least significant first, as pixels lie in locked memory: the two bytes
    // 0x34, 0x12 give 0x1234. StorePixel writes them back in the same order.
    uint32_t value = 0;
    for (UINT i = 0; i < bytes; ++i)
        value |= uint32_t(at[i]) << (8 * i);
    return value;
}

void StorePixel(uint8_t* at, UINT bytes, uint32_t value)
{
    for (UINT i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint8_t* RowOf(const D3DLOCKED_RECT& locked, UINT y)
{
    // Rows lie Pitch bytes apart, and Pitch may exceed width times pixel size, so each row start
    // is found from Pitch. The widening to ptrdiff_t keeps the product from overflowing in UINT.
    return static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
}

uint32_t Field(uint32_t pixel, uint32_t mask, uint32_t shift)
{
    return (pixel & mask) >> shift;
}

void BrightnessToAlpha(const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc, const PixelLayout& layout,
                       bool threshold)
{
    // Other pixel sizes, and formats without alpha bits, are left unchanged without a log.
    if ((layout.bits != 32 && layout.bits != 16) || layout.alphaMask == 0)
        return;
    const UINT bytes = layout.bits / 8;
    // All alpha bits set, at the field's own scale: A8R8G8B8's mask 0xFF000000 with shift 24 gives
    // 255.
    const uint32_t opaque = layout.alphaMask >> layout.alphaShift;
    for (UINT y = 0; y < desc.Height; ++y) {
        uint8_t* row = RowOf(locked, y);
        for (UINT x = 0; x < desc.Width; ++x) {
            uint8_t* at = row + static_cast<size_t>(x) * bytes;
            const uint32_t pixel = LoadPixel(at, bytes);
            // A plain unweighted mean of the raw fields: R 200, G 100, B 0 gives 100. With
            // threshold, a mean below 5 becomes fully transparent and anything else fully opaque,
            // so 4 gives 0 and 5 gives 255.
            uint32_t mean =
                (Field(pixel, layout.redMask, layout.redShift) + Field(pixel, layout.greenMask, layout.greenShift) +
                 Field(pixel, layout.blueMask, layout.blueShift)) /
                3;
            if (threshold)
                mean = mean < 5 ? 0 : opaque;
            // Colour bits stay as they are; only the alpha field is replaced.
            StorePixel(at, bytes, (pixel & ~layout.alphaMask) | ((mean << layout.alphaShift) & layout.alphaMask));
        }
    }
}

// One colour field of the diffuse pixel in the alpha layout's units.
uint32_t ConvertField(uint32_t pixel, uint32_t fromMask, uint32_t fromShift, uint32_t toMask, uint32_t toShift)
{
    const uint32_t fromMax = fromMask >> fromShift;
    const uint32_t toMax = toMask >> toShift;
    if (fromMax == 0 || toMax == 0)
        return 0;
    // Rescales by the ratio of the field maxima and truncates: 5-bit red 31 becomes 8-bit 255, and
    // 5-bit 16 becomes 16 / 31 * 255, about 131.6, stored as 131. A field missing from either
    // layout gives 0.
    const float value = static_cast<float>(Field(pixel, fromMask, fromShift)) / fromMax * toMax;
    return (static_cast<uint32_t>(value) << toShift) & toMask;
}

void MergeLevel(const D3DLOCKED_RECT& diffuseBits, const PixelLayout& diffuse, const D3DLOCKED_RECT& alphaBits,
                const PixelLayout& alpha, const D3DSURFACE_DESC& desc)
{
    // Only the alpha layout is checked here. The diffuse pixel may have any byte width LoadPixel
    // reads, and its size is taken to match because the caller compared level sizes.
    if (alpha.bits != 32 && alpha.bits != 16)
        return;
    const UINT fromBytes = diffuse.bits / 8;
    const UINT toBytes = alpha.bits / 8;
    for (UINT y = 0; y < desc.Height; ++y) {
        const uint8_t* fromRow = RowOf(diffuseBits, y);
        uint8_t* toRow = RowOf(alphaBits, y);
        for (UINT x = 0; x < desc.Width; ++x) {
            const uint32_t from = LoadPixel(fromRow + static_cast<size_t>(x) * fromBytes, fromBytes);
            uint8_t* at = toRow + static_cast<size_t>(x) * toBytes;
            // The alpha texture keeps only its alpha bits; its colour bits are replaced with the
            // diffuse colour.
            const uint32_t kept = LoadPixel(at, toBytes) & alpha.alphaMask;
            uint32_t color = 0;
            // With identical layouts the diffuse bits are copied directly, minus the alpha field.
            // Otherwise each colour field is rescaled into the alpha layout.
            if (diffuse == alpha) {
                color = from & ~alpha.alphaMask;
            } else {
                color = ConvertField(from, diffuse.redMask, diffuse.redShift, alpha.redMask, alpha.redShift) |
                        ConvertField(from, diffuse.greenMask, diffuse.greenShift, alpha.greenMask, alpha.greenShift) |
                        ConvertField(from, diffuse.blueMask, diffuse.blueShift, alpha.blueMask, alpha.blueShift);
            }
            StorePixel(at, toBytes, kept | color);
        }
    }
}

bool SameLevelSize(IDirect3DTexture9* a, IDirect3DTexture9* b, UINT level)
{
    // A failing GetLevelDesc, such as for a level past the alpha texture's count, counts as a size
    // mismatch.
    D3DSURFACE_DESC descA{};
    D3DSURFACE_DESC descB{};
    return SUCCEEDED(a->GetLevelDesc(level, &descA)) && SUCCEEDED(b->GetLevelDesc(level, &descB)) &&
           descA.Width == descB.Width && descA.Height == descB.Height;
}

D3DSURFACE_DESC TopLevel(IDirect3DTexture9* texture)
{
    // Left zeroed when GetLevelDesc fails; used only for the log message.
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return desc;
}

}  // namespace

// --- Records ---

Map::TransformAnimation::TransformAnimation(const TransformAnimation& other, float factor) : TransformAnimation(other)
{
    // Only the speeds are scaled; centre and scale stay as copied. A factor of 2 doubles both
    // rotation and scroll speed.
    rotationSpeed *= factor;
    scrollSpeedU *= factor;
    scrollSpeedV *= factor;
}

// Every entry other than the six drawn below starts at zero.
Map::AuxParams::AuxParams() : values{}
{
    // Fifteen random bits scaled to 0..1000, drawn in this order.
    for (int index : {4, 7, 5, 8, 6, 9})
        values[index] = RandomRange(0.0f, 1000.0f);
}

// --- Map ---

Map::CTextureSizeModifier* Map::s_pSizeModifier = nullptr;

Map::Map() : m_frameTimer(1.0f, 0.0f, GetGlobalTimer()), m_transformTimer(1.0f, 0.0f, GetGlobalTimer())
{
    // The identity stands until UpdateTransform or SetTransformAnimation writes a matrix.
    D3DXMatrixIdentity(&m_textureTransform);
}

DWORD Map::SetTextureLoadFilter(DWORD filter)
{
    // EnvironmentMap::Load passes this value as the filter when it decodes the flat image.
    return ::SetTextureLoadFilter(filter);
}

DWORD Map::GetTextureLoadFilter()
{
    return ::GetTextureLoadFilter();
}

void Map::UpdateTransform(IViewMatrixSource*)
{
    // Without textures or an animation the previous matrix is kept as it is.
    if (m_textures.empty() || !m_transformAnimated)
        return;
    const float t = static_cast<float>(m_transformTimer.GetTime());
    const TransformAnimation& animation = m_transformAnimation;
    const float angle = t * animation.rotationSpeed;
    const float scrollU = t * animation.scrollSpeedU;
    const float scrollV = t * animation.scrollSpeedV;
    // Keeps the inputs of this transform in the order that SetTransformAnimation resets: angle,
    // centre u and v, scroll u and v, scale u and v.
    const float last[7] = {angle,   animation.centerU, animation.centerV, scrollU,
                           scrollV, animation.scaleU,  animation.scaleV};
    std::copy(std::begin(last), std::end(last), m_lastTransform);

    // Static and animated values combine. A map scale of 2 with an animation scale of 0.5 gives 1,
    // and the static offset is added to the scroll.
    const D3DXVECTOR3 scaling(m_scaleU * animation.scaleU, m_scaleV * animation.scaleV, 0.0f);
    const D3DXVECTOR3 center(animation.centerU, animation.centerV, 0.0f);
    // A rotation by angle about z, written as a half-angle quaternion. Rotation in the uv plane
    // happens about the animation's centre.
    const D3DXQUATERNION rotation{0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f)};
    const D3DXVECTOR3 translation(m_offsetU + scrollU, m_offsetV + scrollV, 0.0f);
    D3DXMATRIX matrix;
    D3DXMatrixTransformation(&matrix, nullptr, nullptr, &scaling, &center, &rotation, &translation);
    // 2D texture coordinates are transformed as (u, v, 1): the translation belongs in the third row.
    matrix._31 = matrix._41;
    matrix._32 = matrix._42;
    m_textureTransform = matrix;
    // Set so that the next IsChanged reports the new matrix.
    m_changed = true;
}

int Map::GetFrameIndex()
{
    // A fixed frame wins even when it is out of range; GetTexture then returns null.
    if (m_fixedFrame >= 0)
        return m_fixedFrame;
    // A rate of zero or below shows the first frame.
    if (m_frameRate <= 0.0f || m_textures.empty())
        return 0;
    const double frames = static_cast<double>(m_frameRate) * m_frameTimer.GetTime() + m_phaseOffset;
    // Rate 10, time 2.35 and phase 0 give 23.5 frames, which truncates to 23; with 8 textures that
    // is frame 7. A time of -0.1 gives -1, read as 4294967295, which is also frame 7.
    return static_cast<int>(FrameCount(frames) % m_textures.size());
}

void Map::SetFrameRate(float framesPerSecond)
{
    // The animation restarts from frame 0, dropping the phase gathered by ChangeFrameRate.
    m_frameTimer.SetTime(0.0f);
    m_phaseOffset = 0.0f;
    m_frameRate = framesPerSecond;
}

void Map::SetTimeOffset(float seconds)
{
    // The timer starts below zero. With an offset of 0.5 s at 10 frames per second the count is
    // -5, read as 4294967291, which is frame 3 of 8.
    m_frameTimer.SetTime(-seconds);
}

void Map::ChangeFrameRate(float framesPerSecond)
{
    // Folds the frames counted so far into the phase so that the current frame does not jump.
    // After 3 s at rate 10 the phase gains 30, and the new rate counts on from there.
    m_phaseOffset += static_cast<float>(m_frameRate * m_frameTimer.GetTime());
    m_frameTimer.SetTime(0.0f);
    m_frameRate = framesPerSecond;
}

void Map::SetTransformAnimation(const TransformAnimation& animation, float startTime)
{
    m_transformAnimated = true;
    // Matrix and recorded inputs are reset at once. The first animated matrix appears at the next
    // UpdateTransform, with the timer starting at startTime.
    m_transformTimer.SetTime(startTime);
    m_transformAnimation = animation;
    const float rest[7] = {0, 0, 0, 0, 0, 1, 1};
    std::copy(std::begin(rest), std::end(rest), m_lastTransform);
    D3DXMatrixIdentity(&m_textureTransform);
    m_changed = true;
}

Map::TransformAnimation* Map::GetTransformAnimation(TransformAnimation* out) const
{
    *out = m_transformAnimation;
    return out;
}

void Map::SetAuxParams(const AuxParams& params)
{
    m_auxParams = params;
    m_auxParamsSet = true;
}

void Map::AddTexture(IDirect3DTexture9* texture)
{
    // Pushes whatever is given, null included; GetTexture then returns null for that frame.
    m_textures.push_back(texture);
    m_changed = true;
}

DWORD Map::GetTexCoordIndex() const
{
    return m_texCoordIndex;
}

DWORD Map::GetTextureTransformFlags() const
{
    // 0 is D3DTTFF_DISABLE, so the stage ignores the texture matrix unless an animation runs on a
    // map with textures.
    return !m_textures.empty() && m_transformAnimated ? D3DTTFF_COUNT2 : 0;
}

IDirect3DBaseTexture9* Map::GetTexture()
{
    const int index = GetFrameIndex();
    // Guards a fixed frame past the texture count, and an empty list.
    if (index < 0 || static_cast<size_t>(index) >= m_textures.size())
        return nullptr;
    return m_textures[static_cast<size_t>(index)];
}

void Map::ClearTextures()
{
    m_textures.clear();
    m_changed = true;
}

void Map::SetAddressModes(DWORD u, DWORD v)
{
    m_addressU = u;
    m_addressV = v;
    m_changed = true;
}

void Map::SetTextureOffset(float u, float v)
{
    m_offsetU = u;
    m_offsetV = v;
}

void Map::SetTextureScale(float u, float v)
{
    m_scaleU = u;
    m_scaleV = v;
}

bool Map::IsChanged()
{
    // A frame-animated map reports a change on every call and leaves the flag set. Other maps
    // report the flag once and clear it.
    if ((m_frameRate > 0.0f || m_fixedFrame >= 0) && !m_textures.empty())
        return true;
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

// --- Loading ---

void Map::Init(const TextureMapSource& record, const TextureImageMap& images, ITextureCache* cache,
               const std::string& prefix)
{
    m_changed = true;
    // The name is the prefix plus the first image. EnvironmentMap::Load shares its completed cube
    // under this name, and AdoptSharedCube looks it up the same way.
    m_name = record.images.empty() ? "Unloaded" : prefix + record.images[0];
    m_addressModeFlags = static_cast<uint16_t>(record.addressModes);
    // Two 2-bit fields plus one give the D3D address modes 1 to 4. Flags 0x24 give u 2 (mirror)
    // and v 3 (clamp). DiffuseAlphaMap::Load reads bit 0 as its brightness threshold switch.
    m_addressU = ((m_addressModeFlags >> 2) & 3) + 1;
    m_addressV = ((m_addressModeFlags >> 4) & 3) + 1;
    m_texCoordIndex = static_cast<uint16_t>(record.texCoordChannel);
    // The owner must be in place before any image loads, because EnvironmentMap::Load shares the
    // completed cube under it.
    if (GetMapType() == kEnvironmentMapType)
        if (auto* environment = dynamic_cast<EnvironmentMap*>(this))
            environment->m_pCubeOwner = cache;
    for (size_t index = 0; index < record.images.size(); ++index) {
        // A failed image leaves no slot, so later images move down in m_textures and the count can
        // differ from the record's.
        if (IDirect3DTexture9* texture = FindOrLoad(record, images, cache, prefix, index))
            m_textures.push_back(texture);
        // A cube completed by an earlier map of the same name is taken as it is; its faces are not loaded
        // again.
        if (index == 0 && GetMapType() == kEnvironmentMapType)
            if (auto* environment = dynamic_cast<EnvironmentMap*>(this))
                if (environment->AdoptSharedCube(prefix + record.images[0]))
                    break;
    }
}

IDirect3DTexture9* Map::FindOrLoad(const TextureMapSource& record, const TextureImageMap& images, ITextureCache* cache,
                                   const std::string& prefix, size_t index)
{
    const std::string& name = record.images[index];
    const ITextureCache::Key key(prefix + name, GetMapType());
    // The authored width is kept apart from the modified one so that CountSkippedLevels can
    // compare the two.
    const UINT authoredWidth = static_cast<UINT>(record.width);
    UINT width = authoredWidth;
    UINT height = static_cast<UINT>(record.height);
    if (s_pSizeModifier)
        s_pSizeModifier->ModifyTextureSize(name, width, height);

    // The key holds the prefix and the map type, so one file loaded as a different kind of map
    // gets a separate entry. m_freshlyLoaded reflects only the latest image looked up.
    if (IDirect3DTexture9* cached = cache->FindTexture(key)) {
        m_freshlyLoaded = false;
        return cached;
    }

    TextureInfo info;
    info.width = width;
    info.height = height;
    info.name = name;
    info.count = static_cast<UINT>(record.images.size());
    info.index = static_cast<UINT>(index);
    info.skipLevels = CountSkippedLevels(authoredWidth, width);

    TextureData data;
    Storage::CMainStorage* storage = nullptr;
    Storage::IStorageFile* file = nullptr;
    const auto image = images.find(name);
    // An image supplied in memory wins over storage; an entry without data falls through to
    // storage.
    if (image != images.end() && image->second.data) {
        data = image->second;
    } else if (!Storage::IsLeafName(name)) {
        // Content names only ever name a file of the searched folders; a path is not followed.
        LogPrintf(&g_Log, "Texture name is not a plain file name: %s\n", name.c_str());
        LogPrintf(&g_Log, "FAILED to find and load texture: %s\n", name.c_str());
    } else {
        storage = Storage::CMainStorage::GetInstance();
        file = storage->OpenFile(name.c_str());
        if (file) {
            data.length = file->GetSize();
            data.data = file->GetData(data.length);
        } else {
            LogPrintf(&g_Log, "FAILED to find and load texture: %s\n", name.c_str());
        }
    }
    IDirect3DTexture9* texture = nullptr;
    // Failed or empty loads are not cached, so the next map of that name tries again.
    if (data.data && data.length != 0) {
        texture = Load(cache->GetDevice(), data, info);
        if (texture)
            cache->AddTexture(key, texture);
    }
    // Set even when the load failed.
    m_freshlyLoaded = true;
    // The file's data is released right after Load, so Load must not keep data.data.
    if (file) {
        file->ReleaseData();
        storage->CloseFile(file);
    }
    return texture;
}

// --- DiffuseMap and its kinds ---

UINT DiffuseMap::s_mipLevels = 1;
UINT DiffuseAlphaMap::s_mipLevels = 1;
UINT LightMap::s_mipLevels = 1;
UINT AlphaMap::s_mipLevels = 1;

IDirect3DTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info)
{
    const std::string extension = Extension(info.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Exact lowercase comparisons: ".dds" passes D3DFMT_UNKNOWN, while ".DDS" gets the opaque
    // format like any other non-png, non-tga name.
    if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaTextureFormat(device);
    else if (extension != ".dds")
        format = ChooseOpaqueTextureFormat(device);
    return LoadTextureFromMemory(data, info, s_mipLevels, format);
}

IDirect3DTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info)
{
    const D3DFORMAT format =
        EndsWithDdsIgnoringCase(info.name) ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaTextureFormat(device);
    IDirect3DTexture9* texture = LoadTextureFromMemory(data, info, s_mipLevels, format);
    // Bit 0 of the address-mode flags switches the threshold. A failed load passes null, which
    // SetAlphaFromBrightness ignores.
    if (TakesAlphaFromBrightness(info.name))
        SetAlphaFromBrightness(texture, (GetAddressModeFlags() & 1) != 0);
    return texture;
}

void DiffuseAlphaMap::Init(const TextureMapSource& record, const TextureImageMap& images, ITextureCache* cache,
                           DiffuseMap* diffuse)
{
    if (!diffuse) {
        Map::Init(record, images, cache, std::string());
        return;
    }
    // The diffuse name becomes the cache prefix because the combined pixels depend on the diffuse:
    // one alpha image paired with two diffuse maps gets two cache entries.
    Map::Init(record, images, cache, diffuse->GetName());
    // A cached texture was combined when it was first loaded.
    if (IsFreshlyLoaded())
        CombineWithDiffuse(diffuse);
}

void DiffuseAlphaMap::CombineWithDiffuse(DiffuseMap* diffuse)
{
    const size_t count = GetTextureCount();
    // Textures pair by position, so both maps must hold the same count.
    if (!diffuse || count == 0 || count != diffuse->GetTextureCount())
        return;
    for (size_t i = 0; i < count; ++i) {
        IDirect3DTexture9* own = GetTextures()[i];
        IDirect3DTexture9* theirs = diffuse->GetTextures()[i];
        if (CopyTexturePixels(own, theirs))
            continue;
        LogPrintf(&g_Log, "Can't combine two textures: '%s' and '%s'. ", GetName().c_str(), diffuse->GetName().c_str());
        const DWORD ownLevels = own->GetLevelCount();
        const DWORD theirLevels = theirs->GetLevelCount();
        if (ownLevels != theirLevels)
            LogPrintf(&g_Log, "There are have different mipmap levels: %u and %u. ", static_cast<unsigned>(ownLevels),
                      static_cast<unsigned>(theirLevels));
        const D3DSURFACE_DESC ownTop = TopLevel(own);
        const D3DSURFACE_DESC theirTop = TopLevel(theirs);
        if (ownTop.Width != theirTop.Width || ownTop.Height != theirTop.Height)
            LogPrintf(&g_Log, "There are have different sizes: (%u, %u) and (%u, %u).", ownTop.Width, ownTop.Height,
                      theirTop.Width, theirTop.Height);
        LogPrintf(&g_Log, "\n");
    }
}

IViewMatrixSource* ProjectionMap::s_pProjector = nullptr;

void ProjectionMap::SetProjectionSize(float width, float height)
{
    m_projectionWidth = width;
    m_projectionHeight = height;
}

void ProjectionMap::UpdateTransform(IViewMatrixSource* viewCamera)
{
    Map::UpdateTransform(viewCamera);
    // Without a projector or a camera the matrix stays as Map::UpdateTransform left it.
    if (!s_pProjector || !viewCamera)
        return;
    // Both view matrices are refreshed before they are read.
    viewCamera->UpdateViewMatrix();
    s_pProjector->UpdateViewMatrix();
    // The bias carries the animated scroll only: without an animation the matrix still holds the last
    // projection, whose translation must not feed into the next one.
    D3DXMATRIX& transform = TextureTransform();
    const bool scrolled = IsTransformAnimated() && HasTexture();
    const float scrollU = scrolled ? transform._31 : 0.0f;
    const float scrollV = scrolled ? transform._32 : 0.0f;
    // Scales projector space into texture space with v flipped: x equal to the width gives u 1,
    // minus the width gives u 0, and y equal to the height gives v 0.
    const D3DXMATRIX bias(0.5f / m_projectionWidth, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f / m_projectionHeight, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, scrollU + 0.5f, scrollV + 0.5f, 0.0f, 1.0f);
    // Camera space goes back to world, then into the projector's view, then through the bias.
    transform = Inverse(viewCamera->GetViewMatrix()) * s_pProjector->GetViewMatrix() * bias;
    MarkChanged();
}

IDirect3DTexture9* LightMap::Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info)
{
    // An exact lowercase ".dds" keeps its file's format; any other name, ".DDS" included, gets the
    // light-map format.
    const D3DFORMAT format = Extension(info.name) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightMapTextureFormat(device);
    return LoadTextureFromMemory(data, info, s_mipLevels, format);
}

IDirect3DTexture9* AlphaMap::Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info)
{
    const D3DFORMAT format = EndsWithDdsIgnoringCase(info.name) ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat(device);
    IDirect3DTexture9* texture = LoadTextureFromMemory(data, info, s_mipLevels, format);
    // Always without threshold: alpha is the plain brightness mean.
    if (TakesAlphaFromBrightness(info.name))
        SetAlphaFromBrightness(texture, false);
    return texture;
}

// --- EnvironmentMap ---

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map()
{
    *this = other;
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    Map::operator=(other);
    m_pCubeTexture = other.m_pCubeTexture;
    return *this;
}

void EnvironmentMap::UpdateTransform(IViewMatrixSource* viewCamera)
{
    // The base matrix is replaced below, except when a cube exists but no camera is given, in
    // which case it is kept.
    Map::UpdateTransform(viewCamera);
    if (m_pCubeTexture) {
        if (!viewCamera)
            return;
        D3DXMATRIX cameraToWorld = Inverse(viewCamera->GetViewMatrix());
        // Reflection vectors are directions, so only the rotation of the inverse view is used.
        cameraToWorld._41 = cameraToWorld._42 = cameraToWorld._43 = 0.0f;
        TextureTransform() = cameraToWorld * CubeBasis();
    } else {
        TextureTransform() = kSphereMap;
    }
    MarkChanged();
}

DWORD EnvironmentMap::GetTexCoordIndex() const
{
    // Texgen follows the texture: reflection vectors look up the cube, and camera-space normals
    // feed the sphere map.
    return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTextureTransformFlags() const
{
    // A cube lookup needs three coordinates, a sphere map two.
    return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetTexture()
{
    if (m_pCubeTexture)
        return m_pCubeTexture.Get();
    return GetTextureCount() > 0 ? GetTextures()[0] : nullptr;
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube)
{
    // Marked complete so that Load skips any further faces of the record.
    m_pCubeTexture = TComRef<IDirect3DCubeTexture9>::Share(cube);
    m_cubeComplete = true;
}

bool EnvironmentMap::AdoptSharedCube(const std::string& name)
{
    IDirect3DCubeTexture9* shared = FindSharedCube(name);
    if (!shared)
        return false;
    SetCubeTexture(shared);
    return true;
}

IDirect3DCubeTexture9* EnvironmentMap::FindSharedCube(const std::string& name)
{
    const auto found = SharedCubes().find(name);
    return found == SharedCubes().end() ? nullptr : found->second.cube.Get();
}

void EnvironmentMap::ClearSharedCubes()
{
    SharedCubes().clear();
}

void EnvironmentMap::ClearSharedCubes(const ITextureCache* owner)
{
    // Removes only the cubes this cache completed; those of other caches stay shared.
    std::erase_if(SharedCubes(), [owner](const auto& entry) { return entry.second.owner == owner; });
}

IDirect3DTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info)
{
    // Once complete (adopted, finished or failed) the remaining images yield nothing, so Init adds
    // no texture for them.
    if (m_cubeComplete)
        return nullptr;
    const D3DFORMAT format = ChooseOpaqueTextureFormat(device);
    // With 7 images, index 3 is face 2. With 6 images, index 3 is face 3, and index 0 serves as
    // both the flat image and face 0.
    const bool separateFaces = info.count > kCubeFaces;
    IDirect3DTexture9* flat = nullptr;
    // Only the first image makes a flat texture, with one level at the record's size.
    if (info.index == 0) {
        const HRESULT result = CDeviceStateManager::CreateTextureFromFileInMemoryEx(
            data.data, data.length, info.width, info.height, 1, 0, format, D3DPOOL_MANAGED, GetTextureLoadFilter(),
            D3DX_DEFAULT, 0, nullptr, nullptr, &flat);
        if (FAILED(result)) {
            flat = nullptr;
            LogErrorAt(kSourceFile, kLineEnvironmentTexture);
            LogPrintf(&g_Log, "Error creating EnvironmentMap %s: %s\n", info.name.c_str(), DXGetErrorStringA(result));
        }
        if (separateFaces)
            return flat;
    }
    // Created on the first face, square at the record's width, and reused for the later faces.
    if (!m_pCubeTexture) {
        // At the authored size the cube may take hundreds of MiB: a face that is no image makes none.
        if (!IsFaceImage(data))
            return flat;
        const HRESULT result =
            CDeviceStateManager::CreateCubeTexture(info.width, 1, 0, format, D3DPOOL_MANAGED, m_pCubeTexture.Put());
        if (FAILED(result)) {
            LogPrintf(&g_Log, "Warning: Can't create cube environment map!\n");
            m_cubeComplete = true;
            // The flat texture still serves as a sphere map (and must not be lost).
            return flat;
        }
        CResourceManager::GetInstance()->AddTexture(m_pCubeTexture.Get());
    }
    const UINT face = separateFaces ? info.index - 1 : info.index;
    LoadCubeFace(face, data);
    // Only the last face completes and shares the cube; a record with fewer faces leaves it
    // unshared and open.
    if (face == kCubeFaces - 1) {
        m_cubeComplete = true;
        ShareCube(GetName(), m_pCubeTexture.Get(), m_pCubeOwner);
    }
    // flat stays null for any image but the first, so Init keeps at most the flat texture.
    return flat;
}

bool EnvironmentMap::IsFaceImage(const TextureData& data)
{
    D3DXIMAGE_INFO image{};
    // Reads only the header, so nothing is decoded or allocated for a face that is no image.
    const HRESULT result = D3DXGetImageInfoFromFileInMemory(data.data, data.length, &image);
    if (FAILED(result)) {
        LogErrorAt(kSourceFile, kLineCubeFace);
        LogPrintf(&g_Log, "Error: %s\n", DXGetErrorStringA(result));
    }
    return SUCCEEDED(result);
}

void EnvironmentMap::LoadCubeFace(UINT face, const TextureData& data)
{
    // Indices past the six faces are ignored.
    if (face >= kCubeFaces)
        return;
    TComRef<IDirect3DSurface9> surface;
    HRESULT result = m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, surface.Put());
    // D3DX converts and scales the image to the face's size and format, with the default filter.
    if (SUCCEEDED(result))
        result = D3DXLoadSurfaceFromFileInMemory(surface.Get(), nullptr, nullptr, data.data, data.length, nullptr,
                                                 D3DX_DEFAULT, 0, nullptr);
    if (FAILED(result)) {
        LogErrorAt(kSourceFile, kLineCubeFace);
        LogPrintf(&g_Log, "Error: %s\n", DXGetErrorStringA(result));
    }
}

// --- Alpha from brightness and the older merge ---

void SetAlphaFromBrightness(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        const PixelLayout layout = GetPixelLayout(desc.Format);
        // A format without a known layout stops all later levels too.
        if (layout.bits == 0) {
            LogErrorAt(kSourceFile, kLineBrightnessFormat);
            return;
        }
        D3DLOCKED_RECT locked{};
        // A level that fails to lock is skipped and the rest still go on.
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            LogErrorAt(kSourceFile, kLineBrightnessLock);
            continue;
        }
        BrightnessToAlpha(locked, desc, layout, threshold);
        texture->UnlockRect(level);
    }
}

void MergeDiffuseIntoAlpha(const char* diffuseName, const char* alphaName, IDirect3DTexture9* alphaTexture,
                           IDirect3DTexture9* diffuseTexture)
{
    if (!alphaTexture || !diffuseTexture)
        return;
    // The diffuse texture's level count drives the loop.
    const DWORD levels = diffuseTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        // A size mismatch ends the merge; levels already merged keep their new colour.
        if (!SameLevelSize(diffuseTexture, alphaTexture, level)) {
            LogPrintf(&g_Log, "Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf(&g_Log, "\tAlpha: %s\n", alphaName);
            LogPrintf(&g_Log, "\tDiffuse: %s\n", diffuseName);
            return;
        }
        D3DSURFACE_DESC diffuseDesc{};
        D3DSURFACE_DESC alphaDesc{};
        diffuseTexture->GetLevelDesc(level, &diffuseDesc);
        alphaTexture->GetLevelDesc(level, &alphaDesc);
        const PixelLayout diffuse = GetPixelLayout(diffuseDesc.Format);
        const PixelLayout alpha = GetPixelLayout(alphaDesc.Format);
        if (diffuse.bits == 0) {
            LogErrorAt(kSourceFile, kLineMergeDiffuseFormat);
            return;
        }
        if (alpha.bits == 0) {
            LogErrorAt(kSourceFile, kLineMergeAlphaFormat);
            return;
        }
        D3DLOCKED_RECT diffuseBits{};
        if (FAILED(diffuseTexture->LockRect(level, &diffuseBits, nullptr, 0))) {
            LogErrorAt(kSourceFile, kLineMergeLock);
            continue;
        }
        D3DLOCKED_RECT alphaBits{};
        if (FAILED(alphaTexture->LockRect(level, &alphaBits, nullptr, 0))) {
            // The diffuse lock is undone before the level is skipped.
            diffuseTexture->UnlockRect(level);
            continue;
        }
        // Both level sizes are equal here, so the alpha description gives the size for both.
        MergeLevel(diffuseBits, diffuse, alphaBits, alpha, alphaDesc);
        alphaTexture->UnlockRect(level);
        diffuseTexture->UnlockRect(level);
    }
}
