#include "Platform/D3DX/EffectStates.h"

#include "Platform/D3D9/D3D9States.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Platform::D3DX {

namespace {

enum class Values { Bool, Number, Float, Blend, BlendOp, Compare, Cull, Fill, Shade, Stencil, Filter, Address };

struct StateEntry {
    const char* name;
    DWORD state;
    Values values;
};

const StateEntry kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, Values::Bool},
    {"FILLMODE", D3DRS_FILLMODE, Values::Fill},
    {"SHADEMODE", D3DRS_SHADEMODE, Values::Shade},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, Values::Bool},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, Values::Bool},
    {"SRCBLEND", D3DRS_SRCBLEND, Values::Blend},
    {"DESTBLEND", D3DRS_DESTBLEND, Values::Blend},
    {"CULLMODE", D3DRS_CULLMODE, Values::Cull},
    {"ZFUNC", D3DRS_ZFUNC, Values::Compare},
    {"ALPHAREF", D3DRS_ALPHAREF, Values::Number},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, Values::Compare},
    {"DITHERENABLE", D3DRS_DITHERENABLE, Values::Bool},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, Values::Bool},
    {"FOGENABLE", D3DRS_FOGENABLE, Values::Bool},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE, Values::Bool},
    {"FOGCOLOR", D3DRS_FOGCOLOR, Values::Number},
    {"FOGSTART", D3DRS_FOGSTART, Values::Float},
    {"FOGEND", D3DRS_FOGEND, Values::Float},
    {"FOGDENSITY", D3DRS_FOGDENSITY, Values::Float},
    {"STENCILENABLE", D3DRS_STENCILENABLE, Values::Bool},
    {"STENCILFAIL", D3DRS_STENCILFAIL, Values::Stencil},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL, Values::Stencil},
    {"STENCILPASS", D3DRS_STENCILPASS, Values::Stencil},
    {"STENCILFUNC", D3DRS_STENCILFUNC, Values::Compare},
    {"STENCILREF", D3DRS_STENCILREF, Values::Number},
    {"STENCILMASK", D3DRS_STENCILMASK, Values::Number},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, Values::Number},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, Values::Number},
    {"LIGHTING", D3DRS_LIGHTING, Values::Bool},
    {"AMBIENT", D3DRS_AMBIENT, Values::Number},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, Values::Number},
    {"POINTSIZE", D3DRS_POINTSIZE, Values::Float},
    {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, Values::Bool},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, Values::Number},
    {"BLENDOP", D3DRS_BLENDOP, Values::BlendOp},
    {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE, Values::Bool},
    {"SLOPESCALEDEPTHBIAS", D3DRS_SLOPESCALEDEPTHBIAS, Values::Float},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, Values::Float},
    {"SEPARATEALPHABLENDENABLE", D3DRS_SEPARATEALPHABLENDENABLE, Values::Bool},
    {"SRCBLENDALPHA", D3DRS_SRCBLENDALPHA, Values::Blend},
    {"DESTBLENDALPHA", D3DRS_DESTBLENDALPHA, Values::Blend},
    {"BLENDOPALPHA", D3DRS_BLENDOPALPHA, Values::BlendOp},
    {"SRGBWRITEENABLE", D3DRS_SRGBWRITEENABLE, Values::Bool},
};

const StateEntry kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, Values::Address},      {"ADDRESSV", D3DSAMP_ADDRESSV, Values::Address},
    {"ADDRESSW", D3DSAMP_ADDRESSW, Values::Address},      {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, Values::Number},
    {"MAGFILTER", D3DSAMP_MAGFILTER, Values::Filter},     {"MINFILTER", D3DSAMP_MINFILTER, Values::Filter},
    {"MIPFILTER", D3DSAMP_MIPFILTER, Values::Filter},     {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, Values::Float},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, Values::Number}, {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, Values::Number},
    {"SRGBTEXTURE", D3DSAMP_SRGBTEXTURE, Values::Bool},
};

using Named = std::pair<const char*, DWORD>;

