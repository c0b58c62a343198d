// A walkable surface read from any bytes, then asked for points, nodes and random picks over its grid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MemoryFileStorage.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs on the first input only, so the log is silenced once per process
    // and later inputs skip the call.
    static const bool quiet = (g_Log.SetMaxLines(0), true);
    (void)quiet;
    // One static memory storage is registered with the main storage once, and each input then
    // replaces its bytes before the load.
    static CMemoryFileStorage source;
    static const bool added = (Storage::CMainStorage::GetInstance()->AddStorage(&source, true), true);
    (void)added;
    source.bytes.assign(data, data + size);

    WalkableSurface surface;
    if (!surface.Load("Surface.bin", nullptr, 0, 0))
        return 0;
    D3DXVECTOR3 point(0, 0, 0);
    // The factors place points before the origin (-1), on it (0), inside (0.37), past the far edge
    // (1.5) and far outside (1e6), so every query meets both in-range and out-of-range
    // coordinates.
    for (float t : {-1.0f, 0.0f, 0.37f, 1.5f, 1e6f}) {
        const float x = surface.GetOriginX() + t * (surface.GetMaxX() - surface.GetOriginX());
        const float y = surface.GetOriginY() + t * (surface.GetMaxY() - surface.GetOriginY());
        surface.GetSurfacePoint(x, y, &point);
        surface.GetNodeAt(x, y);
        surface.IsValidPosition(x, y, &point);
        surface.GetRandomNodeInRange(0.0f, 3.0f, D3DXVECTOR3(x, y, 0));
        surface.GetNet().GetNodeTowards(D3DXVECTOR3(x, y, 0), D3DXVECTOR3(y, x, 1));
    }
    surface.GetRandomNode();
    return 0;
}
