// The fixed-function vertex and pixel pipelines of Direct3D 9 as generated GLSL. The device condenses its
// render, texture-stage and sampler states into a key; each distinct key gets one generated shader, so every
// combination of states behaves as the Direct3D formulas describe without a run-time interpreter.
//
// Interface between the vertex and the pixel stage (also what replacement shaders must follow):
//   vertex attributes at the locations of VertexAttribute below, or (translated shaders) named
//   qmAttr<VertexAttribute> and placed by the linker, since drivers may have fewer locations than slots;
//   varyings: vec4 vDiffuse, vec4 vSpecular, vec4 vTexCoord[8], float vFogFactor, float vFogDepth, all
//   declared by both stages; a generated vertex stage writes only those its pixel stage reads; a vertex stage
//   that feeds the device's geometry stage has them renamed (GeometryStage.h);
//   gl_Position in Direct3D clip space (x right, y up, z 0..1 of w), moved by the half-pixel offset with
//   QM_PIXEL_OFFSET_GLSL; gl_ClipDistance[i] for the user clip planes in use, and only those.
#pragma once

#include "Platform/D3D9/D3D9Limits.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform::GL {

// The slots that vertex elements of each usage and index feed; the fixed-function shaders use them as
// attribute locations.
enum VertexAttribute : uint8_t {
    kAttrPosition = 0,
    kAttrBlendWeight = 1,
    kAttrBlendIndices = 2,
    kAttrNormal = 3,
    kAttrPointSize = 4,
    kAttrColor0 = 5,
    kAttrColor1 = 6,
    kAttrTexCoord0 = 7,  // through 14 for texture coordinate sets 0-7
    kAttrTangent = 15,
    kAttrBinormal = 16,
    kAttrFog = 17,
    kAttrPosition1 = 18,
    kAttrNormal1 = 19,
    kAttrCount = 20
};

// The slot that a vertex element of this D3DDECLUSAGE and usage index feeds; -1 when there
// is none.
int AttributeLocation(unsigned usage, unsigned index);

// The device's limits as the signed counts the generators loop over.
constexpr int kStageCount = int(kTextureStageCount);
constexpr int kLightCount = int(kActiveLightCount);
constexpr int kClipPlaneCount = int(Platform::kClipPlaneCount);

// Everything the generated vertex shader depends on. Only bytes, so keys compare and hash as memory.
struct FixedVertexKey {
    uint8_t pretransformed = 0;  // XYZRHW positions: screen pixels, no transform, lighting or clipping
    uint8_t hasNormal = 0;
    uint8_t hasColor0 = 0;
    uint8_t hasColor1 = 0;
    uint8_t hasPointSize = 0;   // a PSIZE element gives each point its size
    uint8_t pointScale = 0;     // POINTSCALEENABLE: sizes shrink with the distance from the eye
    uint8_t blendMatrices = 0;  // extra world matrices blended in (VERTEXBLEND 1-3 weights), 0 = none
    uint8_t lighting = 0;
    uint8_t lightTypes[kLightCount] = {};  // D3DLIGHTTYPE of each enabled light in slot order, 0 = none
    uint8_t diffuseSource = 0;             // D3DMATERIALCOLORSOURCE, already resolved against COLORVERTEX and the
    uint8_t ambientSource = 0;             // colours present in the vertex
    uint8_t specularSource = 0;
    uint8_t emissiveSource = 0;
    uint8_t specularEnable = 0;
    uint8_t localViewer = 0;
    uint8_t normalizeNormals = 0;
    uint8_t fogMode = 0;  // D3DFOGMODE of vertex fog; kFogFromSpecularAlpha takes the vertex's specular alpha
    uint8_t rangeFog = 0;
    uint8_t flatShading = 0;
    uint8_t clipPlanes = 0;  // bit mask of user clip planes
    // What the pixel stage reads, and so all the vertex stage writes: a bit for each texture coordinate
    // output, and the kReads* bits of the other varyings (the diffuse colour is always written).
    uint8_t texCoordReads = 0;
    uint8_t varyingReads = 0;
    uint8_t texSource[kStageCount] = {};     // vertex coordinate set of each output
    uint8_t texGen[kStageCount] = {};        // D3DTSS_TCI_* >> 16
    uint8_t texTransform[kStageCount] = {};  // D3DTTFF_COUNT1-4, 0 = not transformed
    uint8_t texInputSize[kStageCount] = {};  // components of the source set in the vertex, 0 = absent
    uint8_t feedsGeometry = 0;               // a geometry stage reads the varyings (GeometryStage.h)
};
constexpr uint8_t kFogFromSpecularAlpha = 0xFF;
enum VaryingReads : uint8_t { kReadsSpecular = 1, kReadsFogFactor = 2, kReadsFogDepth = 4, kReadsAllVaryings = 7 };

