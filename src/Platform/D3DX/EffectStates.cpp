/*
 * Turns the state assignments of effect passes and sampler_state blocks into Direct3D 9 state
 * numbers and DWORD values. Two fixed tables pair each accepted name with its state and with the
 * kind of value it takes. FindState matches a name to a state, and ReadStateValue finds the same
 * row again by state number to choose how the value text is read. Names and value texts are both
 * compared after Upper, so case and blanks never matter. Enumerated values are looked up with
 * FindValueName in the name table for their kind.
 */
#include "Platform/D3DX/EffectStates.h"

#include "Platform/D3D9/D3D9States.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/D3D9ValueNames.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace Platform::D3DX {

namespace {

// How a state's value text is read. Bool and Number have no case of their own in ReadStateValue,
// so they take TRUE, FALSE or an integer.
enum class Values { Bool, Number, Float, Blend, BlendOp, Compare, Cull, Fill, Shade, Stencil, Filter, Address };

struct StateEntry {
    const char* name;
    DWORD state;
    Values values;
};

// The render states a pass may set; a name missing here makes FindState return false. Lookups are
// linear, so the order of rows does not matter.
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

// The sampler states a sampler_state block may set, searched the same way as the render states.
const StateEntry kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, Values::Address},      {"ADDRESSV", D3DSAMP_ADDRESSV, Values::Address},
    {"ADDRESSW", D3DSAMP_ADDRESSW, Values::Address},      {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, Values::Number},
    {"MAGFILTER", D3DSAMP_MAGFILTER, Values::Filter},     {"MINFILTER", D3DSAMP_MINFILTER, Values::Filter},
    {"MIPFILTER", D3DSAMP_MIPFILTER, Values::Filter},     {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, Values::Float},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, Values::Number}, {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, Values::Number},
    {"SRGBTEXTURE", D3DSAMP_SRGBTEXTURE, Values::Bool},
};

// Drops every blank, inside the text too, and raises the rest to upper case, so "Src Blend" and
// "srcblend" both become SRCBLEND. The casts to unsigned char keep negative chars out of isspace
// and toupper, where they are undefined.
std::string Upper(const std::string& text)
{
    std::string upper;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            upper += char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Finds a state's row by number. The kind picks the table, so a sampler state number is never
// matched against a render state of the same value. Returns null for a state not in that table,
// which makes ReadStateValue fail.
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

// strtoll with base 0 reads decimal, 0x or 0X hexadecimal and 0-prefixed octal, and the whole text
// must be used: "0xFF000000" gives 4278190080, while "12abc" fails. The cast keeps the low 32
// bits, so "-1" gives 0xFFFFFFFF.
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

// Compares the upper-cased name with each row of the kind's table; state is left as it was when
// nothing matches.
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
    // TRUE and FALSE are accepted for every state before its kind is looked at, so ZFUNC = TRUE
    // gives 1.
    std::string upper = Upper(text);
    if (upper == "TRUE")
        return value = 1, true;
    if (upper == "FALSE")
        return value = 0, true;
    // For an enumerated kind a value name is tried first. An unknown name breaks out of the switch
    // and the text is then read as an integer, so CULLMODE = 1 is accepted too.
    switch (entry->values) {
    case Values::Blend:
        if (FindValueName(kBlendValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::BlendOp:
        if (FindValueName(kBlendOperationValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Compare:
        if (FindValueName(kComparisonValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Cull:
        if (FindValueName(kCullValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Fill:
        if (FindValueName(kFillValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Shade:
        if (FindValueName(kShadeValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Stencil:
        if (FindValueName(kStencilOperationValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Filter:
        if (FindValueName(kFilterValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    case Values::Address:
        if (FindValueName(kAddressValueNames, kEffectFileNames, upper, value))
            return true;
        break;
    // Floats are read from the original text, not the upper-cased one, after trailing f, F and
    // blanks are trimmed: "1.5f" gives 1.5. A float state never falls back to the integer reading,
    // and its text must be used in full.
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
        value = FloatBits(f);
        return true;
    }
    default:
        break;
    }
    // Bool, Number and unknown value names end here, with the upper-cased text read as an integer.
    return ReadNumber(upper, value);
}

}  // namespace Platform::D3DX
