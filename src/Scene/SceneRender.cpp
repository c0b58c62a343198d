#include "Scene/Scene.h"

#include "Scene/RenderQueue.h"

// The frame pass and the tuning bindings are not in yet: the queue draws as it stands and the tuning
// tree is only remembered.
void Scene::Render()
{
    m_renderQueue.Render();
}

void Scene::RegisterTuning(TuningControl* tuning, const std::string& /*prefix*/)
{
    m_pTuning = tuning;
}

void Scene::BindLightTuning(const std::string& /*prefix*/, TuningControl* /*tuning*/) {}

int Scene::BindMaterialTuning(const std::string& /*prefix*/, TuningControl* /*tuning*/)
{
    return 0;
}

void Scene::OnEffectUpdate(std::weak_ptr<Effect> /*effect*/) {}
