// Material records of a scene pack as the materials take them.
#include <gtest/gtest.h>

#include "Scene/PackMaterials.h"
#include "Scene/Scene.pb.h"

namespace {

void SetColor(ScenePack::Color* color, float r, float g, float b, float a)
{
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(a);
}

TEST(PackMaterials, ARecordKeepsItsValuesAndWhichOptionalFieldsItHas)
{
    ScenePack::Material record;
    record.set_name("Bark");
    SetColor(record.mutable_diffuse(), 0.1f, 0.2f, 0.3f, 0.4f);
    SetColor(record.mutable_ambient(), 1, 1, 1, 1);
    SetColor(record.mutable_specular(), 0.5f, 0.5f, 0.5f, 1);
    SetColor(record.mutable_emissive(), 0, 0, 0, 0);
    record.set_power(8);
    ScenePack::TextureMap* map = record.add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(1);
    map->add_texture("bark.dds");

    const MaterialRecord bare = ToMaterialRecord(record);
    EXPECT_EQ(bare.name, "Bark");
    EXPECT_EQ(bare.diffuse.b, 0.3f);
    EXPECT_EQ(bare.specular.r, 0.5f);
    EXPECT_EQ(bare.power, 8.0f);
    EXPECT_FALSE(bare.twoSided.has_value());
    EXPECT_FALSE(bare.alphaRef.has_value());
    EXPECT_FALSE(bare.metadata.has_value());
    ASSERT_EQ(bare.textureMaps.size(), 1u);
    EXPECT_EQ(bare.textureMaps[0].first, "Diffuse");
    EXPECT_EQ(bare.textureMaps[0].second.images, std::vector<std::string>{"bark.dds"});

    record.set_twosided(false);
    record.set_alpharef(40);
    record.set_metadata(R"({"diffuseMixMode":"ADD"})");
    const MaterialRecord full = ToMaterialRecord(record);
    EXPECT_EQ(full.twoSided, false);
    EXPECT_EQ(full.alphaRef, 40);
    EXPECT_EQ(full.metadata, R"({"diffuseMixMode":"ADD"})");
}

}  // namespace
