// The shell's sound wiring: the sound device started once, the scene's metre as the 3D distance unit, the
// music player, sounds loaded at the user's volume, the listener moved with the camera, and the tray's
// switches for sounds and music in wallpaper mode.
#include "D3DApplication/ScreensaverSound.h"

#include <algorithm>
#include <cstring>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Platform/Registry/Registry.h"
#include "Scene/Model/Camera.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Utils/Log.h"
#include "Platform/Win32/Time.h"
#include "Utils/RegistryHelpers.h"

int SoundKindForName(const char* name)
{
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length > 4) {
        const char* extension = name + length - 4;
        if (std::strcmp(extension, ".wav") == 0 || std::strcmp(extension, ".WAV") == 0)
            return SoundObject::kWave;
    }
    return SoundObject::kOgg;
}

bool MarkerDistanceFactor(const Scene& scene, float* factor)
{
    const Object* first = scene.FindObject("Dummy_meter01", Object::kPlainObject);
    const Object* second = scene.FindObject("Dummy_meter02", Object::kPlainObject);
    if (first == nullptr || second == nullptr)
        return false;
    const D3DXVECTOR3 between = second->GetWorldPosition() - first->GetWorldPosition();
    const float distance = D3DXVec3Length(&between);
    // Markers at one place give no unit; the device keeps its own.
    if (!(distance > 0.0f))
        return false;
    *factor = 1.0f / distance;
    return true;
}

bool CSoundSwitchFade::Follow(bool on, int volume, float seconds)
{
    const float target = on ? 1.0f : 0.0f;
    const float step = std::max(0.0f, seconds) / kSeconds;
    const float level = m_fLevel < target ? std::min(target, m_fLevel + step) : std::max(target, m_fLevel - step);
    const bool changed = level != m_fLevel || (m_nVolume >= 0 && volume != m_nVolume);
    m_fLevel = level;
    m_nVolume = volume;
    return changed;
}

namespace {

void DisableAfterFailedStart(CSettingsTree& settings, const char* name)
{
    LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
    // In memory only: the registry keeps the user's choice for the next run.
    settings.GetValue(name) = CSettingsTree::TValue::FromInt(1);
}

}  // namespace

void CScreensaverApp::InitSounds()
{
    if (m_bSoundsPending) {
        m_bSoundsPending = false;
        if (GetIntSetting("DisableSound") == 0) {
            if (SUCCEEDED(InitDirectSound(m_hWnd))) {
                m_bSoundsOn = true;
                float factor = 0.0f;
                if (m_pMainScene != nullptr && MarkerDistanceFactor(*m_pMainScene, &factor)) {
                    if (SUCCEEDED(SetDistanceFactor(factor)))
                        LogPrintf(g_Log, " SetDistanceFactor: %f\n", factor);
                    else
                        LogErrorHere();
                }
            } else {
                DisableAfterFailedStart(m_Settings, "DisableSound");
            }
        }
    }
    if (m_bMusicPending) {
        m_bMusicPending = false;
        // The player exists even without music, so that the tray's switch still has something to toggle.
        m_pMusicPlayer = new CMusicPlayer();
        if (GetIntSetting("DisableMusic") == 0) {
            if (m_bSoundsOn || SUCCEEDED(InitDirectSound(m_hWnd)))
                m_bMusicOn = true;
            else
                DisableAfterFailedStart(m_Settings, "DisableMusic");
        }
    }
}

SoundObject* CScreensaverApp::LoadSound(const char* name, bool use3D, bool frequencyControl)
{
    auto* sound = new SoundObject();
    if (m_bSoundsOn) {
        if (name != nullptr)
            LogPrintf(g_Log, "Loading sound %s\n", name);
        if (FAILED(sound->Create(0, name, SoundKindForName(name), use3D, frequencyControl)))
            LogErrorHere();
        else if (FAILED(sound->SetVolume(unsigned(GetIntSetting("SoundsVolumePercentage")))))
            LogErrorHere();
    }
    if (m_Sounds.empty()) {
        // The first sound plays once in silence, so that the sound path is warm when the scene starts.
        const unsigned saved = sound->GetVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        if (sound->GetBuffer() != nullptr)
            sound->Stop();
        sound->SetVolume(saved);
    }
    m_Sounds.push_back(sound);
    return sound;
}

