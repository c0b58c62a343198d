// The scene pack's records as the texture maps take them: the images of the pack being loaded, by their
// exact names, and a material's texture-map record. The loader builds the image map over the pack's parsed
// message, which owns the images and outlives the loading of its materials.
#pragma once

#include "Graphics/TextureMapSource.h"
#include "Scene/Pack/Scene.pb.h"

using PackImageMap = TextureImageMap;

// Enters the image under its name; the map points into the image's bytes.
void AddPackImage(PackImageMap& images, const ScenePack::TextureImage& image);

// The values of a texture-map record that loading its images reads.
TextureMapSource ToTextureMapSource(const ScenePack::TextureMap& record);
