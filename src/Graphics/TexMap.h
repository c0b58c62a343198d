// Texture maps: the texture slots of a material. A map holds its frames (textures shown in turn at a frame
// rate), an animated 2D texture transform (rotation, scroll, scale), the texture-coordinate index and
// transform flags the material hands to its effect, and the two address modes. The kinds differ in how
// they load their images, in the map type they report (the second half of the texture-cache key)
// and in how they build the transform: the environment kind can hold a cube texture and transforms by the
// view camera, the projection kind projects its texture from a projector camera.
//
// Maps do not own their frames: the texture cache, or the client that added them, keeps them
// alive. An environment map holds one reference to its cube texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/TextureData.h"
#include "Graphics/TextureMapSource.h"
#include "Graphics/ViewMatrixSource.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"
#include "Utils/Timer.h"

class Map {
public:
    // Rotation speed (radians per second) about the centre, scroll speeds (texture units per second) and
    // scales.
    struct TransformAnimation {
        float rotationSpeed = 0.0f;
        float centerU = 0.0f;
        float centerV = 0.0f;
        float scrollSpeedU = 0.0f;
        float scrollSpeedV = 0.0f;
        float scaleU = 1.0f;
        float scaleV = 1.0f;

        TransformAnimation() = default;
        // A copy running `factor` times as fast: the speeds are scaled, the centre and scales kept.
        TransformAnimation(const TransformAnimation& other, float factor);
    };

    // Eleven values kept for clients; a new record holds 0 in 0 to 3 and 10 and random values from 0 to
    // 1000 in 4 to 9.
    struct AuxParams {
        float values[11];
        AuxParams();
    };

    // The bytes and loading parameters of one image, as the texture loader takes them.
    using TextureData = ::TextureData;
    using TextureInfo = ::TextureInfo;

    // The application's say in texture sizes: called with each image's name and size before it loads.
    class CTextureSizeModifier {
    public:
        virtual void ModifyTextureSize(const std::string& name, UINT& width, UINT& height) = 0;

    protected:
        ~CTextureSizeModifier() = default;
    };

    Map();

    // Builds the texture transform for the current time. Maps that follow the viewer build it as seen
    // through `viewCamera`; without one they keep the transform they have.
    virtual void UpdateTransform(IViewMatrixSource* viewCamera);
    // Creates a texture from an image file; null when it cannot. The device serves the format checks;
    // textures are created on the device state manager's device.
    virtual IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info) = 0;
    virtual int GetMapType() const = 0;
    // The fixed frame when there is one, else 0 without animation, else the frame for the current time.
    virtual int GetFrameIndex();
    // Starts the frame animation anew at this rate (0: none).
    virtual void SetFrameRate(float framesPerSecond);
    // Puts the frame animation's clock at -seconds.
    virtual void SetTimeOffset(float seconds);
    virtual void SetTransformAnimation(const TransformAnimation& animation, float startTime);
    virtual TransformAnimation* GetTransformAnimation(TransformAnimation* out) const;
    virtual void SetAuxParams(const AuxParams& params);
    // Appends a frame; the map takes no reference.
    virtual void AddTexture(IDirect3DTexture9* texture);
    // The value for D3DTSS_TEXCOORDINDEX.
    virtual DWORD GetTexCoordIndex() const;
    // Moves the map to another texture-coordinate set; the map counts as changed.
    void SetTexCoordIndex(DWORD index)
    {
        m_texCoordIndex = static_cast<uint16_t>(index);
        MarkChanged();
    }
    virtual ~Map() = default;
    // The value for D3DTSS_TEXTURETRANSFORMFLAGS.
    virtual DWORD GetTextureTransformFlags() const;
    // The texture to bind now, or null.
    virtual IDirect3DBaseTexture9* GetTexture();

    // Loads every image of a record: names the map (`prefix` followed by the first image name, "Unloaded"
    // without images), sets the address modes and coordinate channel, and takes each image from the
    // texture cache, or loads it from the carried images or the main storage and enters it in the cache.
    // Images that cannot be found or loaded are logged and left out.
    void Init(const TextureMapSource& record, const TextureImageMap& images, ITextureCache* cache,
              const std::string& prefix);

    std::string GetName() const { return m_name; }
    // The frames as an array, null when there are none.
    IDirect3DTexture9** GetTextures() { return m_textures.empty() ? nullptr : m_textures.data(); }
    size_t GetTextureCount() const { return m_textures.size(); }
    void ClearTextures();
    void SetAddressModes(DWORD u, DWORD v);
    DWORD GetAddressU() const { return m_addressU; }
    DWORD GetAddressV() const { return m_addressV; }
    uint16_t GetAddressModeFlags() const { return m_addressModeFlags; }
    void SetTextureOffset(float u, float v);
    void SetTextureScale(float u, float v);
    const D3DXMATRIX* GetTextureTransform() const { return &m_textureTransform; }
    void SetFixedFrame(int frame) { m_fixedFrame = frame; }
    int GetFixedFrame() const { return m_fixedFrame; }
    float GetFrameRate() const { return m_frameRate; }
    // Changes the rate and goes on from the frame shown now.
    void ChangeFrameRate(float framesPerSecond);
    // True while the map animates frames (and has one); otherwise whether anything changed since the
    // last call, which clears the mark.
    bool IsChanged();
    // Whether the last image Init processed was loaded rather than found in the cache.
    bool IsFreshlyLoaded() const { return m_freshlyLoaded; }

    // Process-wide loading settings. The modifier is not owned; null leaves sizes alone.
    static void SetTextureSizeModifier(CTextureSizeModifier* modifier) { s_pSizeModifier = modifier; }
    static CTextureSizeModifier* GetTextureSizeModifier() { return s_pSizeModifier; }
    // The D3DX filter images are resized with; returns the previous one.
    static DWORD SetTextureLoadFilter(DWORD filter);
    static DWORD GetTextureLoadFilter();

