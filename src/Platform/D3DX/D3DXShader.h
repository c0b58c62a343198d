// D3DX shader tools: the assembler of Direct3D 9 shader assembly and the HLSL compiler.
//
// The assembler (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0; vs.1.0 is taken as vs_1_1 and ps.1.0 as ps_1_1)
// produces Direct3D 9 byte code, relative addressing of constants (c[a0.x + n]) included. The compiler takes
// Direct3D 9 style HLSL and a profile (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0); its code is the token stream
// described in Platform/D3DX/SpirvComment.h, which the device's shader creation accepts.
//
// Constants: globals with register(cN) live in that register; the compiler gives the other float globals
// registers after the highest one named, in the order they are declared (a float4x4 takes four, a float4x3
// three, arrays one set per element), and samplers without register(sN) the free sampler registers.
// Matrices are column-major unless declared row_major, as in Direct3D 9: register k holds column k.
// Integer and boolean globals are not supported.
//
// Errors: the error buffer holds one line per message, "name(line,column): error Xnnnn: text", with the
// position in the source as given (line and column counted from 1; "memory" names a source in memory,
// the file's name one read from a file). Without an include handler, #include is refused.
#pragma once

#include "Platform/D3DX/D3DXBuffer.h"
#include "Platform/Win32/WinTypes.h"

typedef struct _D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;

typedef enum _D3DXINCLUDE_TYPE {
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
    D3DXINC_FORCE_DWORD = 0x7fffffff
} D3DXINCLUDE_TYPE;

struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData, LPCVOID* ppData,
                         UINT* pBytes) = 0;
    virtual HRESULT Close(LPCVOID pData) = 0;

protected:
    ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

// No constant table is produced; a requested one is handed back as null.
struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

// Compiler flags; accepted and without effect on the result.
#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1 << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1 << 10)

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
// Assembles the RT_RCDATA resource of that name.
HRESULT D3DXAssembleShaderFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource, const D3DXMACRO* pDefines,
                                        LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXBUFFER* ppShader,
                                        LPD3DXBUFFER* ppErrorMsgs);
#define D3DXAssembleShaderFromFile D3DXAssembleShaderFromFileA
#define D3DXAssembleShaderFromResource D3DXAssembleShaderFromResourceA

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);

// The version token of shader code, 0 for null.
DWORD D3DXGetShaderVersion(const DWORD* pFunction);
