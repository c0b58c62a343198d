/*
 * Swaps the X root window's picture for one in the wallpaper's key colour and back again, and
 * drives the overlay renderer that fills that colour with frames. InitOverlay makes and owns the
 * renderer. SaveDesktopWallpaper remembers the user's picture. SetKeyColour keys the overlay and
 * shows the colour, and Render hands frames on. RestoreSavedWallpaper puts the remembered picture
 * back only while the root still shows the wallpaper's own. m_Picture, set by ShowKeyColour and
 * cleared by RestoreSavedWallpaper, is the state these share.
 */
#include "D3DApplication/DesktopWallpaper.h"

HRESULT CDesktopWallpaper::InitOverlay(int width, int height)
{
    // Cleared first, so a failed set-up leaves IsReady false.
    m_bInitialized = false;
    auto renderer = std::make_unique<OverlayRenderer>();
    const HRESULT result = renderer->Init(width, height);
    if (SUCCEEDED(result)) {
        // Ownership moves only on success; the raw pointers view the renderer that
        // m_pRendererObject keeps alive.
        m_pRendererObject = std::move(renderer);
        m_pOverlayRenderer = m_pRendererObject.get();
        m_pCurrentRenderer = m_pOverlayRenderer;
        m_bInitialized = true;
    } else {
        m_pOverlayRenderer = nullptr;
    }
    m_bOverlayMode = true;
    return result;
}

HRESULT CDesktopWallpaper::SaveDesktopWallpaper()
{
    m_bSaved = false;
    // An unreadable root still returns S_OK but leaves m_bSaved false, so RestoreSavedWallpaper
    // later returns E_FAIL.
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
    ShowKeyColour();
    return S_OK;
}

bool CDesktopWallpaper::ShowKeyColour()
{
    // An existing picture is reused, so repeated SetKeyColour calls make one picture, not one
    // each.
    if (m_Picture == 0)
        m_Picture = Platform::Desktop::ShowColourOnRoot(kWallpaperKeyColour);
    return m_Picture != 0;
}

HRESULT CDesktopWallpaper::RestoreSavedWallpaper()
{
    if (!m_bSaved)
        return E_FAIL;
    // Only while the root still shows the wallpaper's picture does the saved one return and that
    // pixmap get freed.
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
    // With no picture of its own nothing is read, and an unreadable root counts as replaced.
    return m_Picture == 0 || !Platform::Desktop::ReadRootPicture(&current) || current.pixmap != m_Picture;
}

bool CDesktopWallpaper::IsBackgroundColourReplaced() const
{
    uint32_t colour = 0;
    // The comparison uses m_dwKeyColour, which stays 0 until SetKeyColour runs.
    return !Platform::Desktop::ReadRootPictureColour(&colour) || colour != m_dwKeyColour;
}

HRESULT CDesktopWallpaper::SetKeyColour()
{
    if (!IsReady())
        return E_FAIL;
    m_dwKeyColour = kWallpaperKeyColour;
    // The overlay is keyed before the root changes; a renderer failure returns with the root
    // untouched.
    const HRESULT result = m_pCurrentRenderer->UpdateOverlay(kWallpaperKeyColour);
    if (result != S_OK)
        return result;
    // Outside overlay mode only the renderer is keyed.
    if (!m_bOverlayMode)
        return S_OK;
    return ShowKeyColour() ? S_OK : E_FAIL;
}

HRESULT CDesktopWallpaper::Render(const void* frame)
{
    return IsReady() ? m_pCurrentRenderer->Render(frame) : E_FAIL;
}

HRESULT CDesktopWallpaper::SetYuvInput()
{
    if (m_pCurrentRenderer != nullptr)
        m_pCurrentRenderer->SetYuvInput(true);
    return S_OK;
}

HRESULT CDesktopWallpaper::ReleaseRenderers()
{
    if (m_pOverlayRenderer != nullptr)
        m_pOverlayRenderer->Release();
    m_pOverlayRenderer = nullptr;
    return S_OK;
}
