// The images of the scene pack being loaded, by their exact names. The loader builds the map over the
// pack's parsed message, which owns the images and outlives the loading of its materials.
#pragma once

#include <map>
#include <string>

#include "Scene/ScenePackRecords.h"

using PackImageMap = std::map<std::string, const ScenePack::TextureImage*>;
