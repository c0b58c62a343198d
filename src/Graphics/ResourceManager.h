// The process-wide manager that texture loading hands the cube textures it creates to. It accepts 2D and
// cube textures and keeps no record of them; any other resource is reported.
#pragma once

#include "Platform/D3D9/D3D9.h"

class CResourceManager {
public:
    // Created on first use; lives until the process ends.
    static CResourceManager* GetInstance();

    void AddTexture(IDirect3DBaseTexture9* texture);
};
