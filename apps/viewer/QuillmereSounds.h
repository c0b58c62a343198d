// What the scene's sounds and music need beside the application object: the river's anchor in the scene and
// the music list from the built-in track or the user's playlist.
#pragma once

#include <string>

#include "Scene/Model/Object.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"

// A scene object's world position for a sound that follows it.
class CObjectSoundAnchor : public ISceneObjectPosition {
public:
    void SetObject(const Object* object) { m_pObject = object; }
    const float* GetWorldPosition() override;

private:
    const Object* m_pObject = nullptr;
    D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
};

namespace SceneSounds {

constexpr const char* kAmbient = "ambient01.ogg";
constexpr const char* kRiver = "river_flow_mono.ogg";
constexpr const char* kMusic = "music01.ogg";
constexpr const char* kRiverObject = "Waterfall01";
constexpr float kRiverMaxDistance = 1000000.0f;
// The built-in music plays at most at a fifth of the track scale.
constexpr int kBuiltInMusicMaxVolume = 20;

// The player kind of a playlist entry: Ogg Vorbis (1) when it ends in "ogg" exactly, else the system's
// media player (2).
int PlaylistTrackKind(const std::string& path);
// The built-in track, or with `usePlaylist` every file the playlist text names, in order. Entries that are
// missing, not regular files (folders, devices) or cannot be played are skipped with a log line each.
void FillMusicList(CMusicPlayer& player, bool usePlaylist, const std::string& playlistText);

}  // namespace SceneSounds
