/*
 * Builds D3DX placement matrices and fills a scene pack through ScenePackWriter. Image records
 * each image's size under its name, and Material looks those sizes up, so every image a material
 * uses has to be added first. Mesh then attaches a CMesh's vertex and index buffers to a geometry
 * object made by Object.
 */
#include "PackBuilder.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "Scene/PackWriter/ScenePackWriter.h"

D3DXMATRIX Translation(glm::vec3 position)
{
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, position.x, position.y, position.z);
    return matrix;
}

D3DXMATRIX Frame(glm::vec3 x, glm::vec3 y, glm::vec3 z, glm::vec3 origin)
{
    // The rows are the images of the x, y and z axes, with the origin in the last row, as in the
    // D3DX row-vector convention.
    return D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, origin.x, origin.y, origin.z, 1);
}

D3DXMATRIX Heading(glm::vec3 origin, float heading)
{
    const glm::vec3 x(std::cos(heading), std::sin(heading), 0);
    const glm::vec3 z(0, 0, 1);
    // A turn about z by `heading` radians, with y = z x x = (-sin, cos, 0).
    return Frame(x, glm::cross(z, x), z, origin);
}

void CPackBuilder::Image(const std::string& name, const CImage& image)
{
    // Only a lowercase ".png" suffix after at least one character picks PNG; any other name is
    // encoded as JPEG.
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    ScenePackWriter::AddImage(m_scene, name, png ? EncodePng(image) : EncodeJpeg(image));
    m_imageSizes[name] = {image.Width(), image.Height()};
}

ScenePack::Material* CPackBuilder::Material(const std::string& name, std::initializer_list<SMapSource> maps,
                                            bool twoSided, int alphaRef)
{
    ScenePack::Material* material = ScenePackWriter::AddMaterial(m_scene, name);
    material->set_twosided(twoSided);
    material->set_alpharef(alphaRef);
    for (const SMapSource& source : maps) {
        // at() throws std::out_of_range for an image not yet given to Image.
        const std::pair<int, int> size = m_imageSizes.at(source.image);
        ScenePack::TextureMap* map =
            ScenePackWriter::AddTextureMap(material, source.typeName, {source.image}, size.first, size.second);
        map->set_texcoordchannel(source.texCoordChannel);
        map->set_addressmodes(source.addressModes);
    }
    return material;
}

ScenePack::GeomObject* CPackBuilder::Object(const std::string& name, const D3DXMATRIX& matrix)
{
    return ScenePackWriter::AddGeomObject(m_scene, name, matrix);
}

void CPackBuilder::Mesh(ScenePack::GeomObject* object, const std::string& material, const CMesh& mesh, int fvf)
{
    // Empty means no indices; such a mesh adds nothing to the object.
    if (mesh.Empty())
        return;
    const auto count = static_cast<int>(mesh.Vertices().size());
    // The first mesh creates mesh frame 0, and every later one is added to that same frame.
    if (object->meshframe_size() == 0)
        ScenePackWriter::AddMesh(object, 0, material, fvf, count, mesh.VertexBytes(fvf), mesh.IndexBytes());
    else
        ScenePackWriter::AddMesh(object->mutable_meshframe(0), material, fvf, count, mesh.VertexBytes(fvf),
                                 mesh.IndexBytes());
}
