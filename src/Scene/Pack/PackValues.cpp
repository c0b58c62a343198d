/*
 * Converts pack matrix and colour records into D3DX values.
 */
#include "Scene/Pack/PackValues.h"

#include <algorithm>

D3DXMATRIX MatrixFromRecord(const ScenePack::Matrix& record)
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    // Example: twelve values fill the first three rows, and the last row stays 0 0 0 1.
    const int count = std::min(record.values_size(), 16);
    for (int i = 0; i < count; ++i)
        matrix.m[i / 4][i % 4] = record.values(i);
    return matrix;
}

D3DCOLORVALUE ColorFromRecord(const ScenePack::Color& record)
{
    return D3DCOLORVALUE{record.r(), record.g(), record.b(), record.a()};
}

namespace {

DWORD ColorChannel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    // Example: 0.5 gives 127.5 + 0.5, which truncates to 128.
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

}  // namespace

D3DCOLOR EnvironmentAmbientColor(const ScenePack::Color& record)
{
    // Red goes into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, with alpha forced to
    // 255.
    return 0xFF000000u | ColorChannel(record.r()) << 16 | ColorChannel(record.g()) << 8 | ColorChannel(record.b());
}
