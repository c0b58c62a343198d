/*
 * Builds ScenePack::Scene messages record by record and serialises them to a string or a file.
 * Each Add function appends a record to a repeated field of the scene, object, frame or material,
 * fills it with fixed values, and returns it so the caller can change those values. SetObject and
 * SetMatrix fill the nested object and matrix records that objects, lights and cameras share, and
 * AddMatrixFrame extends an object set up by SetObject with further keys.
 */
#include "Scene/PackWriter/ScenePackWriter.h"

#include <fstream>

namespace ScenePackWriter {

void SetColor(ScenePack::Color* color, float r, float g, float b, float a)
{
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(a);
}

void SetMatrix(ScenePack::Matrix* record, const D3DXMATRIX& matrix)
{
    // Clearing first keeps exactly sixteen values when a matrix is set twice, rather than
    // thirty-two.
    record->clear_values();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            record->add_values(matrix.m[row][column]);
}

void SetObject(ScenePack::ObjectProperties* object, const std::string& name, const D3DXMATRIX& matrix,
               const std::string& parentName)
{
    object->set_name(name);
    object->set_parentname(parentName);
    object->set_animtimestart(0);
    object->set_animtimeend(0);
    // Earlier keys are dropped, so the object ends with the single frame at time 0.
    object->clear_matrixframe();
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), matrix);
}

void AddMatrixFrame(ScenePack::ObjectProperties* object, int timeMs, const D3DXMATRIX& matrix)
{
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(timeMs);
    SetMatrix(frame->mutable_matrix(), matrix);
    // Only the end moves; the start stays 0. After SetObject followed by AddMatrixFrame at 500 and
    // then at 1000, the frames are 0, 500 and 1000 and the animation ends at 1000.
    object->set_animtimeend(timeMs);
}

ScenePack::TextureImage* AddImage(ScenePack::Scene* scene, const std::string& name, const std::string& data)
{
    ScenePack::TextureImage* image = scene->add_textureimage();
    image->set_name(name);
    image->set_data(data);
    return image;
}

ScenePack::Material* AddMaterial(ScenePack::Scene* scene, const std::string& name)
{
    ScenePack::Material* material = scene->add_material();
    material->set_name(name);
    // Diffuse and ambient are white with an alpha of 0.
    SetColor(material->mutable_diffuse(), 1, 1, 1, 0);
    SetColor(material->mutable_ambient(), 1, 1, 1, 0);
    SetColor(material->mutable_specular(), 0, 0, 0, 0);
    SetColor(material->mutable_emissive(), 0, 0, 0, 0);
    material->set_power(0);
    material->set_twosided(false);
    material->set_alpharef(0);
    return material;
}

ScenePack::TextureMap* AddTextureMap(ScenePack::Material* material, const std::string& typeName,
                                     std::initializer_list<std::string> textures, int width, int height)
{
    ScenePack::TextureMap* map = material->add_texturemap();
    // The trailing underscore is protobuf's C++ name for a field called typename, which is a
    // keyword.
    map->set_typename_(typeName);
    map->set_addressmodes(0);
    map->set_texcoordchannel(0);
    map->set_width(width);
    map->set_height(height);
    for (const std::string& texture : textures)
        map->add_texture(texture);
    return map;
}

ScenePack::GeomObject* AddGeomObject(ScenePack::Scene* scene, const std::string& name, const D3DXMATRIX& matrix,
                                     const std::string& parentName)
{
    ScenePack::GeomObject* object = scene->add_geomobject();
    SetObject(object->mutable_object(), name, matrix, parentName);
    return object;
}

ScenePack::Mesh* AddMesh(ScenePack::GeomObject* object, int timeMs, const std::string& materialName, int vertexFormat,
                         int numVertices, const std::string& vertices, const std::string& indices)
{
    // Every call appends a new mesh frame, even for a time that already has one.
    ScenePack::MeshFrame* frame = object->add_meshframe();
    frame->set_time(timeMs);
    return AddMesh(frame, materialName, vertexFormat, numVertices, vertices, indices);
}

ScenePack::Mesh* AddMesh(ScenePack::MeshFrame* frame, const std::string& materialName, int vertexFormat,
                         int numVertices, const std::string& vertices, const std::string& indices)
{
    ScenePack::Mesh* mesh = frame->add_mesh();
    mesh->set_materialname(materialName);
    mesh->set_vertexformat(vertexFormat);
    mesh->set_numvertices(numVertices);
    mesh->set_vertices(vertices);
    // Two bytes per index: 18 bytes give 9 indices, and an odd last byte is not counted but is
    // still stored.
    mesh->set_numindices(static_cast<int>(indices.size() / 2));
    mesh->set_indices(indices);
    return mesh;
}

ScenePack::Light* AddLight(ScenePack::Scene* scene, const std::string& name, const D3DXMATRIX& matrix,
                           ScenePack::Light::Type type)
{
    ScenePack::Light* light = scene->add_light();
    SetObject(light->mutable_object(), name, matrix);
    light->set_type(type);
    SetColor(light->mutable_diffuse(), 1, 1, 1, 1);
    SetColor(light->mutable_specular(), 1, 1, 1, 1);
    SetColor(light->mutable_ambient(), 0, 0, 0, 1);
    // Range and attenuation are written for every type, directional included.
    light->set_range(800);
    light->set_attenconst(1);
    light->set_attenlinear(0);
    light->set_attenquad(0);
    // Cone values are written only for spot lights.
    if (type == ScenePack::Light::SPOT) {
        light->set_falloff(1);
        light->set_theta(0.5f);
        light->set_phi(1);
    }
    return light;
}

ScenePack::Camera* AddCamera(ScenePack::Scene* scene, const std::string& name, const D3DXMATRIX& matrix,
                             const D3DXMATRIX& projection)
{
    ScenePack::Camera* camera = scene->add_camera();
    SetObject(camera->mutable_object(), name, matrix);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return camera;
}

void SetEnvironment(ScenePack::Scene* scene, float r, float g, float b, float a)
{
    SetColor(scene->mutable_environment()->mutable_ambient(), r, g, b, a);
}

std::string Serialize(const ScenePack::Scene& scene)
{
    std::string bytes;
    // SerializeToString fails when a required field is unset, and the caller then gets an empty
    // string.
    if (!scene.SerializeToString(&bytes))
        return std::string();
    return bytes;
}

bool Write(const ScenePack::Scene& scene, const std::string& path)
{
    // Checked before the file is opened, so an incomplete pack neither creates nor empties a file.
    if (!scene.IsInitialized())
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Flushing before the stream is tested lets a failed write show up in the result.
    return file && scene.SerializeToOstream(&file) && file.flush();
}

}  // namespace ScenePackWriter
