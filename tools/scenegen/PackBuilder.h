// Puts the content into a pack: images once each, materials with their maps, objects with their meshes,
// and transforms given with glm vectors.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include <glm/vec3.hpp>

#include "Images.h"
#include "Meshes.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Pack/Scene.pb.h"

// One texture map of a material.
struct SMapSource {
    std::string typeName;  // "Diffuse", "DiffuseAlpha", "Alpha", "Light"
    std::string image;
    int texCoordChannel = 0;
    int addressModes = 0;
};

// The address-mode bits of clamped U and V.
inline constexpr int kClampBoth = 40;

D3DXMATRIX Translation(glm::vec3 position);
// The transform whose x, y and z axes and origin are the given ones.
D3DXMATRIX Frame(glm::vec3 x, glm::vec3 y, glm::vec3 z, glm::vec3 origin);
// A frame at `origin` turned about +Z so that its x axis points along `heading` (radians).
D3DXMATRIX Heading(glm::vec3 origin, float heading);

class CPackBuilder {
public:
    explicit CPackBuilder(ScenePack::Scene* scene) : m_scene(scene) {}

    // JPEG for a picture without alpha, PNG for one with; the file name's extension says which.
    void Image(const std::string& name, const CImage& image);
    ScenePack::Material* Material(const std::string& name, std::initializer_list<SMapSource> maps,
                                  bool twoSided = false, int alphaRef = 0);
    ScenePack::GeomObject* Object(const std::string& name, const D3DXMATRIX& matrix);
    // Adds the mesh to the object's first mesh frame (made when missing); an empty mesh is left out.
    void Mesh(ScenePack::GeomObject* object, const std::string& material, const CMesh& mesh, int fvf = kFvfTwoSets);

    ScenePack::Scene* Scene() { return m_scene; }

private:
    ScenePack::Scene* m_scene;
    std::map<std::string, std::pair<int, int>> m_imageSizes;
};