void CScreensaverApp::UpdateSoundListener()
{
    UpdateSoundObjects();
    Camera* camera = m_pMainScene != nullptr ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    const D3DXVECTOR3 position = camera->GetWorldPosition();
    camera->UpdateViewMatrix();
    const D3DXMATRIX& view = camera->GetViewMatrix();
    const D3DXVECTOR3 front(view._13, view._23, view._33);
    const D3DXVECTOR3 top = camera->GetUpVector();
    const D3DXVECTOR3 velocity(0.0f, 0.0f, 0.0f);
    SetListenerParameters(position, velocity, front, top, 0.0f);
}

bool CScreensaverApp::IsSoundsInWallpaper()
{
    return GetIntSetting("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return GetIntSetting("MusicInWallpaper") > 0;
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    ToggleInWallpaper("SoundsInWallpaper", m_bSoundsMutedByStop, [] { ToggleSoundsMute(); });
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    if (m_pMusicPlayer != nullptr)
        ToggleInWallpaper("MusicInWallpaper", m_bMusicMutedByStop, [this] { m_pMusicPlayer->ToggleMute(); });
}

// While rendering, the switch mutes or unmutes at once; while the tray's Stop holds everything muted, it
// decides whether Start unmutes.
void CScreensaverApp::ToggleInWallpaper(const char* name, bool& mutedByStop, const std::function<void()>& toggleMute)
{
    const bool on = GetIntSetting(name) <= 0;
    m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(on ? 1 : 0);
    if (m_bRendering)
        toggleMute();
    else
        mutedByStop = on;
    if (std::find(m_PendingSwitchWrites.begin(), m_PendingSwitchWrites.end(), name) == m_PendingSwitchWrites.end())
        m_PendingSwitchWrites.push_back(name);
}

void CScreensaverApp::MuteSoundsForWallpaper()
{
    if (m_bSoundsOn && !IsSoundsInWallpaper())
        ToggleSoundsMute();
    if (m_bMusicOn && !IsMusicInWallpaper())
        m_pMusicPlayer->ToggleMute();
}

void CScreensaverApp::FollowSoundSettings()
{
    const DWORD now = timeGetTime();
    FollowSoundSettings(m_dwSoundSettingsFollowed != 0 ? float(now - m_dwSoundSettingsFollowed) * 0.001f : 0.0f);
    m_dwSoundSettingsFollowed = now;
}

// The settings read again may switch sounds or music off or on, or change their volumes.
void CScreensaverApp::FollowSoundSettings(float seconds)
{
    if (m_SoundsFade.Follow(GetIntSetting("DisableSound") == 0, GetIntSetting("SoundsVolumePercentage"), seconds) &&
        m_bSoundsOn)
        SetSoundsVolume(m_nSoundsShare, false);
    if (m_MusicFade.Follow(GetIntSetting("DisableMusic") == 0, GetIntSetting("MusicVolumePercentage"), seconds) &&
        m_pMusicPlayer != nullptr)
        m_pMusicPlayer->SetMusicVolume(MusicVolumeAt(m_fMusicShare));
}

int CScreensaverApp::MusicVolumeAt(float share)
{
    return int(float(GetIntSetting("MusicVolumePercentage")) * share * m_MusicFade.Get());
}

void CScreensaverApp::PauseSound()
{
    if (m_bSoundPaused)
        return;
    m_bSoundPaused = true;
    if (m_pMusicPlayer != nullptr)
        m_pMusicPlayer->Pause();
    PauseDirectSound();
}

// Settings read while the sound rested are taken at once, before it is heard again.
void CScreensaverApp::ResumeSound()
{
    if (!m_bSoundPaused)
        return;
    m_bSoundPaused = false;
    FollowSoundSettings(CSoundSwitchFade::kSeconds);
    m_dwSoundSettingsFollowed = timeGetTime();
    ResumeDirectSound();
    if (m_pMusicPlayer != nullptr)
        m_pMusicPlayer->Resume();
}