protected:
    bool HasTexture() const { return !m_textures.empty(); }
    bool IsTransformAnimated() const { return m_transformAnimated; }
    void MarkChanged() { m_changed = true; }
    D3DXMATRIX& TextureTransform() { return m_textureTransform; }

private:
    static CTextureSizeModifier* s_pSizeModifier;

    // Finds or loads one image of the record; null when it has no texture.
    IDirect3DTexture9* FindOrLoad(const TextureMapSource& record, const TextureImageMap& images, ITextureCache* cache,
                                  const std::string& prefix, size_t index);

    std::string m_name;
    uint16_t m_texCoordIndex = 0;
    std::vector<IDirect3DTexture9*> m_textures;
    CLocalTimer m_frameTimer;
    float m_frameRate = 0.0f;
    uint16_t m_addressModeFlags = 0;
    DWORD m_addressU = D3DTADDRESS_WRAP;
    DWORD m_addressV = D3DTADDRESS_WRAP;
    CLocalTimer m_transformTimer;
    bool m_transformAnimated = false;
    bool m_auxParamsSet = false;
    TransformAnimation m_transformAnimation;
    AuxParams m_auxParams;
    // Angle, centre u and v, scroll u and v, scale u and v of the last update.
    float m_lastTransform[7] = {0, 0, 0, 0, 0, 1, 1};
    float m_offsetU = 0.0f;
    float m_offsetV = 0.0f;
    float m_scaleU = 1.0f;
    float m_scaleV = 1.0f;
    D3DXMATRIX m_textureTransform;
    bool m_freshlyLoaded = false;
    bool m_changed = false;
    float m_phaseOffset = 0.0f;
    int m_fixedFrame = -1;
};

class DiffuseMap : public Map {
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info) override;
    int GetMapType() const override { return 0; }
    virtual void SetOpacity(uint8_t opacity) { m_opacity = opacity; }
    virtual uint8_t GetOpacity() const { return m_opacity; }

    // Mip levels of diffuse and projection images (0: the whole chain); 1 at start.
    static void SetMipLevels(UINT levels) { s_mipLevels = levels; }
    static UINT GetMipLevels() { return s_mipLevels; }

private:
    static UINT s_mipLevels;
    uint8_t m_opacity = 255;
};

// A diffuse texture with alpha: either one image that carries its alpha (or gets it from its brightness),
// or an alpha image into which a diffuse map's colour is merged.
class DiffuseAlphaMap : public DiffuseMap {
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info) override;
    int GetMapType() const override { return 7; }

    // Loads the record as Map::Init does; with a diffuse map, under the diffuse map's name as prefix (the
    // merged texture is cached per diffuse texture) and, when the images were loaded now, merged with it.
    void Init(const TextureMapSource& record, const TextureImageMap& images, ITextureCache* cache, DiffuseMap* diffuse);
    // Copies the colour of each of the diffuse map's frames into the same frame of this map, keeping this
    // map's alpha; needs the same number of frames on both. Failures are logged.
    void CombineWithDiffuse(DiffuseMap* diffuse);

    static void SetMipLevels(UINT levels) { s_mipLevels = levels; }
    static UINT GetMipLevels() { return s_mipLevels; }

