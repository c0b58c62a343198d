// The scene content as the viewer reads it: the packs parsed from the main storage, the name lists and the
// loose textures; a listing of the packs' images, materials, objects, lights and cameras; and a check of
// everything the scene looks for in them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Pack/Scene.pb.h"
#include "viewer/SceneSetup.h"

namespace SceneContent {

// The packs, by the names the viewer loads them under.
inline constexpr const char* kMainPack = SceneSetup::kMainPack;
inline constexpr const char* kSkyPacks[] = {SceneSetup::kLargeSkyPack, SceneSetup::kSmallSkyPack};
// The grass surface object and its walkable-surface file.
inline constexpr const char* kGrassSurface = "Grass_Surface01";
inline constexpr const char* kGrassSurfaceFile = "Grass_Surface01.bin";

// The grid the grass casts its surface on, in cells along x and y.
struct SSurfaceCells {
    int x = 0;
    int y = 0;
};
// The grid as the tuning text gives it to the grass, read from the program's own "CONTROLFILE" resource,
// so that the surface file always matches what the grass asks for; zero cells when the text does not load.
SSurfaceCells GrassSurfaceCells();

// The foliage the viewer draws without blending and the leaves list names, in the list's order.
inline constexpr auto& kFoliage = SceneSetup::kFoliage;

struct SContent {
    std::map<std::string, std::unique_ptr<ScenePack::Scene>> packs;  // null: the pack cannot be opened
    // Messages the log received while a pack was parsed.
    std::map<std::string, std::string> parseMessages;
    std::map<std::string, std::string> files;  // loose files by name; missing ones are absent
    // Whether the grass's walkable-surface file loads for the grass surface object as the grass asks for it
    // (its grid, the hash of the object's geometry), on which grid, and what the loading logged.
    bool surfaceLoads = false;
    SSurfaceCells surfaceCells;
    std::string surfaceMessages;
};

// Reads the packs and loose files through the main storage, where the content's folder must be mounted.
SContent Read();

// What a pack holds, one line an item.
std::string List(const std::string& packName, const ScenePack::Scene& pack);

// Everything the scene would stumble over, one message each; empty when the content is sound.
std::vector<std::string> Check(const SContent& content);

}  // namespace SceneContent
