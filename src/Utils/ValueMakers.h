// Value makers for tuning bindings: bound in front of a setter that takes a vector or a colour, they
// turn two, three or four tuned floats into one value.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

D3DXVECTOR2 MakeVector2(float x, float y);
D3DXVECTOR3 MakeVector3(float x, float y, float z);
D3DXVECTOR4 MakeVector4(float x, float y, float z, float w);
D3DXCOLOR MakeColor(float r, float g, float b, float a);
