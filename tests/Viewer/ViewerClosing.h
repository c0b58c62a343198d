// Ends a loaded viewer as the application's clean-up does: the scene first, then the sounds and music that
// loading the scene set up.
#pragma once

#include <memory>

#include "viewer/Quillmere.h"

inline void CloseLoadedViewer(std::unique_ptr<CQuillmere>& viewer)
{
    if (!viewer)
        return;
    viewer->DeleteScene();
    delete viewer->m_pMainScene;
    viewer->m_pMainScene = nullptr;
    viewer->DeleteSounds();
    viewer.reset();
}
