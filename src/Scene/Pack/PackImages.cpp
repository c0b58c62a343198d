/*
 * Converts scene-pack image and texture-map records into the types the texture maps read.
 */
#include "Scene/Pack/PackImages.h"

void AddPackImage(PackImageMap& images, const ScenePack::TextureImage& image)
{
    // A later image with the same name replaces the earlier entry.
    images[image.name()] = TextureData{image.data().data(), static_cast<UINT>(image.data().size())};
}

TextureMapSource ToTextureMapSource(const ScenePack::TextureMap& record)
{
    TextureMapSource source;
    source.addressModes = record.addressmodes();
    source.texCoordChannel = record.texcoordchannel();
    source.width = record.width();
    source.height = record.height();
    for (int index = 0; index < record.texture_size(); ++index)
        source.images.push_back(record.texture(index));
    return source;
}
