/*
 * Copies a pack material record into a MaterialRecord and builds the scene material from it.
 */
#include "Scene/Pack/PackMaterials.h"

#include "Scene/Model/Scene.h"
#include "Scene/Pack/Scene.pb.h"

namespace {

D3DCOLORVALUE ToColor(const ScenePack::Color& color)
{
    return {color.r(), color.g(), color.b(), color.a()};
}

}  // namespace

MaterialRecord ToMaterialRecord(const ScenePack::Material& record)
{
    MaterialRecord material;
    material.name = record.name();
    material.diffuse = ToColor(record.diffuse());
    material.ambient = ToColor(record.ambient());
    material.specular = ToColor(record.specular());
    material.emissive = ToColor(record.emissive());
    // Power has no presence test, so a record without it gives the record's default value.
    material.power = record.power();
    // Only fields the record carries are assigned; the others keep MaterialRecord's own initial
    // state.
    if (record.has_twosided())
        material.twoSided = record.twosided();
    if (record.has_alpharef())
        material.alphaRef = record.alpharef();
    for (const ScenePack::TextureMap& map : record.texturemap())
        material.textureMaps.emplace_back(map.typename_(), ToTextureMapSource(map));
    if (record.has_metadata())
        material.metadata = record.metadata();
    return material;
}

Material* CreatePackMaterial(const ScenePack::Material& record, const PackImageMap& images, Scene& scene)
{
    return new Material(ToMaterialRecord(record), images, &scene);
}
