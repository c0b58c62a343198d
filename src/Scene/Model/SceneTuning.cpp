// The scene's part of the tuning tree: each light's attenuation, range, colour and switch, and each
// material's effect parameters, bound by path so that the built-in tuning text adjusts them. Bump
// materials of one group ("bump_<group>_...") share one set of values.
#include <string>

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Scene.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

// Every registration below calls its callback at once, so the light takes the tree's values right away.
void BindLight(TuningControl& tuning, const std::string& base, Light* light)
{
    const D3DLIGHT9 initial = light->GetLight();
    const std::string attenuation[3] = {base + "AttenuationConst", base + "AttenuationLinear",
                                        base + "AttenuationQuadratic"};
    tuning.DefineValue(initial.Attenuation0, attenuation[0]);
    tuning.DefineValue(initial.Attenuation1, attenuation[1]);
    tuning.DefineValue(initial.Attenuation2, attenuation[2]);
    // The tuned range is the one shaders and the per-object range test read; the device light keeps the
    // range of its pack.
    tuning.DefineValue(light->GetShaderRange(), base + "Range");
    tuning.DefineValue(1.0f, base + "Enable");

    tuning.Register3(
        attenuation[0], attenuation[1], attenuation[2],
        [light](float constant, float linear, float quadratic) { light->SetAttenuation(constant, linear, quadratic); });
    tuning.Register(base + "Range", [light](float range) { light->SetShaderRange(range); });
    tuning.Register(base + "ShaderAttenuationSmooth",
                    [light](float distance) { light->SetShaderAttenuationSmooth(distance); });
    tuning.Register(base + "Enable", [light](float value) {
        if (value > 0.5f)
            light->Enable();
        else
            light->Disable();
    });

    const std::string color[3] = {base + "Color.r", base + "Color.g", base + "Color.b"};
    tuning.DefineValue(initial.Diffuse.r, color[0]);
    tuning.DefineValue(initial.Diffuse.g, color[1]);
    tuning.DefineValue(initial.Diffuse.b, color[2]);
    tuning.Register3(color[0], color[1], color[2], [light](float r, float g, float b) {
        light->SetDiffuse(r, g, b);
        light->SetSpecular(r, g, b);
    });
}

}  // namespace

void Scene::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    // Listed again at the end, the scene hears of a recompiled effect after the materials registered
    // before it have marked themselves for rebuilding, and binds them anew.
    EffectManager* effects = EffectManager::GetMainInstance();
    effects->Unregister(this);
    effects->Register(this);
    m_pTuning = tuning;
    m_tuningPrefix = prefix;
    BindLightTuning(prefix, tuning);
    BindMaterialTuning(prefix, tuning);
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl* tuning)
{
    for (Light* light : m_lights)
        BindLight(*tuning, prefix + SanitizeTuningName(light->GetName()) + ".", light);
}

int Scene::BindMaterialTuning(const std::string& prefix, TuningControl* tuning)
{
    for (auto& [name, material] : m_materials)
        material->RegisterTuning(*tuning, prefix + "Materials." + SanitizeTuningName(material->GetName()) + ".");
    return tuning->RemapPaths(R"(.*Materials\.[Bb]ump_(.+?)_.+\.(.+))", R"(BumpMaterials.\1.\2)");
}

void Scene::OnEffectUpdate(std::weak_ptr<Effect>)
{
    if (!m_pTuning)
        return;
    m_pTuning->NotifyAll();
    BindMaterialTuning(m_tuningPrefix, m_pTuning);
}
