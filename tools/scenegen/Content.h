// The content the viewer loads: the main scene pack, the two sky-box packs, the loose textures and the
// name lists, all made from one seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "Scene/Pack/Scene.pb.h"

// Files by name, each holding its bytes.
using FileSet = std::map<std::string, std::string>;

namespace Content {

// The main pack "quillmere.SSS" and the loose files it goes with: the height map of the grass, the
// water's normal map "Bump.dds" and sky cube "Environment.dds", and the name lists.
void BuildMainScene(uint64_t seed, ScenePack::Scene* scene, FileSet* files);
// The two sky-box packs: "Skybox1024.sss" with five faces of 1024 pixels, one mesh and material each, and
// "Skybox2048.sss" with the same faces in one picture and one mesh.
void BuildSkyboxes(ScenePack::Scene* sky1024, ScenePack::Scene* sky2048);

// Casts the walkable surface of the pack's object over `cellsX` x `cellsY` cells and writes it into `folder`
// as the object's name with ".bin", the surface file the grass reads; false when the object is missing or
// the file cannot be made.
bool WriteSurfaceFile(const ScenePack::Scene& pack, const std::string& objectName, int cellsX, int cellsY,
                      const std::filesystem::path& folder);

}  // namespace Content
