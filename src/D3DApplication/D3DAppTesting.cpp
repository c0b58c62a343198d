// Testing mode: a run on the fixed-step clock that advances a known number of frames and ends.
#include <exception>

#include "D3DApplication/d3dapp.h"
#include "Diagnostics/Screenshot.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// One second of scene time in testing mode.
constexpr DWORD kFramesPerSecond = 25;
constexpr float kFrameStep = 0.04f;

}  // namespace

void CD3DApplication::SaveTestPicture(DWORD number)
{
    const std::string name = FormatString("%s%.2i.jpg", GetProductName().c_str(), int(number));
    try {
        Screenshot(m_dwCurrentAdapter, m_bMultiMonitor, m_pd3dDevice, nullptr, name.c_str());
    } catch (const std::exception& failure) {
        // A picture that cannot be saved does not end the series.
        LogPrintf(g_Log, "%s\n", failure.what());
    }
}

INT CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(kFrameStep);
    DWORD frames = m_dwTestStartDelay * kFramesPerSecond;
    for (DWORD picture = 1; picture <= m_dwTestPictureCount; ++picture) {
        for (DWORD frame = 0; frame < frames; ++frame) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    return 1;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            // A failed frame does not stop the run.
            AdvanceFrame();
            PresentFrame();
        }
        // Two more presents put the last rendered frame on the front buffer.
        PresentFrame();
        PresentFrame();
        SaveTestPicture(picture);
        frames = m_dwTestInterval * kFramesPerSecond;
    }
    Cleanup();
    return 0;
}