struct FixedStageKey {
    uint8_t colorOp = 0;       // D3DTEXTUREOP; 0 marks a stage beyond the cascade's end
    uint8_t colorArg[3] = {};  // ARG0, ARG1, ARG2 as D3DTA_* values (low byte)
    uint8_t alphaOp = 0;
    uint8_t alphaArg[3] = {};
    uint8_t resultArg = 0;    // D3DTA_CURRENT or D3DTA_TEMP
    uint8_t textureType = 0;  // kTextureNone, kTexture2D, kTextureCube, kTextureVolume
    uint8_t projected = 0;    // coordinate components (2-4) whose last divides the others; 0 = not projected
};

enum TextureType : uint8_t { kTextureNone = 0, kTexture2D = 1, kTextureCube = 2, kTextureVolume = 3 };

struct FixedPixelKey {
    FixedStageKey stages[kStageCount];
    uint8_t alphaFunc = 0;  // D3DCMPFUNC of the alpha test, 0 = off
    uint8_t fogMode = 0;    // 0 off, kPixelFogVertex, or a table fog D3DFOGMODE (EXP, EXP2, LINEAR)
    uint8_t specularAdd = 0;
    uint8_t flatShading = 0;
    uint8_t primitive = 0;  // a PrimitiveKind
    // What may lie outside 0..1 and so needs the stage results clamped: a bit for each stage whose texture
    // is of a signed or floating-point format, and whether the colours come from a vertex shader that
    // need not clamp them.
    uint8_t wideTextures = 0;
    uint8_t wideColors = 0;
};

// What a pixel stage draws, as the rasteriser sees it (a fill mode turns triangles into lines or points):
// point sprites take coordinates of their own, and a point's coordinates are the same all over it.
enum PrimitiveKind : uint8_t { kTriangles = 0, kLines = 1, kPoints = 2, kPointSprites = 3 };
constexpr uint8_t kPixelFogVertex = 0x10;

// What the pixel stage of a key reads: the texture coordinate outputs (a bit each) and the other varyings
// (kReads* bits).
void FixedPixelReads(const FixedPixelKey& key, uint8_t& texCoords, uint8_t& varyings);

// Generated GLSL 3.30 sources.
std::string GenerateFixedVertexShader(const FixedVertexKey& key);
std::string GenerateFixedPixelShader(const FixedPixelKey& key);

// A statement that applies Direct3D's half-pixel offset to gl_Position (uniform vec2 uPixelOffset, in
// clip units per w); replacement vertex shaders end with it.
extern const char* const QM_PIXEL_OFFSET_GLSL;

// Point sizes, in every vertex stage: uniform vec4 uPointSize (POINTSIZE, POINTSIZE_MIN, POINTSIZE_MAX
// limited to the device's largest point, the viewport's height). Vertex shaders start from POINTSIZE
// (QM_POINT_SIZE_START) and end clamping what they wrote (QM_POINT_SIZE_GLSL).
extern const char* const QM_POINT_SIZE_DECLARATIONS;
extern const char* const QM_POINT_SIZE_START;
extern const char* const QM_POINT_SIZE_GLSL;
constexpr float kMaxPointSize = 64.0f;

