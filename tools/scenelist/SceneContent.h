// The scene content as the viewer reads it: the packs parsed from the main storage, the name lists and the
// loose textures; a listing of the packs' images, materials, objects, lights and cameras; and a check of
// everything the scene looks for in them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Scene.pb.h"

namespace SceneContent {

// The packs, by the names the viewer loads them under.
inline constexpr const char* kMainPack = "quillmere.SSS";
inline constexpr const char* kSkyPacks[] = {"Skybox2048.sss", "Skybox1024.sss"};

struct SContent {
    std::map<std::string, std::unique_ptr<ScenePack::Scene>> packs;  // null: the pack cannot be opened
    // Messages the log received while a pack was parsed.
    std::map<std::string, std::string> parseMessages;
    std::map<std::string, std::string> files;  // loose files by name; missing ones are absent
};

// Reads the packs and loose files through the main storage, where the content's folder must be mounted.
SContent Read();

// What a pack holds, one line an item.
std::string List(const std::string& packName, const ScenePack::Scene& pack);

// Everything the scene would stumble over, one message each; empty when the content is sound.
std::vector<std::string> Check(const SContent& content);

}  // namespace SceneContent
