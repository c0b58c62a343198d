/*
 * Turns the Direct3D device's state into text files and BMP pictures. The SStateEntry arrays list
 * each dumped state with its name and how its value prints, with a NameTable for states whose
 * values are enumerations. The same arrays drive both the single-value lookups and the dump loops,
 * so an entry added there appears in both. Each Write step opens its own file, reads the current
 * device through the state manager and formats every value through ValueText. DumpDeviceState runs
 * the steps one after another into one folder; a step that cannot open its file returns and the
 * next one still runs.
 */
#include "Diagnostics/DeviceStateDump.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include "Graphics/DeviceStateManager.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Win32/ComRef.h"

namespace {

using NameTable = std::map<DWORD, const char*>;

// How a state's DWORD prints: Bool as True or False, Hex as eight hex digits, Float as the float
// held in the DWORD's bits, Table as the name the entry's NameTable gives.
enum class EValueKind { Bool, Hex, Float, Table };

// One dumped state: its number as the device knows it, the printed name, its value kind and, for
// Table kinds only, the table of value names. ValueText dereferences names for Table entries, so
// each Table entry needs a non-null table.
struct SStateEntry {
    DWORD state;
    const char* name;
    EValueKind kind;
    const NameTable* names;
};

// Value-name tables are keyed by the raw DWORD the device returns; lookup is by exact key, and a
// value not listed prints as an empty text.
const NameTable kFillModes{{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
const NameTable kShadeModes{{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
const NameTable kBlends{
    {1, "Zero"},         {2, "One"},           {3, "SrcColor"},        {4, "InvSrcColor"}, {5, "SrcAlpha"},
    {6, "InvSrcAlpha"},  {7, "DestAlpha"},     {8, "InvDestAlpha"},    {9, "DestColor"},   {10, "InvDestColor"},
    {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}};
const NameTable kCullModes{{1, "None"}, {2, "Front"}, {3, "Back"}};
const NameTable kCompares{{1, "Never"},   {2, "Less"},     {3, "Equal"},        {4, "LessEqual"},
                          {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}};
// Shared by FogTableMode and FogVertexMode.
const NameTable kFogModes{{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
const NameTable kStencilOps{{1, "Keep"},    {2, "Zero"},   {3, "Replace"}, {4, "IncrSat"},
                            {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"},    {8, "Decr"}};
// Shared by the four material-source states.
const NameTable kMaterialSources{{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
const NameTable kVertexBlends{{0, "Disable"},  {1, "1Weights"},   {2, "2Weights"},
                              {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"}};
const NameTable kPatchEdgeStyles{{0, "Discrete"}, {1, "Continuous"}};
const NameTable kBlendOps{{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

// The dumped render states in file order: D3DRS_ZENABLE to D3DRS_BLENDOP, with the depth bias after the
// fog density.
const SStateEntry kRenderStates[] = {
    {7, "ZEnable", EValueKind::Bool, nullptr},
    {8, "FillMode", EValueKind::Table, &kFillModes},
    {9, "ShadeMode", EValueKind::Table, &kShadeModes},
    {14, "ZWriteEnable", EValueKind::Bool, nullptr},
    {15, "AlphaTestEnable", EValueKind::Bool, nullptr},
    {16, "LastPixel", EValueKind::Bool, nullptr},
    {19, "SrcBlend", EValueKind::Table, &kBlends},
    {20, "DestBlend", EValueKind::Table, &kBlends},
    {22, "CullMode", EValueKind::Table, &kCullModes},
    {23, "ZFunc", EValueKind::Table, &kCompares},
    {24, "AlphaRef", EValueKind::Hex, nullptr},
    {25, "AlphaFunc", EValueKind::Table, &kCompares},
    {26, "DitherEnable", EValueKind::Bool, nullptr},
    {27, "AlphaBlendEnable", EValueKind::Bool, nullptr},
    {28, "FogEnable", EValueKind::Bool, nullptr},
    {29, "SpecularEnable", EValueKind::Bool, nullptr},
    {34, "FogColor", EValueKind::Hex, nullptr},
    {35, "FogTableMode", EValueKind::Table, &kFogModes},
    {36, "FogStart", EValueKind::Float, nullptr},
    {37, "FogEnd", EValueKind::Float, nullptr},
    {38, "FogDensity", EValueKind::Float, nullptr},
    {195, "DepthBias", EValueKind::Hex, nullptr},
    {48, "RangeFogEnable", EValueKind::Bool, nullptr},
    {52, "StencilEnable", EValueKind::Bool, nullptr},
    {53, "StencilFail", EValueKind::Table, &kStencilOps},
    {54, "StencilZFail", EValueKind::Table, &kStencilOps},
    {55, "StencilPass", EValueKind::Table, &kStencilOps},
    {56, "StencilFunc", EValueKind::Table, &kCompares},
    {57, "StencilRef", EValueKind::Hex, nullptr},
    {58, "StencilMask", EValueKind::Hex, nullptr},
    {59, "StencilWriteMask", EValueKind::Hex, nullptr},
    {60, "TextureFactor", EValueKind::Hex, nullptr},
    {128, "Wrap0", EValueKind::Hex, nullptr},
    {129, "Wrap1", EValueKind::Hex, nullptr},
    {130, "Wrap2", EValueKind::Hex, nullptr},
    {131, "Wrap3", EValueKind::Hex, nullptr},
    {132, "Wrap4", EValueKind::Hex, nullptr},
    {133, "Wrap5", EValueKind::Hex, nullptr},
    {134, "Wrap6", EValueKind::Hex, nullptr},
    {135, "Wrap7", EValueKind::Hex, nullptr},
    {136, "Clipping", EValueKind::Bool, nullptr},
    {137, "Lighting", EValueKind::Bool, nullptr},
    {139, "Ambient", EValueKind::Hex, nullptr},
    {140, "FogVertexMode", EValueKind::Table, &kFogModes},
    {141, "ColorVertex", EValueKind::Bool, nullptr},
    {142, "LocalViewer", EValueKind::Bool, nullptr},
    {143, "NormalizeNormals", EValueKind::Bool, nullptr},
    {145, "DiffuseMaterialSource", EValueKind::Table, &kMaterialSources},
    {146, "SpecularMaterialSource", EValueKind::Table, &kMaterialSources},
    {147, "AmbientMaterialSource", EValueKind::Table, &kMaterialSources},
    {148, "EmissiveMaterialSource", EValueKind::Table, &kMaterialSources},
    {151, "VertexBlend", EValueKind::Table, &kVertexBlends},
    {152, "ClipPlaneEnable", EValueKind::Bool, nullptr},
    {154, "PointSize", EValueKind::Float, nullptr},
    {155, "PointSizeMin", EValueKind::Float, nullptr},
    {156, "PointSpriteEnable", EValueKind::Bool, nullptr},
    {157, "PointScaleEnable", EValueKind::Bool, nullptr},
    {158, "PointScaleA", EValueKind::Float, nullptr},
    {159, "PointScaleB", EValueKind::Float, nullptr},
    {160, "PointScaleC", EValueKind::Float, nullptr},
    {161, "MultisampleAntialias", EValueKind::Bool, nullptr},
    {162, "MustisampleMask", EValueKind::Hex, nullptr},
    {163, "PatchEdgeStyle", EValueKind::Table, &kPatchEdgeStyles},
    {165, "DebugMonitorToken", EValueKind::Bool, nullptr},
    {166, "PointSizeMax", EValueKind::Float, nullptr},
    {167, "IndexedVertexBlendEnable", EValueKind::Bool, nullptr},
    {168, "ColorWriteEnable", EValueKind::Bool, nullptr},
    {170, "TweenFactor", EValueKind::Float, nullptr},
    {171, "BlendOp", EValueKind::Table, &kBlendOps},
};

// Names of the texture operations, shared by ColorOp and AlphaOp.
const NameTable kTextureOps{{1, "Disable"},
                            {2, "SelectArg1"},
                            {3, "SelectArg2"},
                            {4, "Modulate"},
                            {5, "Modulate2x"},
                            {6, "Modulate4x"},
                            {7, "Add"},
                            {8, "AddSigned"},
                            {9, "AddSigned2x"},
                            {10, "Subtract"},
                            {11, "AddSmooth"},
                            {12, "BlendDiffuseAlpha"},
                            {13, "BlendTextureAlpha"},
                            {14, "BlendFactorAlpha"},
                            {15, "BlendTextureAlphaPM"},
                            {16, "BlendCurrentAlpha"},
                            {17, "Premodulate"},
                            {18, "ModulateAlpha_AddColor"},
                            {19, "ModulateAlpha_AddAlpha"},
                            {20, "ModulateInvAlpha_AddColor"},
                            {21, "ModulateInvColor_AddAlpha"},
                            {22, "BumpenvMap"},
                            {23, "BumpenvMapLuminance"},
                            {24, "DotProduct3"},
                            {25, "MultiplyAdd"},
                            {26, "Lerp"}};
// Argument names; lookup is exact, so a value that is a sum of keys, such as 2 + 32 = 34, is not
// found and prints empty.
const NameTable kTextureArgs{{0, "Diffuse"},     {1, "Current"},     {2, "Texture"},
                             {3, "TFactor"},     {4, "Specular"},    {5, "Temp"},
                             {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"}};
const NameTable kTransformFlags{{0, "Disable"}, {1, "Count1"}, {2, "Count2"},
                                {3, "Count3"},  {4, "Count4"}, {256, "Projected"}};

// The dumped texture-stage states of one stage, in file order.
const SStateEntry kTextureStageStates[] = {
    {1, "ColorOp", EValueKind::Table, &kTextureOps},
    {2, "ColorArg1", EValueKind::Table, &kTextureArgs},
    {3, "ColorArg2", EValueKind::Table, &kTextureArgs},
    {4, "AlphaOp", EValueKind::Table, &kTextureOps},
    {5, "AlphaArg1", EValueKind::Table, &kTextureArgs},
    {6, "AlphaArg2", EValueKind::Table, &kTextureArgs},
    {7, "BumpenvMat00", EValueKind::Float, nullptr},
    {8, "BumpenvMat01", EValueKind::Float, nullptr},
    {9, "BumpenvMat10", EValueKind::Float, nullptr},
    {10, "BumpenvMat11", EValueKind::Float, nullptr},
    {11, "TexcoordIndex", EValueKind::Hex, nullptr},
    {22, "BumpenvScale", EValueKind::Float, nullptr},
    {23, "BumpenvLoffSet", EValueKind::Float, nullptr},
    {24, "TextureTransformFlags", EValueKind::Table, &kTransformFlags},
    {26, "ColorArg0", EValueKind::Table, &kTextureArgs},
    {27, "AlphaArg0", EValueKind::Table, &kTextureArgs},
    {28, "ResultArg", EValueKind::Table, &kTextureArgs},
};

const NameTable kAddressModes{{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}};
const NameTable kFilters{{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}};
// Sampler state names indexed by state - 1, so state 1 is AddressU and state 10 is MaxAnisotropy;
// SamplerStateName keeps to that range.
const char* const kSamplerStateNames[] = {"AddressU",  "AddressV",  "AddressW",      "BorderColor", "MagFilter",
                                          "MinFilter", "MipFilter", "MipMapLodBias", "MaxMipLevel", "MaxAnisotropy"};

// The number of texture stages every per-stage step walks: stages 0 to 7 for the stage states, the
// texture matrices and the bound textures.
constexpr DWORD kStages = 8;
// Face names by cube-face index 0 to 5, the same index SaveCubeLevels casts to D3DCUBEMAP_FACES,
// whose order is positive X, negative X, positive Y and so on; this list has to keep that order.
const char* const kFaceNames[] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};

// Linear search of a state array for the first entry with the given number, null when absent. The
// array size comes from the array's type, so callers pass the array itself, not a pointer.
template <size_t N>
const SStateEntry* FindEntry(const SStateEntry (&entries)[N], DWORD state)
{
    for (const SStateEntry& entry : entries)
        if (entry.state == state)
            return &entry;
    return nullptr;
}

// The text for a state outside the tables; state 42 gives "Undefined: 42".
std::string Undefined(DWORD state)
{
    return "Undefined: " + std::to_string(state);
}

// Formats one double into a 64-character buffer; snprintf cuts longer results and keeps the
// terminator.
std::string Formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Eight zero-padded lower-case hex digits after 0x: 255 gives 0x000000ff, ten characters, which
// fit the buffer with their terminator.
std::string HexText(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(value));
    return text;
}

// Direct3D 9 keeps float states as the float's bits in a DWORD; the value passes through
// Platform::BitsFloat and prints with %f, six decimals.
std::string FloatText(DWORD bits)
{
    return Formatted("%f", Platform::BitsFloat(bits));
}

// The value's name in the table, or an empty text when the value is not a key there.
std::string TableText(const NameTable& names, DWORD value)
{
    const auto found = names.find(value);
    return found != names.end() ? found->second : "";
}

// Picks the formatting by the entry's kind; the final return is reached only for a kind value
// outside the enumeration.
std::string ValueText(const SStateEntry& entry, DWORD value)
{
    switch (entry.kind) {
    case EValueKind::Bool:
        return value != 0 ? "True" : "False";
    case EValueKind::Hex:
        return HexText(value);
    case EValueKind::Float:
        return FloatText(value);
    case EValueKind::Table:
        return TableText(*entry.names, value);
    }
    return {};
}

// The device of the state manager singleton, looked up anew at each call, so each step reads
// whatever device is current at that moment.
IDirect3DDevice9* Device()
{
    return CDeviceStateManager::GetInstance()->GetDevice();
}

// Closes the file when a FilePtr leaves scope, including on the early returns of the Write steps;
// std::unique_ptr does not call the deleter for a null pointer, so a failed open never reaches
// fclose.
struct SFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, SFileCloser>;

// Opens the path for writing in text mode and empties an existing file; the result is null when
// fopen fails, which every caller checks before writing.
FilePtr OpenText(const std::string& path)
{
    return FilePtr(std::fopen(path.c_str(), "wt"));
}

// One line per color, e.g. "Ambient: R:0.200000 G:0.200000 B:0.200000 A:1.000000".
void WriteColor(FILE* file, const char* label, const D3DCOLORVALUE& color)
{
    std::fprintf(file, "%s: R:%f G:%f B:%f A:%f\n", label, color.r, color.g, color.b, color.a);
}

// Saves each mip level of a 2D texture as Texture_<stage>_<level>.bmp; stage 1, level 2 gives
// Texture_1_2.bmp. A level whose surface cannot be got is skipped, and the save result is not
// checked.
void SaveTextureLevels(IDirect3DTexture9* texture, DWORD stage, const std::string& folder)
{
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        TComRef<IDirect3DSurface9> surface;
        if (FAILED(texture->GetSurfaceLevel(level, surface.Put())) || !surface)
            continue;
        SaveSurfaceAsBmp(folder + "/Texture_" + std::to_string(stage) + "_" + std::to_string(level) + ".bmp",
                         surface.Get());
    }
}

// Saves every face of every mip level of a cube texture, level by level, as
// Texture_<stage>_<face>_<level>.bmp; stage 0, face 3, level 1 gives Texture_0_NegY_1.bmp. Faces
// that cannot be got are skipped.
void SaveCubeLevels(IDirect3DCubeTexture9* texture, DWORD stage, const std::string& folder)
{
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        for (int face = 0; face < 6; ++face) {
            TComRef<IDirect3DSurface9> surface;
            if (FAILED(texture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface.Put())) || !surface)
                continue;
            SaveSurfaceAsBmp(folder + "/Texture_" + std::to_string(stage) + "_" + kFaceNames[face] + "_" +
                                 std::to_string(level) + ".bmp",
                             surface.Get());
        }
    }
}

}  // namespace

// Looks the state up in the render-state table and returns its printed name.
std::string RenderStateName(DWORD state)
{
    const SStateEntry* entry = FindEntry(kRenderStates, state);
    return entry != nullptr ? entry->name : Undefined(state);
}

// Formats the value by the state's kind; a state missing from the table gives the Undefined text
// for the state, whatever the value.
std::string RenderStateValueText(DWORD state, DWORD value)
{
    const SStateEntry* entry = FindEntry(kRenderStates, state);
    return entry != nullptr ? ValueText(*entry, value) : Undefined(state);
}

std::string TextureStageStateName(DWORD state)
{
    const SStateEntry* entry = FindEntry(kTextureStageStates, state);
    return entry != nullptr ? entry->name : Undefined(state);
}

// Takes the value first and the state second, the reverse of RenderStateValueText, so callers must
// keep this order.
std::string TextureStageStateValueText(DWORD value, DWORD state)
{
    const SStateEntry* entry = FindEntry(kTextureStageStates, state);
    return entry != nullptr ? ValueText(*entry, value) : Undefined(state);
}

std::string SamplerStateName(DWORD state)
{
    // Sampler states 1 to 10 index the name array; anything else, including 0, is undefined.
    return state >= 1 && state <= 10 ? kSamplerStateNames[state - 1] : Undefined(state);
}

// The checks run in order: 1 to 3 use the address modes, 5 to 7 the filters, 8 prints as a float,
// and the states left in 1 to 10 (4, 9 and 10) print as hex. State 6 with value 2 gives "Linear".
std::string SamplerStateValueText(DWORD value, DWORD state)
{
    if (state >= 1 && state <= 3)
        return TableText(kAddressModes, value);
    if (state >= 5 && state <= 7)
        return TableText(kFilters, value);
    if (state == 8)
        return FloatText(value);
    if (state >= 1 && state <= 10)
        return HexText(value);
    return Undefined(state);
}

// Maps fixed transform numbers to names: 16 to 23 give Texture0 to Texture7, 256 gives World, and
// 257 to 259 give World1 to World3, so 258 gives World2. Any other number is plain "Undefined",
// without the number.
std::string TransformStateName(DWORD type)
{
    if (type == 2)
        return "View";
    if (type == 3)
        return "Projection";
    if (type >= 16 && type <= 23)
        return "Texture" + std::to_string(type - 16);
    if (type == 256)
        return "World";
    if (type >= 257 && type <= 259)
        return "World" + std::to_string(type - 256);
    return "Undefined";
}

// Prints the matrix row by row, each value followed by a blank.
void WriteMatrix(FILE* file, const D3DXMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            std::fprintf(file, "%f ", matrix.m[row][column]);
        std::fprintf(file, "\n");
    }
}

// i / 4 is the row and i % 4 the column; the last value, i = 15, gets no separator, so the text
// ends without a line feed.
std::string MatrixText(const D3DXMATRIX& matrix)
{
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += Formatted("%f", matrix.m[i / 4][i % 4]);
        if (i < 15)
            text += i % 4 == 3 ? "\n" : ", ";
    }
    return text;
}

// The value starts at 0 and the call's result is not checked, so a failed read prints the text of
// 0, e.g. False for a Bool state.
std::string RenderStateText(IDirect3DDevice9* device, DWORD state)
{
    DWORD value = 0;
    device->GetRenderState(D3DRENDERSTATETYPE(state), &value);
    return RenderStateValueText(state, value);
}

// As with render states, a failed read leaves 0 as the value.
DWORD GetTextureStageStateValue(IDirect3DDevice9* device, DWORD stage, DWORD state)
{
    DWORD value = 0;
    device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), &value);
    return value;
}

// Reads, then formats, passing the value before the state as TextureStageStateValueText expects.
std::string TextureStageStateText(IDirect3DDevice9* device, DWORD stage, DWORD state)
{
    return TextureStageStateValueText(GetTextureStageStateValue(device, stage, state), state);
}

HRESULT SaveSurfaceAsBmp(const std::string& path, IDirect3DSurface9* surface)
{
    return D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}

// Writes one line per entry of kRenderStates in table order, e.g. "ZEnable = True"; each state is
// read from the device at the moment it is written.
void WriteRenderStates(const std::string& path)
{
    FilePtr file = OpenText(path);
    if (!file)
        return;
    IDirect3DDevice9* device = Device();
    for (const SStateEntry& entry : kRenderStates)
        std::fprintf(file.get(), "%s = %s\n", entry.name, RenderStateText(device, entry.state).c_str());
}

// For each of the eight stages a "Stage: n" line, then one tab-indented line per texture-stage
// state in table order.
void WriteTextureStageStates(const std::string& path)
{
    FilePtr file = OpenText(path);
    if (!file)
        return;
    IDirect3DDevice9* device = Device();
    for (DWORD stage = 0; stage < kStages; ++stage) {
        std::fprintf(file.get(), "Stage: %u\n", unsigned(stage));
        for (const SStateEntry& entry : kTextureStageStates)
            std::fprintf(file.get(), "\t%s = %s\n", entry.name,
                         TextureStageStateText(device, stage, entry.state).c_str());
    }
}

// The headings read World, View, Projections and then Texture00 to Texture07, the texture labels
// formed with %02i; each matrix comes from the state manager's GetTransform.
void WriteMatrices(const std::string& path)
{
    FilePtr file = OpenText(path);
    if (!file)
        return;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    std::fprintf(file.get(), "World:\n");
    WriteMatrix(file.get(), *states->GetTransform(D3DTS_WORLD));
    std::fprintf(file.get(), "View:\n");
    WriteMatrix(file.get(), *states->GetTransform(D3DTS_VIEW));
    std::fprintf(file.get(), "Projections:\n");
    WriteMatrix(file.get(), *states->GetTransform(D3DTS_PROJECTION));
    for (int i = 0; i < int(kStages); ++i) {
        std::fprintf(file.get(), "Texture%02i:\n", i);
        WriteMatrix(file.get(), *states->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + i)));
    }
}

// Walks the stages from 0; a bound resource that is neither a 2D nor a cube texture writes nothing
// but does not end the walk.
void WriteTextures(const std::string& folder)
{
    IDirect3DDevice9* device = Device();
    for (DWORD stage = 0; stage < kStages; ++stage) {
        TComRef<IDirect3DBaseTexture9> bound;
        device->GetTexture(stage, bound.Put());
        // The stages in use come first: the first empty one ends the dump.
        if (!bound)
            return;
        if (bound->GetType() == D3DRTYPE_TEXTURE)
            SaveTextureLevels(static_cast<IDirect3DTexture9*>(bound.Get()), stage, folder);
        else if (bound->GetType() == D3DRTYPE_CUBETEXTURE)
            SaveCubeLevels(static_cast<IDirect3DCubeTexture9*>(bound.Get()), stage, folder);
    }
}

// The material starts zeroed, so if the device fills nothing in, the file shows zeros; Power
// follows the four colors.
void WriteMaterial(const std::string& path)
{
    FilePtr file = OpenText(path);
    if (!file)
        return;
    D3DMATERIAL9 material{};
    Device()->GetMaterial(&material);
    WriteColor(file.get(), "Ambient", material.Ambient);
    WriteColor(file.get(), "Diffuse", material.Diffuse);
    WriteColor(file.get(), "Emissive", material.Emissive);
    WriteColor(file.get(), "Specular", material.Specular);
    std::fprintf(file.get(), "Power: %f\n", material.Power);
}

// Writes only the addresses of the bound shaders, not their code; when no shader is bound the line
// reads 0x0000000000000000.
void WriteShaders(const std::string& path)
{
    FilePtr file = OpenText(path);
    if (!file)
        return;
    IDirect3DDevice9* device = Device();
    TComRef<IDirect3DVertexShader9> vertexShader;
    TComRef<IDirect3DPixelShader9> pixelShader;
    device->GetVertexShader(vertexShader.Put());
    device->GetPixelShader(pixelShader.Put());
    // Addresses in full width, as "0x%p" reads on the systems the dumps are compared with.
    std::fprintf(file.get(), "VertexShader: 0x%016llx\n",
                 static_cast<unsigned long long>(uintptr_t(vertexShader.Get())));
    std::fprintf(file.get(), "PixelShader: 0x%016llx\n", static_cast<unsigned long long>(uintptr_t(pixelShader.Get())));
}

// The error_code overload keeps a failed directory creation from throwing; the steps then fail to
// open their files and skip them. The order is fixed: render states, texture-stage states,
// matrices, texture pictures, material, shaders.
void DumpDeviceState(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    WriteRenderStates(folder + "/RenderStates.txt");
    WriteTextureStageStates(folder + "/TextureStageStates.txt");
    WriteMatrices(folder + "/Matrices.txt");
    WriteTextures(folder);
    WriteMaterial(folder + "/Material.txt");
    WriteShaders(folder + "/Shaders.txt");
}
