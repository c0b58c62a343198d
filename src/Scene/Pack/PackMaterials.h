// The material records of a scene pack in the terms of the materials, and the scene material built from
// one record while its pack loads.
#pragma once

#include "Effects/Material.h"
#include "Scene/Pack/PackImages.h"

namespace ScenePack {
class Material;
}

class Scene;

// The record's colours, flags (absent ones stay absent), texture maps in order and user data.
MaterialRecord ToMaterialRecord(const ScenePack::Material& record);

// The scene material of one pack record: colours, culling, alpha reference, the mix mode of its user data
// and its texture maps. Each map image comes from the scene's texture cache when it holds one of that name
// and map kind, else from `images` (the pack's images by exact name), else from the main storage, and what
// is loaded enters the cache. Map kinds the pack cannot carry and images found nowhere are logged and left
// out. The caller owns the material and stores it in the scene under its name.
Material* CreatePackMaterial(const ScenePack::Material& record, const PackImageMap& images, Scene& scene);
