// D3DX shader tools: the assembler of Direct3D 9 shader assembly and the HLSL compiler.
//
// The assembler (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0; vs.1.0 is taken as vs_1_1 and ps.1.0 as ps_1_1)
// produces Direct3D 9 byte code, relative addressing of constants (c[a0.x + n]) included. The compiler takes
// Direct3D 9 style HLSL and a profile (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0); its code is the token stream
// described in Platform/D3DX/SpirvComment.h, which the device's shader creation accepts.
//
// Constants: globals with register(cN) live in that register; the compiler gives the other float globals
// the lowest registers that no named one holds, in the order they are declared (a float4x4 takes four, a float4x3
// three, arrays one set per element), and samplers without register(sN) the free sampler registers.
// Matrices are column-major unless declared row_major, as in Direct3D 9: register k holds column k.
// Integer and boolean globals (scalars, vectors and arrays of them) take one c register per value, which
// holds the value as a float (true as 1), as Direct3D 9 keeps them; b and i registers are not supported.
//
// Errors: the error buffer holds one line per message, "name(line,column): error Xnnnn: text", with the
// position in the source as given (line and column counted from 1; "memory" names a source in memory,
// the file's name one read from a file). Without an include handler, #include is refused.
#pragma once

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3DX/D3DXBuffer.h"
#include "Platform/D3DX/D3DXMath.h"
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

typedef LPCSTR D3DXHANDLE;

typedef enum _D3DXPARAMETER_CLASS {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
    D3DXPC_FORCE_DWORD = 0x7fffffff
} D3DXPARAMETER_CLASS;

typedef enum _D3DXPARAMETER_TYPE {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_FORCE_DWORD = 0x7fffffff
} D3DXPARAMETER_TYPE;

typedef enum _D3DXREGISTER_SET {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
    D3DXRS_FORCE_DWORD = 0x7fffffff
} D3DXREGISTER_SET;

typedef struct _D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
} D3DXCONSTANTTABLE_DESC;

typedef struct _D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
} D3DXCONSTANT_DESC;

// The constants of a compiled shader: every global that is not static, in declaration order, with the
// registers it was given (integers and booleans in float registers, see above). Handles are the table's
// own; a handle that is not one of them is taken as a name. The Set calls write the registers of the
// device's vertex or pixel shader constants, as the shader's version says. The buffer of the table is
// empty: no compiled table is kept.
struct ID3DXConstantTable : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) = 0;
    virtual HRESULT GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pConstantDesc, UINT* pCount) = 0;
    virtual UINT GetSamplerIndex(D3DXHANDLE hConstant) = 0;
    virtual D3DXHANDLE GetConstant(D3DXHANDLE hConstant, UINT Index) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) = 0;
    virtual D3DXHANDLE GetConstantElement(D3DXHANDLE hConstant, UINT Index) = 0;
    virtual HRESULT SetDefaults(IDirect3DDevice9* pDevice) = 0;
    virtual HRESULT SetValue(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, LPCVOID pData, UINT Bytes) = 0;
    virtual HRESULT SetBool(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, BOOL b) = 0;
    virtual HRESULT SetBoolArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const BOOL* pb, UINT Count) = 0;
    virtual HRESULT SetInt(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, INT n) = 0;
    virtual HRESULT SetIntArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const INT* pn, UINT Count) = 0;
    virtual HRESULT SetFloat(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, FLOAT f) = 0;
    virtual HRESULT SetFloatArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const FLOAT* pf, UINT Count) = 0;
    virtual HRESULT SetVector(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT SetVectorArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXVECTOR4* pVector,
                                   UINT Count) = 0;
    virtual HRESULT SetMatrix(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT SetMatrixArray(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix,
                                   UINT Count) = 0;
    virtual HRESULT SetMatrixTranspose(IDirect3DDevice9* pDevice, D3DXHANDLE hConstant, const D3DXMATRIX* pMatrix) = 0;

protected:
    ~ID3DXConstantTable() = default;
};
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

inline constexpr IID IID_ID3DXConstantTable = {
    0xAB3C758F, 0x093E, 0x4356, {0xB7, 0x62, 0x4D, 0xB1, 0x8F, 0x1B, 0x3A, 0x01}};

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
