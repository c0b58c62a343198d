/*
 * Turns the state names and value literals of effect descriptions into Direct3D 9 state codes and
 * values, plus the number readers and vertex declaration sizes they use. Every name table is a
 * std::map from upper-case name to value, built once on first use; some are written out here,
 * others are filtered from the shared Platform name arrays. A state table pairs each state name
 * with its code and how its literal is read. Callers look a state up by name first, then pass the
 * returned code and the literal to the matching value function, which finds the parsing rule again
 * by code.
 */
#include "Effects/EffectStateNames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>

#include "Platform/D3D9/D3D9ValueNames.h"

namespace {

using NameTable = std::map<std::string, DWORD>;

// How a state's literal is parsed. Only Table uses a name table; TexCoordIndex takes a number or a
// coordinate-generation name; None is what an unknown state code yields, and StateValueOf then
// returns 0 without setting `expected`.
enum class ValueKind { None, Table, Integer, Float, Bool, TexCoordIndex };

// `table` is set only for the Table kind, by Named, and points at a function-local static table,
// so it stays valid for the rest of the run; every other kind leaves it null.
struct StateValue {
    ValueKind kind = ValueKind::None;
    const NameTable* table = nullptr;
};

// Upper-cases ASCII letters only, byte by byte and independent of locale, so "Count2|Projected"
// becomes "COUNT2|PROJECTED" and any other byte passes through unchanged.
std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// Only the keys are used, so this serves both NameTable and StateTable; keys come out in map order
// (byte order of the upper-case names), and an empty table gives an empty string.
template <class Table>
std::string JoinedNames(const Table& table)
{
    std::string names;
    for (const auto& [name, value] : table)
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

// The return value alone cannot show success, because a found name may map to 0; callers must test
// whether `expected` is empty. Example: "modulate" becomes "MODULATE", is found, returns
// D3DTOP_MODULATE and clears `expected`; a miss returns 0 and lists every name in the table.
DWORD Lookup(const NameTable& table, const std::string& text, std::string& expected)
{
    const auto found = table.find(UpperCase(text));
    if (found != table.end()) {
        expected.clear();
        return found->second;
    }
    expected = JoinedNames(table);
    return 0;
}

// The names that effect descriptions take from a table of Direct3D value names shared with effect files.
NameTable DescriptionNames(std::span<const Platform::SValueName> names)
{
    NameTable table;
    // Only entries whose reader bits include kEffectDescriptionNames are kept. emplace never
    // replaces an existing key, so when two kept entries share a name, the one earlier in the
    // array wins.
    for (const Platform::SValueName& entry : names) {
        if ((entry.readers & Platform::kEffectDescriptionNames) != 0)
            table.emplace(entry.name, entry.value);
    }
    return table;
}

// Value tables.
const NameTable& Operations()
{
    // A function-local static is built on the first call and the same object is returned
    // afterwards; Named stores pointers to these objects, which is why each table must be a static
    // and not a temporary.
    static const NameTable table = {
        {"DISABLE", D3DTOP_DISABLE},
        {"SELECTARG1", D3DTOP_SELECTARG1},
        {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE},
        {"MODULATE2X", D3DTOP_MODULATE2X},
        {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD},
        {"ADDSIGNED", D3DTOP_ADDSIGNED},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
        {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
        {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
        {"LERP", D3DTOP_LERP},
    };
    return table;
}

const NameTable& Arguments()
{
    static const NameTable table = {
        {"DIFFUSE", D3DTA_DIFFUSE},       {"CURRENT", D3DTA_CURRENT},   {"TEXTURE", D3DTA_TEXTURE},
        {"TFACTOR", D3DTA_TFACTOR},       {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
        {"SELECTMASK", D3DTA_SELECTMASK},
    };
    return table;
}

const NameTable& CoordinateGeneration()
{
    static const NameTable table = {
        {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
        {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
        {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    };
    return table;
}

const NameTable& TransformFlags()
{
    // Combined flags are separate keys, so the text must match one of these names exactly after
    // upper-casing, with no spaces around '|': "count3|projected" gives D3DTTFF_COUNT3 |
    // D3DTTFF_PROJECTED.
    static const NameTable table = {
        {"DISABLE", D3DTTFF_DISABLE},
        {"COUNT1", D3DTTFF_COUNT1},
        {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3},
        {"COUNT4", D3DTTFF_COUNT4},
        {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
        {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
    };
    return table;
}

const NameTable& Addresses()
{
    // Built from the shared Platform array on first use, keeping only the names marked for effect
    // descriptions; the other filtered tables below work the same way.
    static const NameTable table = DescriptionNames(Platform::kAddressValueNames);
    return table;
}

const NameTable& Filters()
{
    static const NameTable table = DescriptionNames(Platform::kFilterValueNames);
    return table;
}

const NameTable& DepthBuffering()
{
    static const NameTable table = {{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
    return table;
}

const NameTable& FillModes()
{
    static const NameTable table = DescriptionNames(Platform::kFillValueNames);
    return table;
}

const NameTable& ShadeModes()
{
    static const NameTable table = DescriptionNames(Platform::kShadeValueNames);
    return table;
}

const NameTable& Blends()
{
    static const NameTable table = DescriptionNames(Platform::kBlendValueNames);
    return table;
}

const NameTable& CullModes()
{
    static const NameTable table = DescriptionNames(Platform::kCullValueNames);
    return table;
}

const NameTable& Comparisons()
{
    static const NameTable table = DescriptionNames(Platform::kComparisonValueNames);
    return table;
}

const NameTable& FogModes()
{
    static const NameTable table = {
        {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2}, {"LINEAR", D3DFOG_LINEAR}};
    return table;
}

const NameTable& StencilOperations()
{
    static const NameTable table = DescriptionNames(Platform::kStencilOperationValueNames);
    return table;
}

const NameTable& MaterialSources()
{
    static const NameTable table = {
        {"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
    return table;
}

const NameTable& VertexBlends()
{
    static const NameTable table = {
        {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
        {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
    };
    return table;
}

const NameTable& PatchEdgeStyles()
{
    static const NameTable table = {{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
    return table;
}

const NameTable& DebugMonitorTokens()
{
    static const NameTable table = {{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
    return table;
}

const NameTable& BlendOperations()
{
    static const NameTable table = DescriptionNames(Platform::kBlendOperationValueNames);
    return table;
}

// State tables: the state's value and how its literal is read.
struct StateEntry {
    // The Direct3D state code that the FromName functions return; ValueOf later uses it to find
    // this entry again.
    DWORD state;
    StateValue value;
};
using StateTable = std::map<std::string, StateEntry>;

// Keeps only the address of `table`, so the argument must outlive every StateTable that holds it;
// each caller passes one of the static tables above.
StateValue Named(const NameTable& table)
{
    return {ValueKind::Table, &table};
}
// Kinds that need no table; their pointer stays null.
const StateValue kInteger{ValueKind::Integer};
const StateValue kFloat{ValueKind::Float};
const StateValue kBool{ValueKind::Bool};

const StateTable& TextureStageStates()
{
    // Each D3DTSS code appears under exactly one name here, so ValueOf's search by code finds a
    // single entry.
    static const StateTable table = {
        {"COLOROP", {D3DTSS_COLOROP, Named(Operations())}},
        {"ALPHAOP", {D3DTSS_ALPHAOP, Named(Operations())}},
        {"COLORARG0", {D3DTSS_COLORARG0, Named(Arguments())}},
        {"COLORARG1", {D3DTSS_COLORARG1, Named(Arguments())}},
        {"COLORARG2", {D3DTSS_COLORARG2, Named(Arguments())}},
        {"ALPHAARG0", {D3DTSS_ALPHAARG0, Named(Arguments())}},
        {"ALPHAARG1", {D3DTSS_ALPHAARG1, Named(Arguments())}},
        {"ALPHAARG2", {D3DTSS_ALPHAARG2, Named(Arguments())}},
        {"RESULTARG", {D3DTSS_RESULTARG, Named(Arguments())}},
        {"BUMPENVMAT00", {D3DTSS_BUMPENVMAT00, kFloat}},
        {"BUMPENVMAT01", {D3DTSS_BUMPENVMAT01, kFloat}},
        {"BUMPENVMAT10", {D3DTSS_BUMPENVMAT10, kFloat}},
        {"BUMPENVMAT11", {D3DTSS_BUMPENVMAT11, kFloat}},
        {"BUMPENVLSCALE", {D3DTSS_BUMPENVLSCALE, kFloat}},
        {"BUMPENVLOFFSET", {D3DTSS_BUMPENVLOFFSET, kFloat}},
        {"TEXCOORDINDEX", {D3DTSS_TEXCOORDINDEX, {ValueKind::TexCoordIndex}}},
        {"TEXTURETRANSFORMFLAGS", {D3DTSS_TEXTURETRANSFORMFLAGS, Named(TransformFlags())}},
    };
    return table;
}

const StateTable& SamplerStates()
{
    static const StateTable table = {
        {"ADDRESSU", {D3DSAMP_ADDRESSU, Named(Addresses())}}, {"ADDRESSV", {D3DSAMP_ADDRESSV, Named(Addresses())}},
        {"ADDRESSW", {D3DSAMP_ADDRESSW, Named(Addresses())}}, {"MAGFILTER", {D3DSAMP_MAGFILTER, Named(Filters())}},
        {"MINFILTER", {D3DSAMP_MINFILTER, Named(Filters())}}, {"MIPFILTER", {D3DSAMP_MIPFILTER, Named(Filters())}},
        {"MIPMAPLODBIAS", {D3DSAMP_MIPMAPLODBIAS, kFloat}},   {"BORDERCOLOR", {D3DSAMP_BORDERCOLOR, kInteger}},
        {"MAXMIPLEVEL", {D3DSAMP_MAXMIPLEVEL, kInteger}},     {"MAXANISOTROPY", {D3DSAMP_MAXANISOTROPY, kInteger}},
    };
    return table;
}

const StateTable& RenderStates()
{
    // Bool states accept only TRUE or FALSE. ZENABLE is not Bool: it reads FALSE, TRUE or USEW
    // from DepthBuffering.
    static const StateTable table = {
        {"ZWRITEENABLE", {D3DRS_ZWRITEENABLE, kBool}},
        {"ALPHATESTENABLE", {D3DRS_ALPHATESTENABLE, kBool}},
        {"LASTPIXEL", {D3DRS_LASTPIXEL, kBool}},
        {"DITHERENABLE", {D3DRS_DITHERENABLE, kBool}},
        {"ALPHABLENDENABLE", {D3DRS_ALPHABLENDENABLE, kBool}},
        {"FOGENABLE", {D3DRS_FOGENABLE, kBool}},
        {"SPECULARENABLE", {D3DRS_SPECULARENABLE, kBool}},
        {"RANGEFOGENABLE", {D3DRS_RANGEFOGENABLE, kBool}},
        {"STENCILENABLE", {D3DRS_STENCILENABLE, kBool}},
        {"CLIPPING", {D3DRS_CLIPPING, kBool}},
        {"LIGHTING", {D3DRS_LIGHTING, kBool}},
        {"COLORVERTEX", {D3DRS_COLORVERTEX, kBool}},
        {"LOCALVIEWER", {D3DRS_LOCALVIEWER, kBool}},
        {"NORMALIZENORMALS", {D3DRS_NORMALIZENORMALS, kBool}},
        {"POINTSPRITEENABLE", {D3DRS_POINTSPRITEENABLE, kBool}},
        {"POINTSCALEENABLE", {D3DRS_POINTSCALEENABLE, kBool}},
        {"MULTISAMPLEANTIALIAS", {D3DRS_MULTISAMPLEANTIALIAS, kBool}},
        {"INDEXEDVERTEXBLENDENABLE", {D3DRS_INDEXEDVERTEXBLENDENABLE, kBool}},
        {"ALPHAREF", {D3DRS_ALPHAREF, kInteger}},
        {"FOGCOLOR", {D3DRS_FOGCOLOR, kInteger}},
        {"STENCILREF", {D3DRS_STENCILREF, kInteger}},
        {"STENCILMASK", {D3DRS_STENCILMASK, kInteger}},
        {"STENCILWRITEMASK", {D3DRS_STENCILWRITEMASK, kInteger}},
        {"TEXTUREFACTOR", {D3DRS_TEXTUREFACTOR, kInteger}},
        {"WRAP0", {D3DRS_WRAP0, kInteger}},
        {"WRAP1", {D3DRS_WRAP1, kInteger}},
        {"WRAP2", {D3DRS_WRAP2, kInteger}},
        {"WRAP3", {D3DRS_WRAP3, kInteger}},
        {"WRAP4", {D3DRS_WRAP4, kInteger}},
        {"WRAP5", {D3DRS_WRAP5, kInteger}},
        {"WRAP6", {D3DRS_WRAP6, kInteger}},
        {"WRAP7", {D3DRS_WRAP7, kInteger}},
        {"AMBIENT", {D3DRS_AMBIENT, kInteger}},
        {"CLIPPLANEENABLE", {D3DRS_CLIPPLANEENABLE, kInteger}},
        {"MULTISAMPLEMASK", {D3DRS_MULTISAMPLEMASK, kInteger}},
        {"COLORWRITEENABLE", {D3DRS_COLORWRITEENABLE, kInteger}},
        {"FOGSTART", {D3DRS_FOGSTART, kFloat}},
        {"FOGEND", {D3DRS_FOGEND, kFloat}},
        {"FOGDENSITY", {D3DRS_FOGDENSITY, kFloat}},
        {"POINTSIZE", {D3DRS_POINTSIZE, kFloat}},
        {"POINTSIZEMIN", {D3DRS_POINTSIZE_MIN, kFloat}},
        {"POINTSCALEA", {D3DRS_POINTSCALE_A, kFloat}},
        {"POINTSCALEB", {D3DRS_POINTSCALE_B, kFloat}},
        {"POINTSCALEC", {D3DRS_POINTSCALE_C, kFloat}},
        {"POINTSIZEMAX", {D3DRS_POINTSIZE_MAX, kFloat}},
        {"TWEENFACTOR", {D3DRS_TWEENFACTOR, kFloat}},
        {"DEPTHBIAS", {D3DRS_DEPTHBIAS, kFloat}},
        {"ZENABLE", {D3DRS_ZENABLE, Named(DepthBuffering())}},
        {"FILLMODE", {D3DRS_FILLMODE, Named(FillModes())}},
        {"SHADEMODE", {D3DRS_SHADEMODE, Named(ShadeModes())}},
        {"SRCBLEND", {D3DRS_SRCBLEND, Named(Blends())}},
        {"DESTBLEND", {D3DRS_DESTBLEND, Named(Blends())}},
        {"CULLMODE", {D3DRS_CULLMODE, Named(CullModes())}},
        {"ZFUNC", {D3DRS_ZFUNC, Named(Comparisons())}},
        {"ALPHAFUNC", {D3DRS_ALPHAFUNC, Named(Comparisons())}},
        {"STENCILFUNC", {D3DRS_STENCILFUNC, Named(Comparisons())}},
        {"FOGTABLEMODE", {D3DRS_FOGTABLEMODE, Named(FogModes())}},
        {"FOGVERTEXMODE", {D3DRS_FOGVERTEXMODE, Named(FogModes())}},
        {"STENCILFAIL", {D3DRS_STENCILFAIL, Named(StencilOperations())}},
        {"STENCILZFAIL", {D3DRS_STENCILZFAIL, Named(StencilOperations())}},
        {"STENCILPASS", {D3DRS_STENCILPASS, Named(StencilOperations())}},
        {"DIFFUSEMATERIALSOURCE", {D3DRS_DIFFUSEMATERIALSOURCE, Named(MaterialSources())}},
        {"SPECULARMATERIALSOURCE", {D3DRS_SPECULARMATERIALSOURCE, Named(MaterialSources())}},
        {"AMBIENTMATERIALSOURCE", {D3DRS_AMBIENTMATERIALSOURCE, Named(MaterialSources())}},
        {"EMISSIVEMATERIALSOURCE", {D3DRS_EMISSIVEMATERIALSOURCE, Named(MaterialSources())}},
        {"VERTEXBLEND", {D3DRS_VERTEXBLEND, Named(VertexBlends())}},
        {"PATCHEDGESTYLE", {D3DRS_PATCHEDGESTYLE, Named(PatchEdgeStyles())}},
        {"DEBUGMONITORTOKEN", {D3DRS_DEBUGMONITORTOKEN, Named(DebugMonitorTokens())}},
        {"BLENDOP", {D3DRS_BLENDOP, Named(BlendOperations())}},
    };
    return table;
}

const NameTable& Transforms()
{
    // Read with Lookup directly by TransformFromName, so a transform has a code only and no value
    // literal to parse.
    static const NameTable table = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return table;
}

const NameTable& DeclarationTypes()
{
    // "COLOR" here means D3DDECLTYPE_D3DCOLOR; the same key in DeclarationUsages lives in a
    // separate table, so they do not clash. DeclarationTypeSize has a size for each type listed
    // here.
    static const NameTable table = {
        {"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2},  {"FLOAT3", D3DDECLTYPE_FLOAT3},
        {"FLOAT4", D3DDECLTYPE_FLOAT4}, {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
        {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4},
    };
    return table;
}

const NameTable& DeclarationUsages()
{
    static const NameTable table = {
        {"POSITION", D3DDECLUSAGE_POSITION},         {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},         {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL},         {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return table;
}

// Works like Lookup but returns the entry's state code, e.g. "zfunc" gives D3DRS_ZFUNC; on a miss
// `expected` lists this table's state names.
DWORD StateFromName(const StateTable& table, const std::string& name, std::string& expected)
{
    const auto found = table.find(UpperCase(name));
    if (found != table.end()) {
        expected.clear();
        return found->second.state;
    }
    expected = JoinedNames(table);
    return 0;
}

StateValue ValueOf(const StateTable& table, DWORD state)
{
    // The map is keyed by name, so a code can only be found by scanning every entry; an unknown
    // code falls through to a default StateValue of kind None.
    for (const auto& [name, entry] : table) {
        if (entry.state == state)
            return entry.value;
    }
    return {};
}

// The signed reader runs first. The cast keeps only the low 32 bits, so "-1" gives 0xFFFFFFFF.
// `ok` is false only when neither reader matched.
DWORD IntegerOrHexadecimal(const std::string& text, bool& ok)
{
    int64_t value = 0;
    DWORD hexadecimal = 0;
    ok = true;
    if (ReadInteger(text, value))
        return static_cast<DWORD>(value);
    if (ReadHexadecimal(text, hexadecimal))
        return hexadecimal;
    ok = false;
    return 0;
}

DWORD StateValueOf(const StateTable& table, DWORD state, const std::string& text, std::string& expected)
{
    const StateValue kind = ValueOf(table, state);
    // Cleared up front so that the None, Integer and successful Float and Bool branches all report
    // success through an empty `expected`.
    expected.clear();
    bool ok = true;
    switch (kind.kind) {
    // A code not in this table gives 0 with `expected` still empty, so callers do not see it as an
    // error.
    case ValueKind::None:
        return 0;
    case ValueKind::Table:
        return Lookup(*kind.table, text, expected);
    case ValueKind::Integer: {
        const DWORD value = IntegerOrHexadecimal(text, ok);
        if (!ok)
            expected = "dec or hex number";
        return value;
    }
    case ValueKind::Float: {
        float value = 0.0f;
        // A float state carries its value as the float's bits in the DWORD, not as a converted
        // integer.
        if (ReadFloat(text, value))
            return Platform::FloatBits(value);
        expected = "float number";
        return 0;
    }
    case ValueKind::Bool: {
        // Compared case-insensitively, so "true" and "False" are accepted; a number such as "1" is
        // rejected.
        const std::string word = UpperCase(text);
        if (word == "TRUE" || word == "FALSE")
            return word == "TRUE" ? 1 : 0;
        expected = "TRUE or FALSE";
        return 0;
    }
    // A number comes first, e.g. "1" gives 1; otherwise the text must be a coordinate-generation
    // name. On a miss, `expected` reads "Dec or Hex number or CAMERASPACENORMAL,
    // CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR".
    case ValueKind::TexCoordIndex: {
        const DWORD value = IntegerOrHexadecimal(text, ok);
        if (ok)
            return value;
        const DWORD flag = Lookup(CoordinateGeneration(), text, expected);
        if (!expected.empty())
            expected = "Dec or Hex number or " + expected;
        return flag;
    }
    }
    // Reached only for a kind value outside the enumerators.
    return 0;
}

}  // namespace

// strtoll with base 0 skips leading whitespace and picks the base from the prefix: "0x1F" gives
// 31, "017" gives 15 (octal), and "08" reads only the "0", giving 0 and true. It fails only when
// no digit was consumed.
bool ReadInteger(const std::string& text, int64_t& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const long long read = std::strtoll(start, &end, 0);
    if (end == start)
        return false;
    value = read;
    return true;
}

// The literal "0x" must be the very first characters and in lower case: "0xff" gives 255, while
// "0XFF" and " 0x1" fail, because a literal in the format does not skip whitespace.
bool ReadHexadecimal(const std::string& text, DWORD& value)
{
    unsigned read = 0;
    if (std::sscanf(text.c_str(), "0x%x", &read) != 1)
        return false;
    value = read;
    return true;
}

// %u skips leading whitespace and, like strtoul, accepts a sign, so "-1" stores 0xFFFFFFFF.
bool ReadUnsignedDecimal(const std::string& text, DWORD& value)
{
    unsigned read = 0;
    if (std::sscanf(text.c_str(), "%u", &read) != 1)
        return false;
    value = read;
    return true;
}

// On failure `value` is not assigned, so it keeps whatever the caller put there.
bool ReadDecimal(const std::string& text, int& value)
{
    return std::sscanf(text.c_str(), "%d", &value) == 1;
}

// %f also accepts forms such as "1e-3", "-.5" and a leading '+'.
bool ReadFloat(const std::string& text, float& value)
{
    return std::sscanf(text.c_str(), "%f", &value) == 1;
}

DWORD TextureStageStateFromName(const std::string& name, std::string& expected)
{
    // The returned code is the `state` argument that TextureStageStateValue expects; the sampler
    // and render-state pairs below follow the same order.
    return StateFromName(TextureStageStates(), name, expected);
}

DWORD SamplerStateFromName(const std::string& name, std::string& expected)
{
    return StateFromName(SamplerStates(), name, expected);
}

DWORD RenderStateFromName(const std::string& name, std::string& expected)
{
    return StateFromName(RenderStates(), name, expected);
}

DWORD TransformFromName(const std::string& name, std::string& expected)
{
    // Transforms have no value literal; the returned D3DTS code is the whole result.
    return Lookup(Transforms(), name, expected);
}

DWORD TextureStageStateValue(DWORD state, const std::string& text, std::string& expected)
{
    // A code is looked up in this table only, so a code from another state family, or 0 from a
    // failed name lookup, parses nothing and returns 0 with no error.
    return StateValueOf(TextureStageStates(), state, text, expected);
}

DWORD SamplerStateValue(DWORD state, const std::string& text, std::string& expected)
{
    return StateValueOf(SamplerStates(), state, text, expected);
}

DWORD RenderStateValue(DWORD state, const std::string& text, std::string& expected)
{
    return StateValueOf(RenderStates(), state, text, expected);
}

DWORD DeclarationTypeFromName(const std::string& name, std::string& expected)
{
    // The result can be passed to DeclarationTypeSize to get the element's byte size.
    return Lookup(DeclarationTypes(), name, expected);
}

DWORD DeclarationUsageFromName(const std::string& name, std::string& expected)
{
    return Lookup(DeclarationUsages(), name, expected);
}

int DeclarationTypeSize(DWORD type)
{
    // The size is components times bytes per component: FLOAT3 is 3×4 = 12, SHORT4 is 4×2 = 8,
    // D3DCOLOR and UBYTE4 are 4×1 = 4. Any other value gives 0.
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}
