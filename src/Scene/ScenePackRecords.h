// The scene-pack records that texture loading reads: an embedded image and a material's texture map.
// These plain records stand in for the message classes compiled from the pack schema until that schema
// is part of the build; they offer the same accessors, so readers compile unchanged against either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ScenePack {

// An image file carried inside a pack: its name with extension and its bytes as they would lie on disk.
class TextureImage {
public:
    const std::string& name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    const std::string& data() const { return m_data; }
    void set_data(const std::string& data) { m_data = data; }

private:
    std::string m_name;
    std::string m_data;
};

// One texture map of a material: its role, addressing bits, texture-coordinate channel, authored size
// (0 when absent) and the names of its images, in order.
class TextureMap {
public:
    const std::string& typename_() const { return m_typeName; }
    void set_typename_(const std::string& typeName) { m_typeName = typeName; }
    int32_t addressmodes() const { return m_addressModes; }
    void set_addressmodes(int32_t addressModes) { m_addressModes = addressModes; }
    int32_t texcoordchannel() const { return m_texCoordChannel; }
    void set_texcoordchannel(int32_t channel) { m_texCoordChannel = channel; }
    int32_t width() const { return m_width; }
    void set_width(int32_t width) { m_width = width; }
    int32_t height() const { return m_height; }
    void set_height(int32_t height) { m_height = height; }
    int texture_size() const { return static_cast<int>(m_textures.size()); }
    const std::string& texture(int index) const { return m_textures[static_cast<size_t>(index)]; }
    void add_texture(const std::string& name) { m_textures.push_back(name); }

private:
    std::string m_typeName;
    int32_t m_addressModes = 0;
    int32_t m_texCoordChannel = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<std::string> m_textures;
};

}  // namespace ScenePack
