#include "D3DApplication/DesktopWallpaper.h"

HRESULT CDesktopWallpaper::SaveDesktopWallpaper()
{
    m_bSaved = false;
    Platform::Desktop::SRootPicture current;
    if (!Platform::Desktop::ReadRootPicture(&current))
        return S_OK;
    // Our own picture, still shown, is not the user's.
    if (m_Picture == 0 || current.pixmap != m_Picture)
        m_SavedWallpaper = current;
    m_bSaved = true;
    m_bInitialized = true;
    return S_OK;
}

HRESULT CDesktopWallpaper::ApplyBackgroundPicture()
{
    if (m_Picture == 0)
        m_Picture = Platform::Desktop::ShowColourOnRoot(kWallpaperKeyColour);
    return S_OK;
}

HRESULT CDesktopWallpaper::RestoreSavedWallpaper()
{
    if (!m_bSaved)
        return E_FAIL;
    if (!IsBackgroundPictureReplaced()) {
        Platform::Desktop::ShowRootPicture(m_SavedWallpaper);
        Platform::Desktop::FreeRootPicture(m_Picture);
    }
    // Otherwise the user chose another picture meanwhile, and its setter freed ours, as setters do.
    m_Picture = 0;
    return S_OK;
}

bool CDesktopWallpaper::IsBackgroundPictureReplaced() const
{
    Platform::Desktop::SRootPicture current;
    return m_Picture == 0 || !Platform::Desktop::ReadRootPicture(&current) || current.pixmap != m_Picture;
}
