// The screensaver's device objects: set-up with the scene, the frame, and the clean-up.
#include "D3DApplication/D3DAppInternal.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/Window/Messages.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

HRESULT CScreensaverApp::InitDeviceObjects()
{
    m_pStateManager = CDeviceStateManager::GetInstance();
    InitFont();
    m_Text.SetFont(m_pCurrentFont);
    ApplyTextureFiltering();
    try {
        LoadScene();
    } catch (const CLoadingCancelled&) {
        LogPrintf(g_Log, "Closed while loading\n");
        m_bRendering = FALSE;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return 0;
}

void CScreensaverApp::EndLoadingOnClose()
{
    throw CLoadingCancelled();
}

HRESULT CScreensaverApp::RenderFrame()
{
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_ClearColor, 1.0f, 0);
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        RenderScene();
        m_pd3dDevice->EndScene();
    }
    m_bFirstFrameRendered = true;
    return 0;
}

HRESULT CScreensaverApp::DeleteResources()
{
    LogPrintf(g_Log, "Deleting resources...\n");
    DeleteScene();
    LogPrintf(g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    DeleteSounds();
    // The font's texture goes with the device it was made on.
    m_Font.ReleaseTexture();
    return 0;
}

void CScreensaverApp::DrawLoadingScreen(int) {}

int CScreensaverApp::DrawCommandList(D3DCOLOR, int, int, int lineStep)
{
    return lineStep;
}

void CScreensaverApp::DrawCommandHelp() {}

void CScreensaverApp::SetSoundsVolume(int, bool) {}

void CScreensaverApp::DeleteSounds()
{
    for (SoundObject* sound : m_Sounds)
        delete sound;
    m_Sounds.clear();
    delete m_pMusicPlayer;
    m_pMusicPlayer = nullptr;
}

void CScreensaverApp::InitSounds()
{
    // The shell's sound device and music player are set up by the sound wiring.
}

void CScreensaverApp::UpdateSoundListener()
{
    // The listener follows the camera once the sound wiring is in.
}

void CScreensaverApp::AddCommand(uint32_t key, uint32_t message, const std::string& keyLabel,
                                 const std::string& description, std::function<bool(int)> handler, int32_t argument)
{
    m_Commands.push_back(TCommandInfo{key, message, std::move(handler), keyLabel, description, argument});
}
