// Lights: scene nodes that carry one Direct3D light each, and the scene's light manager, which once per
// frame hands the enabled lights the device's eight light slots in list order.
#pragma once

#include <string>
#include <vector>

#include "Effects/EffectView.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/Model/Object.h"

class Light : public Object {
public:
    // A light starts disabled; the scene enables it when it enters. `shaderRange` is what effects read as
    // its range; a directional light keeps the default. Lights leave the named objects unlit.
    Light(const ObjectDescription& description, const D3DLIGHT9& light, float shaderRange,
          std::vector<std::string> excludedObjects);

    int GetType() const override { return kLight; }
    // A disabled light keeps its world matrix of the last enabled frame. The light sits at the world
    // translation and shines along the node's negative z axis.
    void UpdateWorldTransform(const D3DXMATRIX& parentWorld, IBillboardCamera* viewer) override;
    using Object::UpdateWorldTransform;

    const D3DLIGHT9& GetLight() const { return m_Light; }
    D3DLIGHT9& GetLight() { return m_Light; }
    D3DXVECTOR3 GetDirection() const;
    bool IsObjectExcluded(const std::string& name) const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    // The device slot of this frame; -1 without one.
    int GetSlot() const { return m_Slot; }
    void SetSlot(int slot) { m_Slot = slot; }
    // Switches the device slot, when the light is enabled and has one.
    void SetHardwareEnabled(bool enabled);
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }

    void SetDiffuse(const D3DCOLORVALUE& color) { m_Light.Diffuse = color; }
    void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = D3DCOLORVALUE{r, g, b, 1}; }
    void SetSpecular(const D3DCOLORVALUE& color) { m_Light.Specular = color; }
    void SetSpecular(float r, float g, float b) { m_Light.Specular = D3DCOLORVALUE{r, g, b, 1}; }
    void SetAttenuation(float constant, float linear, float quadratic);
    void SetRange(float range) { m_Light.Range = range; }
    // The range that shaders and the per-object range test use.
    void SetShaderRange(float range) { m_ShaderRange = range; }
    float GetShaderRange() const { return m_ShaderRange; }
    void SetShaderAttenuationSmooth(float distance) { m_ShaderAttenuationSmooth = distance; }
    float GetShaderAttenuationSmooth() const { return m_ShaderAttenuationSmooth; }

private:
    D3DLIGHT9 m_Light{};
    bool m_bEnabled = false;
    int m_Slot = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<std::string> m_ExcludedObjects;
    float m_ShaderAttenuationSmooth = 0;
    float m_ShaderRange = 0;
};

class CLightManager final : public ILightList {
public:
    static constexpr int kSlots = 8;

    int GetActiveLightCount() const override { return static_cast<int>(m_ActiveLights.size()); }
    EffectLight GetActiveLight(int index) const override;

    void AddLight(Light* light, bool renumber);
    // Numbers the enabled lights from 0 in list order; disabled ones get -1.
    void Renumber();
    // Switches every device slot off, then sets and enables the first eight enabled lights in slots 0 to 7.
    // Lights without a slot this frame are marked with -1. The argument is not used.
    void SetupLights(IDirect3DDevice9* device = nullptr);

    std::vector<Light*>& GetLights() { return m_Lights; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    const std::vector<Light*>& GetActiveLights() const { return m_ActiveLights; }

private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_ActiveLights;
};
