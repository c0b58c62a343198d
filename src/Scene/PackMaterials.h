// The material records of a scene pack in the terms of the materials.
#pragma once

#include "Effects/Material.h"

namespace ScenePack {
class Material;
}

// The record's colours, flags (absent ones stay absent), texture maps in order and user data.
MaterialRecord ToMaterialRecord(const ScenePack::Material& record);