private:
    static UINT s_mipLevels;
};

// A diffuse map projected from the projector camera as seen from the projection view camera.
class ProjectionMap : public DiffuseMap {
public:
    void UpdateTransform(IViewMatrixSource* viewCamera) override;
    int GetMapType() const override { return 9; }
    void SetProjectionSize(float width, float height);

    static void SetProjector(IViewMatrixSource* camera) { s_pProjector = camera; }
    static IViewMatrixSource* GetProjector() { return s_pProjector; }

private:
    static IViewMatrixSource* s_pProjector;
    float m_projectionWidth = 1024.0f;
    float m_projectionHeight = 768.0f;
};

class LightMap : public Map {
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info) override;
    int GetMapType() const override { return 6; }

    static void SetMipLevels(UINT levels) { s_mipLevels = levels; }
    static UINT GetMipLevels() { return s_mipLevels; }

private:
    static UINT s_mipLevels;
};

// An alpha texture; images without an alpha channel get alpha from their brightness. The map type is the
// id it was made with (the material makes one for its alpha slot and one for its environment alpha).
class AlphaMap : public Map {
public:
    explicit AlphaMap(int mapId = 5) : m_mapId(mapId) {}
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info) override;
    int GetMapType() const override { return m_mapId; }

    static void SetMipLevels(UINT levels) { s_mipLevels = levels; }
    static UINT GetMipLevels() { return s_mipLevels; }

private:
    static UINT s_mipLevels;
    int m_mapId;
};

// A reflection: a cube texture seen through the view camera, or without one a sphere map. A record with
// more than six images lists a 2D texture and then the six cube faces; otherwise its first image serves as
// the 2D texture and as the first face. Faces follow the +X, -X, +Y, -Y, +Z, -Z order. A completed cube is
// shared, under the map's name, with every later map of that name.
class EnvironmentMap : public Map {
public:
    EnvironmentMap() = default;
    // A new map given the other's values and cube; it has not completed a cube of its own.
    EnvironmentMap(const EnvironmentMap& other);
    // Takes the other's cube with a reference of its own and keeps its own completion mark.
    EnvironmentMap& operator=(const EnvironmentMap& other);

    void UpdateTransform(IViewMatrixSource* viewCamera) override;
    IDirect3DTexture9* Load(IDirect3DDevice9* device, const TextureData& data, const TextureInfo& info) override;
    int GetMapType() const override { return 4; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTextureTransformFlags() const override;
    IDirect3DBaseTexture9* GetTexture() override;

    IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture.Get(); }
    // Holds the cube with a reference of its own (null lets go) and counts it as complete.
    void SetCubeTexture(IDirect3DCubeTexture9* cube);

    // The completed cube shared under a map name, or null.
    static IDirect3DCubeTexture9* FindSharedCube(const std::string& name);
    // Lets go of every shared cube; maps keep the cubes they adopted.
    static void ClearSharedCubes();
    // Lets go of the cubes that maps loading for this cache completed, and of no other.
    static void ClearSharedCubes(const ITextureCache* owner);

private:
    friend class Map;

    // Adopts the cube shared under the name, with a reference of its own; false when there is none.
    bool AdoptSharedCube(const std::string& name);
    // True when the data is an image file; logs the failure otherwise.
    static bool IsFaceImage(const TextureData& data);
    void LoadCubeFace(UINT face, const TextureData& data);

    TComRef<IDirect3DCubeTexture9> m_pCubeTexture;
    bool m_cubeComplete = false;
    // The cache the map last loaded for, which the cube it completes is shared under.
    const ITextureCache* m_pCubeOwner = nullptr;
};

// Alpha from brightness, level by level: the alpha of every pixel of the 32- and 16-bit formats with alpha
// becomes the mean of its colour fields in their own units; with the threshold a mean below 5 becomes
// transparent and any other opaque.
void SetAlphaFromBrightness(IDirect3DTexture9* texture, bool threshold);

// An older form of the diffuse-alpha merge: every level of the alpha texture takes the diffuse texture's
// colour and keeps its alpha. Textures of different sizes are refused with a message naming both.
void MergeDiffuseIntoAlpha(const char* diffuseName, const char* alphaName, IDirect3DTexture9* alphaTexture,
                           IDirect3DTexture9* diffuseTexture);
