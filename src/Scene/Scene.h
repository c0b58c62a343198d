// A scene: its loaded nodes, materials and the textures loaded for them. Texture maps look textures up in
// the scene's texture cache by (key, map type) and enter what they load; the cache holds one reference to
// each texture, which the scene releases when it is destroyed. The device is the one the scene was given;
// texture loading checks display modes and formats on it.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "Graphics/TexMap.h"
#include "Platform/D3D9/D3D9.h"

class Scene {
public:
    using TextureKey = std::pair<std::string, int>;
    using TextureCache = std::map<TextureKey, IDirect3DTexture9*>;

    explicit Scene(IDirect3DDevice9* device) : m_pDevice(device) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Environment cubes shared between the scene's materials are let go with the scene, so that none
    // outlives the device.
    ~Scene()
    {
        for (auto& entry : m_textureCache)
            entry.second->Release();
        EnvironmentMap::ClearSharedCubes();
    }

    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    TextureCache& GetTextureCache() { return m_textureCache; }

private:
    TextureCache m_textureCache;
    IDirect3DDevice9* m_pDevice;
};
