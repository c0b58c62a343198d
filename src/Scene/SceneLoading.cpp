#include "Scene/Scene.h"

// Loading of whole packs is not in yet: the name is remembered and nothing is built.
void Scene::LoadSceneFile(const std::string& name, CLoadingProgressHandler* /*handler*/)
{
    m_fileName = name;
    if (m_firstFileName.empty())
        m_firstFileName = name;
}
