// The scene's cache of parsed packs. A pack is parsed once, ahead of loading, so that the loading screen
// knows how many items it will count; loading then takes the parsed message from here without a second
// parse.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Scene/Pack/Scene.pb.h"
#include "Utils/Storage.h"

// The most bytes of a pack that are read, far above the library's default of 64 MiB: the main pack alone is
// about 174 MB. The limit acts like the end of the data.
constexpr int kScenePackBytesLimit = 671088640;

// Parses a pack from an open storage file into `scene` (cleared first). False when the data is malformed,
// cut short or a required field is missing; the message keeps whatever was read.
bool ParseScenePack(Storage::IStorageFile* file, ScenePack::Scene* scene, int bytesLimit = kScenePackBytesLimit);

// The number of items a pack loads: its images, materials, geometry objects, cameras and lights.
int CountPackItems(const ScenePack::Scene& scene);

class ScenePackCache {
public:
    // Parses the pack of that name from the main storage and keeps it under the name, replacing an earlier
    // parse of the same name; gives its item count. A pack that cannot be opened gives 0 and leaves the
    // cache as it was; one that does not parse cleanly is logged and kept with what was read.
    int ParseSceneFile(const std::string& name);

    // The parsed message of that name, or null.
    const ScenePack::Scene* Find(const std::string& name) const;
    // Hands the parsed message of that name over to the caller and forgets it; null when absent.
    std::unique_ptr<ScenePack::Scene> Take(const std::string& name);
    size_t GetCount() const { return m_Packs.size(); }
    // The item count of the pack parsed last.
    int GetPendingItemCount() const { return m_PendingItemCount; }

private:
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_Packs;
    int m_PendingItemCount = 0;
};
