// The constant table that D3DXCompileShader hands back (see ID3DXConstantTable in D3DXShader.h).
#pragma once

#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/HlslSource.h"

namespace Platform::D3DX {

// A table of the globals of `source` (as written) placed where `compiled` (the same source as compiled)
// put them; `version` is the shader's version token. One reference for the caller; null when memory runs
// out.
ID3DXConstantTable* MakeConstantTable(DWORD version, const HlslTopLevel& source, const HlslTopLevel& compiled);

}  // namespace Platform::D3DX
