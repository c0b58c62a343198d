// The scene's sounds: the ambient loop and the river's 3D sound at the waterfall, their tuned limits, and the
// music list.
#include "viewer/QuillmereSounds.h"

#include <filesystem>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Sound/Playlist.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"
#include "viewer/Quillmere.h"

// Without an object the anchor keeps returning the position it last copied, the origin before any,
// and the pointer it returns points into the anchor's own copy.
const float* CObjectSoundAnchor::GetWorldPosition()
{
    if (m_pObject != nullptr)
        m_position = m_pObject->GetWorldPosition();
    return m_position;
}

namespace SceneSounds {

// "music.ogg" gives 1; "music.OGG" and "og" give 2, the latter because it is too short to compare.
int PlaylistTrackKind(const std::string& path)
{
    // The comparison is exact: ".OGG" goes to the media player.
    return path.size() >= 3 && path.compare(path.size() - 3, 3, "ogg") == 0 ? 1 : 2;
}

void FillMusicList(CMusicPlayer& player, bool usePlaylist, const std::string& playlistText)
{
    if (!usePlaylist) {
        player.AddTrack(kMusic, 0, 1, 0, 100);
        // The first track is taken as the built-in one just added; when the player gives none, no
        // volume limits are set.
        if (CMusicTrack* track = player.GetFirstTrack()) {
            track->SetVolumeMin(0);
            track->SetVolumeMax(kBuiltInMusicMaxVolume);
        }
        return;
    }
    std::vector<std::string> entries;
    std::vector<std::string> missing;
    // Entries the parser reports as missing are only logged; the entries it returns still go
    // through the file check below.
    ParsePlaylistText(entries, "", playlistText, &missing);
    for (const std::string& path : missing)
        LogPrintf(g_Log, "Playlist entry not found, skipped: %s\n", path.c_str());
    for (const std::string& path : entries) {
        // The error_code overload keeps a filesystem failure from throwing; such an entry counts
        // as not a file and is skipped.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            LogPrintf(g_Log, "Playlist entry is not a file, skipped: %s\n", path.c_str());
        else if (!player.AddTrack(path, 0, PlaylistTrackKind(path), 0, 100))
            LogPrintf(g_Log, "Playlist entry cannot be played, skipped: %s\n", path.c_str());
    }
}

}  // namespace SceneSounds

void CQuillmere::InitSounds()
{
    CScreensaverApp::InitSounds();
    if (m_bSoundsOn) {
        m_pAmbientSound = LoadSound(SceneSounds::kAmbient, false, false);
        m_pRiverSound = LoadSound(SceneSounds::kRiver, true, false);
        // With no main scene, or no object by that name, the river sound is loaded but left
        // without an anchor.
        const Object* waterfall = m_pMainScene != nullptr
                                      ? m_pMainScene->FindObject(SceneSounds::kRiverObject, Object::kPlainObject)
                                      : nullptr;
        if (waterfall != nullptr) {
            m_RiverAnchor.SetObject(waterfall);
            m_pRiverSound->Attach(&m_RiverAnchor);
            m_pRiverSound->Update();
        }
        // ApplySoundTuning does nothing unless both sounds loaded.
        ApplySoundTuning();
    }
    if (m_bMusicOn && m_pMusicPlayer != nullptr) {
        std::string playlist;
        const bool usePlaylist = GetIntSetting("UsePlaylist") != 0;
        if (usePlaylist)
            ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "PlayList", &playlist, true);
        SceneSounds::FillMusicList(*m_pMusicPlayer, usePlaylist, playlist);
    }
}

void CQuillmere::ApplySoundTuning()
{
    if (m_pAmbientSound == nullptr || m_pRiverSound == nullptr)
        return;
    // The tuned value is cut toward zero on the way to unsigned: 87.9 gives 87.
    const auto maxVolume = unsigned(m_Tuning.DefineValue(100.0f, "Sounds.Ambient.MaxVolume"));
    m_pAmbientSound->SetVolumeRange(0, maxVolume);
    // The stored volume is set again so that it is applied under the new range.
    m_pAmbientSound->SetVolume(m_pAmbientSound->GetStoredVolume());
    // The near distance follows the tuning; the far one stays at the fixed constant.
    m_pRiverSound->SetObjectProperties(m_Tuning.GetValueRef("Sounds.Waterfall.MinDistance"),
                                       SceneSounds::kRiverMaxDistance);
}

void CQuillmere::StartAmbientSounds()
{
    if (!m_bSoundsOn)
        return;
    // Each flag is set before its sound plays, so a later call never restarts a loop, while a
    // sound still null here can start on a later call.
    if (!m_bAmbientStarted && m_pAmbientSound != nullptr) {
        m_bAmbientStarted = true;
        m_pAmbientSound->PlayBuffer(true);
    }
    if (!m_bRiverStarted && m_pRiverSound != nullptr) {
        m_bRiverStarted = true;
        m_pRiverSound->PlayBuffer(true);
    }
}
