// Plain values read from scene-pack records.
#pragma once

#include "Platform/D3DX/D3DX.h"
#include "Scene/Pack/Scene.pb.h"

// The record's values in row order. A record of other than sixteen values never comes from a well-formed
// pack; missing values are taken from the identity matrix and extra ones are ignored.
D3DXMATRIX MatrixFromRecord(const ScenePack::Matrix& record);

// The four components unchanged.
D3DCOLORVALUE ColorFromRecord(const ScenePack::Color& record);

// The environment's ambient colour as opaque ARGB: each of red, green and blue clamped to 0 .. 1 and
// rounded to 0 .. 255; alpha is ignored.
D3DCOLOR EnvironmentAmbientColor(const ScenePack::Color& record);
