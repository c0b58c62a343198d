// Testing mode: a run on the fixed-step clock that advances a known number of frames and ends.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "D3DApplication/d3dapp.h"
#include "Diagnostics/Screenshot.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// One second of scene time in testing mode.
constexpr DWORD kFramesPerSecond = 25;
constexpr float kFrameStep = 0.04f;

// Why the working folder takes no new file, as the system says when one is made there; empty when it takes
// one.
std::string FolderRefusal()
{
    char probe[] = ".quillmere-probe-XXXXXX";
    const int file = mkstemp(probe);
    if (file < 0)
        return std::strerror(errno);
    close(file);
    unlink(probe);
    return {};
}

}  // namespace

bool CD3DApplication::SaveTestPicture(DWORD number)
{
    const std::string name = FormatString("%s%.2i.jpg", GetProductName().c_str(), int(number));
    try {
        Screenshot(m_dwCurrentAdapter, m_bMultiMonitor, m_pd3dDevice, nullptr, name.c_str());
        return true;
    } catch (const std::exception& failure) {
        // A picture that cannot be saved does not end the series; the user learns which and why at once.
        std::error_code unknown;
        const std::string folder = std::filesystem::current_path(unknown).string();
        const std::string refused = FolderRefusal();
        ReportFailure(FormatString("Testing mode: the picture %s could not be saved in the folder %s%s (%s)",
                                   name.c_str(), folder.c_str(), refused.empty() ? "" : (": " + refused).c_str(),
                                   failure.what()));
        return false;
    }
}

INT CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(kFrameStep);
    DWORD frames = m_dwTestStartDelay * kFramesPerSecond;
    bool saved = true;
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
        saved = SaveTestPicture(picture) && saved;
        frames = m_dwTestInterval * kFramesPerSecond;
    }
    Cleanup();
    // A series with pictures missing has failed.
    return saved ? 0 : 1;
}
