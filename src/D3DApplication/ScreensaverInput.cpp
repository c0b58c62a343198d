// What the screensaver does with input and window messages. Until the keyboard commands are in, the
// framework's own handling stands.
#include "D3DApplication/ScreensaverAppInclude.h"

LRESULT CScreensaverApp::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CD3DApplication::HandleWindowMessage(window, message, wParam, lParam);
}

bool CScreensaverApp::OnKeyOrButtonDown(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}

bool CScreensaverApp::OnMonitorPowerMessage(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}

bool CScreensaverApp::OnCameraKey(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}

bool CScreensaverApp::OnTuningKey(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}

bool CScreensaverApp::ExecuteCommand(uint32_t)
{
    return false;
}
