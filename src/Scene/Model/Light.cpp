/*
 * Light nodes keep a Direct3D light whose position and direction follow their world matrix while
 * enabled, and the manager turns enabled lights into device lights once per frame. SetupLights
 * switches every device slot off, then gives enabled lights slots in list order until eight are
 * used, uploads each one and records it as active. GetActiveLight reads that active list by slot
 * index for effects, and Renumber hands out the same list-order numbers without touching the
 * device.
 */
#include "Scene/Model/Light.h"

#include <algorithm>
#include <utility>

#include "Graphics/DeviceStateManager.h"

Light::Light(const ObjectDescription& description, const D3DLIGHT9& light, float shaderRange,
             std::vector<std::string> excludedObjects)
    : Object(description), m_Light(light), m_ExcludedObjects(std::move(excludedObjects))
{
    // Directional lights keep a shader range of 0; point and spot lights take the given range.
    if (m_Light.Type != D3DLIGHT_DIRECTIONAL)
        m_ShaderRange = shaderRange;
}

void Light::UpdateWorldTransform(const D3DXMATRIX& parentWorld, IBillboardCamera* viewer)
{
    if (!m_bEnabled)
        return;
    Object::UpdateWorldTransform(parentWorld, viewer);
    const D3DXMATRIX& world = GetWorldMatrix();
    m_Light.Position = D3DVECTOR{world._41, world._42, world._43};
    // With an identity world matrix this gives position (0, 0, 0) and direction (0, 0, -1).
    m_Light.Direction = D3DVECTOR{-world._31, -world._32, -world._33};
}

D3DXVECTOR3 Light::GetDirection() const
{
    return D3DXVECTOR3(m_Light.Direction.x, m_Light.Direction.y, m_Light.Direction.z);
}

bool Light::IsObjectExcluded(const std::string& name) const
{
    return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), name) != m_ExcludedObjects.end();
}

void Light::SetHardwareEnabled(bool enabled)
{
    // A slot of -1, or one beyond the eight the manager hands out, leaves the device alone.
    if (m_bEnabled && m_Slot >= 0 && m_Slot < CLightManager::kSlots)
        CDeviceStateManager::GetInstance()->LightEnable(static_cast<DWORD>(m_Slot), enabled);
}

void Light::SetAttenuation(float constant, float linear, float quadratic)
{
    m_Light.Attenuation0 = constant;
    m_Light.Attenuation1 = linear;
    m_Light.Attenuation2 = quadratic;
}

EffectLight CLightManager::GetActiveLight(int index) const
{
    const Light* light = m_ActiveLights[static_cast<size_t>(index)];
    const D3DXMATRIX& world = light->GetWorldMatrix();
    // The position's w is the matrix's _44, which is 1 for an affine world matrix.
    return {light->GetLight(), D3DXVECTOR4(world._41, world._42, world._43, world._44), light->GetShaderRange(),
            light->GetShaderAttenuationSmooth()};
}

void CLightManager::AddLight(Light* light, bool renumber)
{
    m_Lights.push_back(light);
    if (renumber)
        Renumber();
}

void CLightManager::Renumber()
{
    int counter = 0;
    for (Light* light : m_Lights)
        light->SetSlot(light->IsEnabled() ? counter++ : -1);
}

void CLightManager::SetupLights(IDirect3DDevice9*)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    for (DWORD slot = 0; slot < CDeviceStateManager::kLights; ++slot)
        if (states->IsLightEnabled(slot))
            states->LightEnable(slot, FALSE);

    m_ActiveLights.clear();
    // A slot left over from an earlier frame would switch off whichever light holds it now.
    for (Light* light : m_Lights) {
        // Once eight lights are active, each later enabled light is marked -1 as well and stays
        // off on the device.
        if (!light->IsEnabled() || m_ActiveLights.size() == kSlots) {
            light->SetSlot(-1);
            continue;
        }
        const DWORD slot = static_cast<DWORD>(m_ActiveLights.size());
        light->SetSlot(static_cast<int>(slot));
        D3DLIGHT9& d3dLight = light->GetLight();
        const D3DXVECTOR3 position = light->GetWorldPosition();
        // The position is written into the light before SetLight, so the device receives this
        // frame's position.
        d3dLight.Position = D3DVECTOR{position.x, position.y, position.z};
        states->SetLight(slot, &d3dLight);
        states->LightEnable(slot, TRUE);
        // Active lights are pushed in slot order, so GetActiveLight(i) reads the light in slot i.
        m_ActiveLights.push_back(light);
    }
}