const Named kBlends[] = {{"ZERO", D3DBLEND_ZERO},
                         {"ONE", D3DBLEND_ONE},
                         {"SRCCOLOR", D3DBLEND_SRCCOLOR},
                         {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
                         {"SRCALPHA", D3DBLEND_SRCALPHA},
                         {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
                         {"DESTALPHA", D3DBLEND_DESTALPHA},
                         {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
                         {"DESTCOLOR", D3DBLEND_DESTCOLOR},
                         {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
                         {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
                         {"BLENDFACTOR", D3DBLEND_BLENDFACTOR},
                         {"INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR}};
const Named kBlendOps[] = {{"ADD", D3DBLENDOP_ADD},
                           {"SUBTRACT", D3DBLENDOP_SUBTRACT},
                           {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
                           {"MIN", D3DBLENDOP_MIN},
                           {"MAX", D3DBLENDOP_MAX}};
const Named kCompares[] = {{"NEVER", D3DCMP_NEVER},
                           {"LESS", D3DCMP_LESS},
                           {"EQUAL", D3DCMP_EQUAL},
                           {"LESSEQUAL", D3DCMP_LESSEQUAL},
                           {"GREATER", D3DCMP_GREATER},
                           {"NOTEQUAL", D3DCMP_NOTEQUAL},
                           {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
                           {"ALWAYS", D3DCMP_ALWAYS}};
const Named kCulls[] = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
const Named kFills[] = {{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
const Named kShades[] = {{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}};
const Named kStencils[] = {{"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},
                           {"REPLACE", D3DSTENCILOP_REPLACE}, {"INCRSAT", D3DSTENCILOP_INCRSAT},
                           {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
                           {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR}};
const Named kFilters[] = {
    {"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR}, {"ANISOTROPIC", D3DTEXF_ANISOTROPIC}};
const Named kAddresses[] = {{"WRAP", D3DTADDRESS_WRAP},
                            {"MIRROR", D3DTADDRESS_MIRROR},
                            {"CLAMP", D3DTADDRESS_CLAMP},
                            {"BORDER", D3DTADDRESS_BORDER},
                            {"MIRRORONCE", D3DTADDRESS_MIRRORONCE}};

std::string Upper(const std::string& text)
{
    std::string upper;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            upper += char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

template <size_t N>
bool FindNamed(const Named (&table)[N], const std::string& upper, DWORD& value)
{
    for (const Named& entry : table)
        if (upper == entry.first) {
            value = entry.second;
            return true;
        }
    return false;
}

const StateEntry* Entry(StateKind kind, DWORD state)
{
    if (kind == StateKind::Render) {
        for (const StateEntry& e : kRenderStates)
            if (e.state == state)
                return &e;
    } else {
        for (const StateEntry& e : kSamplerStates)
            if (e.state == state)
                return &e;
    }
    return nullptr;
}

bool ReadNumber(const std::string& text, DWORD& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    long long number = std::strtoll(begin, &end, 0);
    if (end == begin || *end != '\0')
        return false;
    value = DWORD(number);
    return true;
}

}  // namespace

bool FindState(StateKind kind, const std::string& name, DWORD& state)
{
    std::string upper = Upper(name);
    if (kind == StateKind::Render) {
        for (const StateEntry& e : kRenderStates)
            if (upper == e.name)
                return state = e.state, true;
    } else {
        for (const StateEntry& e : kSamplerStates)
            if (upper == e.name)
                return state = e.state, true;
    }
    return false;
}

bool ReadStateValue(StateKind kind, DWORD state, const std::string& text, DWORD& value)
{
    const StateEntry* entry = Entry(kind, state);
    if (entry == nullptr)
        return false;
    std::string upper = Upper(text);
    if (upper == "TRUE")
        return value = 1, true;
    if (upper == "FALSE")
        return value = 0, true;
    switch (entry->values) {
    case Values::Blend:
        if (FindNamed(kBlends, upper, value))
            return true;
        break;
    case Values::BlendOp:
        if (FindNamed(kBlendOps, upper, value))
            return true;
        break;
    case Values::Compare:
        if (FindNamed(kCompares, upper, value))
            return true;
        break;
    case Values::Cull:
        if (FindNamed(kCulls, upper, value))
            return true;
        break;
    case Values::Fill:
        if (FindNamed(kFills, upper, value))
            return true;
        break;
    case Values::Shade:
        if (FindNamed(kShades, upper, value))
            return true;
        break;
    case Values::Stencil:
        if (FindNamed(kStencils, upper, value))
            return true;
        break;
    case Values::Filter:
        if (FindNamed(kFilters, upper, value))
            return true;
        break;
    case Values::Address:
        if (FindNamed(kAddresses, upper, value))
            return true;
        break;
    case Values::Float: {
        std::string number = text;
        while (!number.empty() && (number.back() == 'f' || number.back() == 'F' ||
                                   std::isspace(static_cast<unsigned char>(number.back()))))
            number.pop_back();
        const char* begin = number.c_str();
        char* end = nullptr;
        float f = std::strtof(begin, &end);
        if (end == begin || *end != '\0')
            return false;
        std::memcpy(&value, &f, sizeof value);
        return true;
    }
    default:
        break;
    }
    return ReadNumber(upper, value);
}

}  // namespace Platform::D3DX
