/*
 * Hands out one function-local static manager. AddTexture stores nothing: it only checks the
 * resource type and logs any type other than a 2D or cube texture.
 */
#include "Graphics/ResourceManager.h"

#include "Utils/Log.h"

CResourceManager* CResourceManager::GetInstance()
{
    static CResourceManager instance;
    return &instance;
}

void CResourceManager::AddTexture(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return;
    const D3DRESOURCETYPE type = texture->GetType();
    if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE)
        LogPrintf(&g_Log, "CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
}
