// Materials over a recording device: effect files in memory behind the main storage, one small image for
// texture maps, a texture cache, and helpers for records, lights and the effects the tests share.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Support/EffectStorage.h"
#include "EffectsDeviceFixture.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Graphics/TextureMapSource.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Support/ImageFiles.h"
#include "Utils/Storage.h"

namespace EffectsTest {

using Platform::FloatBits;
using TestSupport::EffectStorage;

inline std::string EffectText(const std::string& name, const std::vector<std::string>& textures)
{
    std::string text = "<Effect><Name>" + name + "</Name><Condition>";
    for (const std::string& texture : textures)
        text += "<Texture>" + texture + "</Texture>";
    return text + "</Condition><Technique><Name>T</Name><Pass></Pass></Technique></Effect>";
}

// Textures by key; holds one reference to each until released.
class TextureCache : public ITextureCache {
public:
    explicit TextureCache(IDirect3DDevice9* device = nullptr) : m_device(device) {}
    void SetDevice(IDirect3DDevice9* device) { m_device = device; }
    IDirect3DDevice9* GetDevice() const override { return m_device; }
    IDirect3DTexture9* FindTexture(const Key& key) const override
    {
        const auto found = m_textures.find(key);
        return found == m_textures.end() ? nullptr : found->second;
    }
    void AddTexture(const Key& key, IDirect3DTexture9* texture) override { m_textures[key] = texture; }
    void Release()
    {
        for (auto& [key, texture] : m_textures)
            texture->Release();
        m_textures.clear();
    }

private:
    IDirect3DDevice9* m_device;
    std::map<Key, IDirect3DTexture9*> m_textures;
};

class MaterialFixture : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&storage, true);
        cache.SetDevice(m_device);
        m_image = TestSupport::MakeBmp(4, 4, 0x808080);
        images["d.bmp"] = TextureData{m_image.data(), static_cast<UINT>(m_image.size())};
    }
    void TearDown() override
    {
        for (DWORD stage = 0; stage < 8; ++stage)
            m_device->SetTexture(stage, nullptr);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&storage);
        ReleaseNormalizationCubeMap();
        cache.Release();
        DeviceFixture::TearDown();
    }

    static MaterialRecord PackRecord(const std::string& name)
    {
        MaterialRecord record;
        record.name = name;
        record.diffuse = {1, 1, 1, 1};
        record.ambient = {1, 1, 1, 1};
        return record;
    }
    static TextureMapSource MapSource(int32_t addressModes)
    {
        TextureMapSource source;
        source.addressModes = addressModes;
        source.images = {"d.bmp"};
        return source;
    }

    // "MatDiffMix" prints a technique named after the mix number; "BasicPlain" has the technique "Plain".
    void AddMixEffects()
    {
        storage.files["MIX.XML"] = "<Effect><Name>MatDiffMix</Name><Condition></Condition>"
                                   "<lua>print('<Technique><Name>Mix' .. Variable.MatDiffMixType .. "
                                   "'</Name><Pass/></Technique>')</lua></Effect>";
        storage.files["PLAIN.XML"] =
            "<Effect><Name>BasicPlain</Name><Condition/><Technique><Name>Plain</Name><Pass/></Technique></Effect>";
    }
    // "BasicOmni": an "OmniPass" technique of `passes` passes reading the light's position; "AmbientOne": one
    // ambient pass. Neither asks for maps.
    void AddOmniEffects(int passes)
    {
        std::string omni = "<Effect><Name>BasicOmni</Name><Condition/><Technique><Name>OmniPass</Name>";
        for (int pass = 0; pass < passes; ++pass)
            omni += "<Pass><VertexShaderConstant Type='Float4' Value='Variable:LightPosition'/></Pass>";
        storage.files["OMNI.XML"] = omni + "</Technique></Effect>";
        storage.files["AMBIENT.XML"] = "<Effect><Name>AmbientOne</Name><Condition/>"
                                       "<Technique><Name>Ambient</Name><Pass/></Technique></Effect>";
    }
    // A point light at (x, 0, 0) in the slot, enabled.
    void EnableLight(DWORD slot, float x)
    {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Position = {x, 0, 0};
        light.Diffuse = {1, 1, 1, 1};
        m_states->SetLight(slot, &light);
        m_states->LightEnable(slot, TRUE);
    }

    EffectStorage storage;
    TextureImageMap images;
    TextureCache cache;

private:
    TestSupport::Bytes m_image;
};

}  // namespace EffectsTest
