// The short names of Direct3D 9 state values as effect texts write them: the constant's name without its
// prefix and underscores, in upper case (D3DBLEND_INVSRCALPHA is "INVSRCALPHA").
//
// Two readers take these names and accept slightly different sets: the program's own effect descriptions
// take BOTHSRCALPHA, BOTHINVSRCALPHA and PHONG but no blend factor; D3DX effect files take BLENDFACTOR and
// INVBLENDFACTOR but not those three. Each entry says which readers take it.
#pragma once

#include <span>
#include <string_view>

#include "Platform/D3D9/D3D9States.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform {

enum EValueNameReader : unsigned {
    kEffectDescriptionNames = 1u,  // the effect descriptions of the program
    kEffectFileNames = 2u,         // D3DX effect files
    kEveryValueNameReader = kEffectDescriptionNames | kEffectFileNames,
};

struct SValueName {
    const char* name;
    DWORD value;
    unsigned readers;  // the EValueNameReader bits of the readers that take the name
};

inline constexpr SValueName kBlendValueNames[] = {
    {"ZERO", D3DBLEND_ZERO, kEveryValueNameReader},
    {"ONE", D3DBLEND_ONE, kEveryValueNameReader},
    {"SRCCOLOR", D3DBLEND_SRCCOLOR, kEveryValueNameReader},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR, kEveryValueNameReader},
    {"SRCALPHA", D3DBLEND_SRCALPHA, kEveryValueNameReader},
    {"INVSRCALPHA", D3DBLEND_INVSRCALPHA, kEveryValueNameReader},
    {"DESTALPHA", D3DBLEND_DESTALPHA, kEveryValueNameReader},
    {"INVDESTALPHA", D3DBLEND_INVDESTALPHA, kEveryValueNameReader},
    {"DESTCOLOR", D3DBLEND_DESTCOLOR, kEveryValueNameReader},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR, kEveryValueNameReader},
    {"SRCALPHASAT", D3DBLEND_SRCALPHASAT, kEveryValueNameReader},
    {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA, kEffectDescriptionNames},
    {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA, kEffectDescriptionNames},
    {"BLENDFACTOR", D3DBLEND_BLENDFACTOR, kEffectFileNames},
    {"INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR, kEffectFileNames},
};

inline constexpr SValueName kBlendOperationValueNames[] = {
    {"ADD", D3DBLENDOP_ADD, kEveryValueNameReader},
    {"SUBTRACT", D3DBLENDOP_SUBTRACT, kEveryValueNameReader},
    {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT, kEveryValueNameReader},
    {"MIN", D3DBLENDOP_MIN, kEveryValueNameReader},
    {"MAX", D3DBLENDOP_MAX, kEveryValueNameReader},
};

inline constexpr SValueName kComparisonValueNames[] = {
    {"NEVER", D3DCMP_NEVER, kEveryValueNameReader},
    {"LESS", D3DCMP_LESS, kEveryValueNameReader},
    {"EQUAL", D3DCMP_EQUAL, kEveryValueNameReader},
    {"LESSEQUAL", D3DCMP_LESSEQUAL, kEveryValueNameReader},
    {"GREATER", D3DCMP_GREATER, kEveryValueNameReader},
    {"NOTEQUAL", D3DCMP_NOTEQUAL, kEveryValueNameReader},
    {"GREATEREQUAL", D3DCMP_GREATEREQUAL, kEveryValueNameReader},
    {"ALWAYS", D3DCMP_ALWAYS, kEveryValueNameReader},
};

inline constexpr SValueName kCullValueNames[] = {
    {"NONE", D3DCULL_NONE, kEveryValueNameReader},
    {"CW", D3DCULL_CW, kEveryValueNameReader},
    {"CCW", D3DCULL_CCW, kEveryValueNameReader},
};

inline constexpr SValueName kFillValueNames[] = {
    {"POINT", D3DFILL_POINT, kEveryValueNameReader},
    {"WIREFRAME", D3DFILL_WIREFRAME, kEveryValueNameReader},
    {"SOLID", D3DFILL_SOLID, kEveryValueNameReader},
};

inline constexpr SValueName kShadeValueNames[] = {
    {"FLAT", D3DSHADE_FLAT, kEveryValueNameReader},
    {"GOURAUD", D3DSHADE_GOURAUD, kEveryValueNameReader},
    {"PHONG", D3DSHADE_PHONG, kEffectDescriptionNames},
};

inline constexpr SValueName kStencilOperationValueNames[] = {
    {"KEEP", D3DSTENCILOP_KEEP, kEveryValueNameReader},       {"ZERO", D3DSTENCILOP_ZERO, kEveryValueNameReader},
    {"REPLACE", D3DSTENCILOP_REPLACE, kEveryValueNameReader}, {"INCRSAT", D3DSTENCILOP_INCRSAT, kEveryValueNameReader},
    {"DECRSAT", D3DSTENCILOP_DECRSAT, kEveryValueNameReader}, {"INVERT", D3DSTENCILOP_INVERT, kEveryValueNameReader},
    {"INCR", D3DSTENCILOP_INCR, kEveryValueNameReader},       {"DECR", D3DSTENCILOP_DECR, kEveryValueNameReader},
};

inline constexpr SValueName kFilterValueNames[] = {
    {"NONE", D3DTEXF_NONE, kEveryValueNameReader},
    {"POINT", D3DTEXF_POINT, kEveryValueNameReader},
    {"LINEAR", D3DTEXF_LINEAR, kEveryValueNameReader},
    {"ANISOTROPIC", D3DTEXF_ANISOTROPIC, kEveryValueNameReader},
};

inline constexpr SValueName kAddressValueNames[] = {
    {"WRAP", D3DTADDRESS_WRAP, kEveryValueNameReader},
    {"MIRROR", D3DTADDRESS_MIRROR, kEveryValueNameReader},
    {"CLAMP", D3DTADDRESS_CLAMP, kEveryValueNameReader},
    {"BORDER", D3DTADDRESS_BORDER, kEveryValueNameReader},
    {"MIRRORONCE", D3DTADDRESS_MIRRORONCE, kEveryValueNameReader},
};

// The value of an upper-case name in the table, when the reader takes it.
constexpr bool FindValueName(std::span<const SValueName> table, EValueNameReader reader, std::string_view upperName,
                             DWORD& value)
{
    for (const SValueName& entry : table) {
        if ((entry.readers & reader) != 0 && upperName == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

}  // namespace Platform