// Geometry is drawn this many pixels higher than Direct3D places it, so that pixels whose centres lie on
// a top edge are drawn and those on a bottom edge are not, as in Direct3D (OpenGL's rule here is the
// reverse). It is above the rasteriser's snapping step; the texture coordinates are moved back by as much.
constexpr float kTopEdgeSliver = 1.0f / 128.0f;
constexpr float kTexelBoundaryNudge = 1.0f / 1024.0f;

// What every pixel stage has right after its version line: the extension that lets it interpolate its
// coordinates where Direct3D does (see ExactTexCoordsGlsl). A driver without it leaves it off, and the
// stage corrects the coordinates by their derivatives instead.
extern const char* const QM_PIXEL_STAGE_EXTENSIONS;

// Statements at the start of a shader's pixel stage main(): `vec4 qmTexCoord[8]`, the texture coordinates
// as Direct3D interpolates them at the pixel centre (vTexCoord interpolated the sliver lower, nudged by
// kTexelBoundaryNudge pixels right and down); in the variants for points (QM_PRIMITIVE, a PrimitiveKind
// defined by ShaderPrimitiveDefine) the vertex's coordinates as they are, or a sprite's own coordinates,
// (0, 0) at its top left to (1, 1) at its bottom right. Pixel stages read these instead of vTexCoord, so texel-exact
// copies stay exact. The declarations come from ExactTexCoordsDeclarations(), among them the macro
// QM_AT_PIXEL_CENTRE(v) that gives one coordinate input so; the fixed pipeline's pixel stage applies it to
// the coordinates it reads only.
std::string ExactTexCoordsDeclarations();
std::string ExactTexCoordsGlsl();
std::string ShaderPrimitiveDefine(PrimitiveKind primitive);

// A shader's stages are compiled once per variant of the states Direct3D applies around them, chosen by
// macros defined after the #version line (WithVariantDefines), so that a state that is off costs nothing.
// Without defines a stage is the variant for all of them off.
std::string WithVariantDefines(const std::string& glsl, const std::string& defines);

// What a shader's pixel stage ends with, as Direct3D applies it after any pixel shader: declarations and
// `vec4 qmFinishPixel(vec4 color)`, which discards by the alpha test (QM_ALPHA_FUNC: a D3DCMPFUNC, 0 for
// none, against uniform int uAlphaRef) and, when withFog, fogs as the fixed pipeline does (QM_FOG_MODE: 0,
// kPixelFogVertex or a table D3DFOGMODE). Shaders of model 3 fog themselves.
std::string ShaderPixelFinishGlsl(bool withFog);
std::string ShaderPixelVariantDefines(uint8_t alphaFunc, uint8_t fogMode);

// User clip planes of a shader's vertex stage, which Direct3D takes in clip space: declarations
// (uniform vec4 uClipPlaneClip[6]) and the statements that write gl_ClipDistance from gl_Position, before
// the half-pixel offset moves it, for the planes whose bits QM_CLIP_PLANES sets. The variant that feeds a
// geometry stage has its varyings renamed for it.
extern const char* const QM_CLIP_PLANES_DECLARATIONS;
extern const char* const QM_CLIP_PLANES_GLSL;
std::string ShaderVertexVariantDefines(uint8_t clipPlanes, bool feedsGeometry);

// Whether the pixel key uses an operation or argument this pipeline cannot reproduce; ValidateDevice
// reports it. Returns 0 when everything is supported, else the failing HRESULT.
long ValidateFixedPixelKey(const FixedPixelKey& key);

template <typename Key>
size_t HashKey(const Key& key)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    size_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(Key); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

}  // namespace Platform::GL
