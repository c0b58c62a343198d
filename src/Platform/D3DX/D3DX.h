// Everything of the D3DX layer.
#pragma once

#include "Platform/D3DX/D3DXBuffer.h"
#include "Platform/D3DX/D3DXEffect.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/D3DX/D3DXMesh.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/D3DXTexture.h"
