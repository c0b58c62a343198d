// A scene: its loaded nodes, materials, the textures loaded for them and the packs parsed ahead of loading. Texture maps look textures up in
// the scene's texture cache by (key, map type) and enter what they load; the cache holds one reference to
// each texture, which the scene releases when it is destroyed. The device is the one the scene was given;
// texture loading checks display modes and formats on it.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Effects/Material.h"
#include "Graphics/TexMap.h"
#include "Graphics/TextureMapSource.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/Object.h"
#include "Scene/ScenePackCache.h"
#include "Utils/Log.h"

class Scene : public ITextureCache {
public:
    using TextureKey = ITextureCache::Key;
    using TextureCache = std::map<TextureKey, IDirect3DTexture9*>;

    explicit Scene(IDirect3DDevice9* device) : m_pDevice(device) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Environment cubes shared between the scene's materials are let go with the scene, so that none
    // outlives the device.
    ~Scene()
    {
        for (auto& entry : m_objects)
            delete entry.second;
        for (auto& entry : m_materials)
            delete entry.second;
        for (auto& entry : m_textureCache)
            entry.second->Release();
        EnvironmentMap::ClearSharedCubes();
    }

    IDirect3DDevice9* GetDevice() const override { return m_pDevice; }
    TextureCache& GetTextureCache() { return m_textureCache; }

    IDirect3DTexture9* FindTexture(const TextureKey& key) const override
    {
        const auto found = m_textureCache.find(key);
        return found != m_textureCache.end() ? found->second : nullptr;
    }
    void AddTexture(const TextureKey& key, IDirect3DTexture9* texture) override { m_textureCache[key] = texture; }

    // Parses the pack of that name from the main storage into the parsed-pack cache and gives its item
    // count, the steps its loading will report; 0 when it cannot be opened.
    int ParseSceneFile(const std::string& name) { return m_parsedPacks.ParseSceneFile(name); }
    ScenePackCache& GetParsedPacks() { return m_parsedPacks; }

    // Registers the object under its name; the scene owns it from then on. A null object does nothing; a
    // name already taken is refused with a log line, and the caller keeps the object.
    bool AddObject(Object* object)
    {
        if (!object)
            return false;
        if (!m_objects.emplace(object->GetName(), object).second) {
            LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", object->GetName().c_str());
            return false;
        }
        return true;
    }
    // The object of that name when it is of that kind; Object::kPlainObject stands for any kind.
    Object* FindObject(const std::string& name, int kind) const
    {
        const auto found = m_objects.find(name);
        if (found == m_objects.end())
            return nullptr;
        Object* object = found->second;
        return kind == Object::kPlainObject || object->GetType() == kind ? object : nullptr;
    }

    // Every registered object by name.
    const std::map<std::string, Object*>& GetObjects() const { return m_objects; }

    // The scene's materials by name; the scene owns them. A material stored under a name that already has
    // one replaces the pointer (the old material is not deleted).
    Material* FindMaterial(const std::string& name) const
    {
        const auto found = m_materials.find(name);
        return found != m_materials.end() ? found->second : nullptr;
    }
    void AddMaterial(const std::string& name, Material* material) { m_materials[name] = material; }

    // Regular expressions (ECMAScript, whole names) that pick the objects whose meshes draw with smoothed
    // normals.
    void AddNamePattern(const std::string& pattern) { m_namePatterns.push_back(pattern); }
    bool MatchesNamePattern(const std::string& name) const
    {
        for (const std::string& pattern : m_namePatterns)
            if (std::regex_match(name, std::regex(pattern, std::regex::ECMAScript)))
                return true;
        return false;
    }

private:
    std::map<std::string, Object*> m_objects;
    std::map<std::string, Material*> m_materials;
    TextureCache m_textureCache;
    IDirect3DDevice9* m_pDevice;
    ScenePackCache m_parsedPacks;
    std::vector<std::string> m_namePatterns;
};
