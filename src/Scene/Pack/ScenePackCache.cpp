/*
 * Parses scene packs from the main storage and keeps each parsed message under its name until it
 * is looked up or taken. ParseSceneFile opens the file, parses it through a buffered
 * StorageFileInputStream, closes it, and only then counts the pack's items and stores the message.
 * A later Find or Take reaches that message without parsing it again.
 */
#include "Scene/Pack/ScenePackCache.h"

#include <google/protobuf/io/coded_stream.h>

#include "Scene/Pack/StorageFileInputStream.h"
#include "Utils/Log.h"

bool ParseScenePack(Storage::IStorageFile* file, ScenePack::Scene* scene, int bytesLimit)
{
    // Both streams end before the file is closed: the coded stream hands unread bytes back on destruction,
    // which seeks the file.
    StorageFileInputStream stream(file);
    bool parsed;
    {
        google::protobuf::io::CodedInputStream coded(&stream);
        coded.SetTotalBytesLimit(bytesLimit);
        parsed = scene->ParseFromCodedStream(&coded);
    }
    // A short read makes the stream report its end, which the parser can accept as the close of a
    // complete message, so the stream's own failure flag must be checked as well.
    return parsed && !stream.Failed();
}

int CountPackItems(const ScenePack::Scene& scene)
{
    return scene.textureimage_size() + scene.material_size() + scene.geomobject_size() + scene.camera_size() +
           scene.light_size();
}

int ScenePackCache::ParseSceneFile(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name.c_str());
    // Reset before opening, so that a file that cannot be opened leaves a pending count of 0.
    m_PendingItemCount = 0;
    if (!file)
        return 0;

    auto scene = std::make_unique<ScenePack::Scene>();
    if (!ParseScenePack(file, scene.get()))
        LogPrintf(g_Log, "FAILED to parse scene file: %s\n", name.c_str());
    storage->CloseFile(file);

    m_PendingItemCount = CountPackItems(*scene);
    // Assigning over an earlier parse of the same name destroys that message, so any pointer that
    // Find gave for it dangles.
    m_Packs[name] = std::move(scene);
    return m_PendingItemCount;
}

const ScenePack::Scene* ScenePackCache::Find(const std::string& name) const
{
    const auto found = m_Packs.find(name);
    return found == m_Packs.end() ? nullptr : found->second.get();
}

std::unique_ptr<ScenePack::Scene> ScenePackCache::Take(const std::string& name)
{
    const auto found = m_Packs.find(name);
    if (found == m_Packs.end())
        return nullptr;
    std::unique_ptr<ScenePack::Scene> scene = std::move(found->second);
    m_Packs.erase(found);
    return scene;
}
