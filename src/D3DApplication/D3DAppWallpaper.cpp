// The framework's side of the wallpaper output: its desktop windows and the desktop's picture behind them.
#include "D3DApplication/DesktopWallpaper.h"
#include "D3DApplication/d3dapp.h"
#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Window/Windows.h"

HRESULT CD3DApplication::InitWallpaperRenderer()
{
    m_pDesktopWallpaper = std::make_unique<CDesktopWallpaper>();
    return m_pDesktopWallpaper->SaveDesktopWallpaper();
}

void CD3DApplication::ShowWallpaperWindows(bool shown)
{
    if (m_hWnd != nullptr)
        ShowWindow(m_hWnd, shown ? SW_SHOWNA : SW_HIDE);
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].window != nullptr && m_Monitors[i].window != m_hWnd)
            ShowWindow(m_Monitors[i].window, shown ? SW_SHOWNA : SW_HIDE);
}

void RestoreDesktopWallpaper()
{
    Platform::Desktop::RedrawDesktop();
}
