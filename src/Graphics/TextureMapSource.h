// What texture maps are loaded from, in Graphics' own terms: the values of one texture-map record of a
// material, the image bytes carried with the scene, and the cache of textures loaded before. The scene
// turns its pack records into these and implements the cache.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/TextureData.h"
#include "Platform/D3D9/D3D9.h"

// One texture map of a material: its addressing bits, texture-coordinate channel, authored size (0 when
// absent) and the names of its images, in order.
struct TextureMapSource {
    int32_t addressModes = 0;
    int32_t texCoordChannel = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::string> images;
};

// Image files carried with the scene, by their exact names; the bytes belong to whoever built the map and
// outlive the loading. Images not found here are read from the main storage.
using TextureImageMap = std::map<std::string, TextureData>;

// Where texture maps find the textures loaded before and enter those they load, by key: the map's name
// prefix followed by the image name, and the map type. The device is the one loading checks display modes
// and formats on.
class ITextureCache {
public:
    using Key = std::pair<std::string, int>;

    virtual IDirect3DDevice9* GetDevice() const = 0;
    // The texture entered under the key, or null.
    virtual IDirect3DTexture9* FindTexture(const Key& key) const = 0;
    // Enters a texture under a key not in the cache; the cache takes over the caller's reference.
    virtual void AddTexture(const Key& key, IDirect3DTexture9* texture) = 0;

protected:
    ~ITextureCache() = default;
};
