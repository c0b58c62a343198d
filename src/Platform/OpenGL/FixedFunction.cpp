/*
 * Turns Direct3D 9 fixed-function state, packed into vertex and pixel keys, into GLSL 330 source,
 * and supplies the GLSL snippets and variant macros that shader-based draws splice into their own
 * programs. GenerateFixedVertexShader writes one vertex program: attributes, uniforms, shared
 * varyings, then transform or skinning, lighting, fog, texture coordinates, point size and the
 * pixel offset. GenerateFixedPixelShader writes the matching texture-stage chain followed by
 * specular add, alpha test and fog. FixedPixelReads reports which coordinate sets and varyings a
 * pixel key reads, as bit masks of the same kind the vertex key's texCoordReads and varyingReads
 * hold. Both stages declare their varyings through the same Varyings helper, and
 * WithVariantDefines inserts macro blocks right after a program's #version line.
 */
#include "Platform/OpenGL/FixedFunction.h"

#include "Platform/OpenGL/GeometryStage.h"

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/D3D9/D3D9States.h"
#include "Platform/Win32/ResultCodes.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace Platform::GL {

// Maps a vertex declaration's usage and usage index to the fixed attribute location, or -1 when
// that pair has no slot. POSITIONT shares the position slot. TEXCOORD index 3 gives kAttrTexCoord0
// + 3, index 8 gives -1, and COLOR index 2 gives -1.
int AttributeLocation(unsigned usage, unsigned index)
{
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        return index == 0 ? kAttrPosition : (index == 1 ? kAttrPosition1 : -1);
    case D3DDECLUSAGE_BLENDWEIGHT:
        return index == 0 ? kAttrBlendWeight : -1;
    case D3DDECLUSAGE_BLENDINDICES:
        return index == 0 ? kAttrBlendIndices : -1;
    case D3DDECLUSAGE_NORMAL:
        return index == 0 ? kAttrNormal : (index == 1 ? kAttrNormal1 : -1);
    case D3DDECLUSAGE_PSIZE:
        return index == 0 ? kAttrPointSize : -1;
    case D3DDECLUSAGE_COLOR:
        return index == 0 ? kAttrColor0 : (index == 1 ? kAttrColor1 : -1);
    case D3DDECLUSAGE_TEXCOORD:
        return index < 8 ? kAttrTexCoord0 + int(index) : -1;
    case D3DDECLUSAGE_TANGENT:
        return index == 0 ? kAttrTangent : -1;
    case D3DDECLUSAGE_BINORMAL:
        return index == 0 ? kAttrBinormal : -1;
    case D3DDECLUSAGE_FOG:
        return index == 0 ? kAttrFog : -1;
    default:
        return -1;
    }
}

// Scaling the offset by w makes the shift a constant amount in normalised device coordinates after
// the perspective divide, whatever the vertex's depth.
const char* const QM_PIXEL_OFFSET_GLSL = "gl_Position.xy += uPixelOffset * gl_Position.w;\n";

// x is the base size, y and z the clamp bounds used by QM_POINT_SIZE_GLSL, and w the factor
// WritePointSize multiplies a scaled size by.
const char* const QM_POINT_SIZE_DECLARATIONS = "uniform vec4 uPointSize;\n";
const char* const QM_POINT_SIZE_START = "gl_PointSize = uPointSize.x;\n";
// Runs last in the vertex stage, after any distance scaling, so every size ends up within
// [uPointSize.y, uPointSize.z].
const char* const QM_POINT_SIZE_GLSL = "gl_PointSize = clamp(gl_PointSize, uPointSize.y, uPointSize.z);\n";

// Sits right after #version. Where the driver has the extension, GL_ARB_gpu_shader5 becomes
// defined, and ExactTexCoordsDeclarations tests that macro to pick interpolateAtOffset.
const char* const QM_PIXEL_STAGE_EXTENSIONS = "#extension GL_ARB_gpu_shader5 : enable\n";

std::string ExactTexCoordsDeclarations()
{
    // Window y grows downwards in Direct3D's sense, so geometry moved up shows each pixel the coordinates
    // of a point lower down: the coordinates are taken the sliver higher instead. What is left is a nudge
    // towards the right and the bottom, far below what filtering resolves, so that coordinates exactly on
    // a texel boundary pick the texel after it as Direct3D's fixed-point addressing does, and not one
    // chosen by rounding errors. Interpolating at that offset costs the pixel stage about as little as
    // reading the input; without the extension the derivatives give the same for affine coordinates.
    // Interpolation at an offset does not follow lines and points on every driver, so lines take the
    // derivatives, and points their coordinates as they are, the same all over the point.
    std::ostringstream out;
    // Fixed notation with nine decimals writes each constant as a plain decimal literal.
    // QM_PRIMITIVE falls back to 0 when the program defines nothing, which is what
    // ShaderPrimitiveDefine leaves for triangles. Both the offset form and the derivative form
    // move by kTexelBoundaryNudge along x and by -(kTopEdgeSliver - kTexelBoundaryNudge) along y.
    out << std::fixed << std::setprecision(9) << "#ifndef QM_PRIMITIVE\n#define QM_PRIMITIVE 0\n#endif\n"
        << "#if QM_PRIMITIVE >= " << int(kPoints)
        << "\n#define QM_AT_PIXEL_CENTRE(v) (v)\n#elif QM_PRIMITIVE == " << int(kTriangles)
        << " && defined(GL_ARB_gpu_shader5)\n#define QM_AT_PIXEL_CENTRE(v) interpolateAtOffset(v, vec2("
        << kTexelBoundaryNudge << ", " << -(kTopEdgeSliver - kTexelBoundaryNudge)
        << "))\n#else\n#define QM_AT_PIXEL_CENTRE(v) (v + dFdx(v) * " << kTexelBoundaryNudge << " - dFdy(v) * "
        << (kTopEdgeSliver - kTexelBoundaryNudge) << ")\n#endif\n";
    return out.str();
}

// Emits statements for a main body that fill qmTexCoord[0..7] from vTexCoord. They use
// QM_AT_PIXEL_CENTRE and QM_PRIMITIVE, so ExactTexCoordsDeclarations must come earlier in the same
// source.
std::string ExactTexCoordsGlsl()
{
    // Written out per coordinate, so that each interpolates its own input without a dynamic index.
    std::string glsl = "    vec4 qmTexCoord[8];\n";
    for (int i = 0; i < 8; ++i)
        glsl +=
            "    qmTexCoord[" + std::to_string(i) + "] = QM_AT_PIXEL_CENTRE(vTexCoord[" + std::to_string(i) + "]);\n";
    // For point sprites the interpolated values are thrown away, and every set becomes
    // (gl_PointCoord, 0, 1).
    return glsl + "#if QM_PRIMITIVE == " + std::to_string(kPointSprites) +
           "\n"
           "    for (int i = 0; i < 8; ++i)\n"
           "        qmTexCoord[i] = vec4(gl_PointCoord, 0.0, 1.0);\n"
           "#endif\n";
}

// Triangles get no define, so ExactTexCoordsDeclarations keeps its default of 0. Any other kind
// yields a line such as "#define QM_PRIMITIVE " followed by that kind's number.
std::string ShaderPrimitiveDefine(PrimitiveKind primitive)
{
    return primitive != kTriangles ? "#define QM_PRIMITIVE " + std::to_string(primitive) + "\n" : "";
}

namespace {

// The texture-coordinate generation modes as the key keeps them: D3DTSS_TCI_* without the coordinate index.
enum : uint8_t {
    // The D3DTSS_TCI_* modes sit in the upper 16 bits of a texture-coordinate index, with the
    // coordinate index in the low bits. Shifting leaves a small mode number that fits a uint8_t.
    kGenPassThru = D3DTSS_TCI_PASSTHRU >> 16,
    kGenNormal = D3DTSS_TCI_CAMERASPACENORMAL >> 16,
    kGenPosition = D3DTSS_TCI_CAMERASPACEPOSITION >> 16,
    kGenReflection = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16,
    kGenSphereMap = D3DTSS_TCI_SPHEREMAP >> 16
};

// The vertex stage declares these as out and the pixel stage as in, and both pass the key's
// flatShading. Only the two colours take the flat qualifier, while coordinates and fog always
// interpolate. GLSL 330 requires the two stages' qualifiers to agree.
std::string Varyings(const char* direction, bool flat)
{
    std::ostringstream out;
    const char* qualifier = flat ? "flat " : "";
    out << qualifier << direction << " vec4 vDiffuse;\n"
        << qualifier << direction << " vec4 vSpecular;\n"
        << direction << " vec4 vTexCoord[8];\n"
        << direction << " float vFogFactor;\n"
        << direction << " float vFogDepth;\n";
    return out.str();
}

// Builds the fraction of the pixel colour that survives fog, where 1 means no fog. For linear fog
// with uFogParams.y = 100, .w = 0.01 and a depth of 40, the factor is (100 - 40) * 0.01 = 0.6. The
// exponential forms use .z as density, and an unknown mode gives 1.0.
std::string FogFactorExpression(uint8_t mode, const char* depth)
{
    std::string d(depth);
    switch (mode) {
    case D3DFOG_LINEAR:
        return "clamp((uFogParams.y - " + d + ") * uFogParams.w, 0.0, 1.0)";
    case D3DFOG_EXP:
        return "clamp(exp(-" + d + " * uFogParams.z), 0.0, 1.0)";
    case D3DFOG_EXP2:
        return "clamp(exp(-(" + d + " * uFogParams.z) * (" + d + " * uFogParams.z)), 0.0, 1.0)";
    default:
        return "1.0";
    }
}

// COLOR1 and COLOR2 select the color0 and color1 locals, which hold defaults when the vertex lacks
// them. Any other source, including the material itself, yields the given material uniform.
const char* MaterialColor(uint8_t source, const char* material)
{
    switch (source) {
    case D3DMCS_COLOR1:
        return "color0";
    case D3DMCS_COLOR2:
        return "color1";
    default:
        return material;
    }
}

// Emits view-space lighting that relies on the N, viewPos, color0 and color1 locals
// GenerateFixedVertexShader declares first. Ambient, diffuse and specular are summed across
// lights. Slots whose type is 0 are skipped while generating, so a disabled light adds no shader
// code.
void WriteLighting(std::ostringstream& out, const FixedVertexKey& key)
{
    out << "    vec3 N = normal;\n";
    out << "    vec4 matDiffuse = " << MaterialColor(key.diffuseSource, "uMatDiffuse") << ";\n";
    out << "    vec4 matAmbient = " << MaterialColor(key.ambientSource, "uMatAmbient") << ";\n";
    out << "    vec4 matSpecular = " << MaterialColor(key.specularSource, "uMatSpecular") << ";\n";
    out << "    vec4 matEmissive = " << MaterialColor(key.emissiveSource, "uMatEmissive") << ";\n";
    out << "    vec3 ambient = uGlobalAmbient.rgb;\n    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n";
    // A local viewer takes the direction from the vertex towards the eye at the origin. Otherwise
    // every vertex uses the same constant direction.
    if (key.localViewer)
        out << "    vec3 toViewer = -normalize(viewPos.xyz);\n";
    else
        out << "    vec3 toViewer = vec3(0.0, 0.0, -1.0);\n";
    for (int i = 0; i < kLightCount; ++i) {
        uint8_t type = key.lightTypes[i];
        if (type == 0)
            continue;
        out << "    {\n";
        if (type == D3DLIGHT_DIRECTIONAL) {
            // L points towards the light, opposite to its direction, and there is no falloff.
            out << "        vec3 L = -uLightDirection[" << i << "];\n        float atten = 1.0;\n";
        } else {
            // Beyond range a.x the light contributes nothing. Inside it, atten is 1 / (a.y + a.z d
            // + a.w d²), with the max guarding against division by zero. For a = (100, 1, 0.1, 0)
            // at d = 10, atten = 1 / (1 + 1) = 0.5.
            out << "        vec3 offset = uLightPosition[" << i << "] - viewPos.xyz;\n"
                << "        float dist = length(offset);\n"
                << "        vec3 L = offset / max(dist, 1e-20);\n"
                << "        vec4 a = uLightAttenuation[" << i << "];\n"
                << "        float atten = dist > a.x ? 0.0 : 1.0 / max(a.y + a.z * dist + a.w * dist * dist, 1e-20);\n";
            // Full strength above s.x, none at or below s.y, and a power s.z of the fraction in
            // between. With s = (0.9, 0.7, 1) and rho = 0.8, spot = (0.8 - 0.7) / 0.2 = 0.5.
            if (type == D3DLIGHT_SPOT) {
                out << "        vec3 s = uLightSpot[" << i << "];\n"
                    << "        float rho = dot(-L, uLightDirection[" << i << "]);\n"
                    << "        float spot = rho > s.x ? 1.0 : (rho <= s.y ? 0.0 : "
                    << "pow(max((rho - s.y) / max(s.x - s.y, 1e-20), 0.0), s.z));\n"
                    << "        atten *= spot;\n";
            }
        }
        // Ambient is added whatever the surface faces. Diffuse and specular are added only on the
        // side facing the light, so a zero normal gets ambient and emissive alone.
        out << "        ambient += atten * uLightAmbient[" << i << "].rgb;\n"
            << "        float NdotL = dot(N, L);\n"
            << "        if (NdotL > 0.0) {\n"
            << "            diffuse += atten * NdotL * uLightDiffuse[" << i << "].rgb;\n";
        // Uses the half vector between the viewer and the light. The uMatPower test skips pow with
        // a zero exponent, so a power of 0 switches specular off.
        if (key.specularEnable) {
            out << "            vec3 H = normalize(toViewer + L);\n"
                << "            float NdotH = max(dot(N, H), 0.0);\n"
                << "            if (NdotH > 0.0 && uMatPower > 0.0)\n"
                << "                specular += atten * pow(NdotH, uMatPower) * uLightSpecular[" << i << "].rgb;\n";
        }
        out << "        }\n    }\n";
    }
    // Alpha comes from the diffuse material source alone, and the colour sum is clamped to 0..1 as
    // the pixel stage expects.
    out << "    vDiffuse = vec4(clamp(matAmbient.rgb * ambient + matDiffuse.rgb * diffuse + matEmissive.rgb, 0.0, 1.0),"
           " clamp(matDiffuse.a, 0.0, 1.0));\n";
    // Written only when the pixel stage reads specular. Otherwise vSpecular stays unwritten and
    // unused.
    if (key.varyingReads & kReadsSpecular)
        out << "    vSpecular = vec4(clamp(matSpecular.rgb * specular, 0.0, 1.0), clamp(matSpecular.a, 0.0, 1.0));\n";
}

// Direct3D feeds the texture matrix a 4-vector padded after the last present component with 1 and then 0.
const char* PaddedInput(uint8_t size)
{
    // A size of 0 or 4 leaves t as it is. For size 2, (u, v) becomes (u, v, 1, 0).
    switch (size) {
    case 1:
        return "vec4(t.x, 1.0, 0.0, 0.0)";
    case 2:
        return "vec4(t.xy, 1.0, 0.0)";
    case 3:
        return "vec4(t.xyz, 1.0)";
    default:
        return "t";
    }
}

// Emits one block per coordinate set the pixel stage reads, given by bit s of texCoordReads; other
// sets stay unwritten. Each block ends with t, either generated, read from an attribute, or
// constant, and possibly multiplied by the texture matrix.
void WriteTexCoords(std::ostringstream& out, const FixedVertexKey& key)
{
    for (int s = 0; s < 8; ++s) {
        if (!(key.texCoordReads & (1 << s)))
            continue;
        out << "    {\n";
        uint8_t size = 0;
        // Pretransformed vertices always pass their coordinates through: no generation and, as the
        // condition at the matrix step shows, no matrix.
        switch (key.pretransformed ? uint8_t(kGenPassThru) : key.texGen[s]) {
        // Generated coordinates count as 3 components (2 for the sphere map), so PaddedInput pads
        // them before the matrix just as it would a 3D or 2D input.
        case kGenNormal:
            out << "        vec4 t = vec4(normal, 1.0);\n";
            size = 3;
            break;
        case kGenPosition:
            out << "        vec4 t = vec4(viewPos.xyz, 1.0);\n";
            size = 3;
            break;
        case kGenReflection:
            out << "        vec3 e = " << (key.localViewer ? "normalize(viewPos.xyz)" : "vec3(0.0, 0.0, 1.0)")
                << ";\n        vec4 t = vec4(e - 2.0 * dot(normal, e) * normal, 1.0);\n";
            size = 3;
            break;
        case kGenSphereMap:
            out << "        vec3 e = " << (key.localViewer ? "normalize(viewPos.xyz)" : "vec3(0.0, 0.0, 1.0)")
                << ";\n        vec3 r = e - 2.0 * dot(normal, e) * normal;\n"
                << "        float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z - 1.0) * (r.z - 1.0));\n"
                << "        vec4 t = vec4(r.x / m + 0.5, -r.y / m + 0.5, 1.0, 1.0);\n";
            size = 2;
            break;
        // Passing through reads attribute aTexCoord<texSource[s]>, which may be a different set
        // than s. An input size of 0 means the vertex has no such coordinate, so t is the constant
        // (0, 0, 0, 1) and the matrix is skipped.
        default:
            size = key.texInputSize[s];
            if (size == 0)
                out << "        vec4 t = vec4(0.0, 0.0, 0.0, 1.0);\n";
            else
                out << "        vec4 t = aTexCoord" << int(key.texSource[s]) << ";\n";
            break;
        }
        // The matrix applies only when texTransform is set for the stage, the vertex is not
        // pretransformed and a coordinate exists.
        if (key.texTransform[s] != 0 && !key.pretransformed && size != 0)
            out << "        t = uTextureMatrix[" << s << "] * " << PaddedInput(size) << ";\n";
        out << "        vTexCoord[" << s << "] = t;\n    }\n";
    }
}

// The vertex's size or POINTSIZE; scaled, the size in pixels is the viewport's height times the size
// over sqrt(A + B d + C d^2), d the distance from the eye.
void WritePointSize(std::ostringstream& out, const FixedVertexKey& key)
{
    // aPointSize is used when the vertex declares PSIZE, and the render state's size otherwise.
    out << "    gl_PointSize = " << (key.hasPointSize ? "aPointSize" : "uPointSize.x") << ";\n";
    // A non-positive A + B d + C d² sets the size to 0 before the clamp. With uPointSize.w = 480,
    // a size of 1 and A = 4, B = C = 0, the size is 1 * 480 / 2 = 240.
    if (key.pointScale)
        out << "    float eyeDistance = length(viewPos.xyz);\n"
               "    float pointScale = uPointScale.x + uPointScale.y * eyeDistance +\n"
               "                       uPointScale.z * eyeDistance * eyeDistance;\n"
               "    gl_PointSize *= pointScale > 0.0 ? uPointSize.w * inversesqrt(pointScale) : 0.0;\n";
    out << "    " << QM_POINT_SIZE_GLSL;
}

}  // namespace

// Every attribute is declared even when the key does not use it, and unread ones stay inactive.
// The body first sets color0 and color1, then viewPos, normal and gl_Position, and only then the
// lighting, fog, coordinate and point-size parts that read them.
std::string GenerateFixedVertexShader(const FixedVertexKey& key)
{
    std::ostringstream out;
    out << "#version 330 core\n";
    // The geometry-feed defines come straight after #version, which must stay the first line.
    if (key.feedsGeometry)
        out << GeometryFeedDefines();
    out << "layout(location = 0) in vec4 aPosition;\n";
    out << "layout(location = 1) in vec4 aBlendWeight;\n";
    out << "layout(location = 3) in vec3 aNormal;\n";
    out << "layout(location = 5) in vec4 aColor0;\n";
    out << "layout(location = 6) in vec4 aColor1;\n";
    out << "layout(location = 4) in float aPointSize;\n";
    out << "layout(location = 17) in float aFog;\n";
    // The coordinate locations use kAttrTexCoord0 + i, the same base AttributeLocation returns for
    // TEXCOORD usages.
    for (int i = 0; i < 8; ++i)
        out << "layout(location = " << (kAttrTexCoord0 + i) << ") in vec4 aTexCoord" << i << ";\n";
    out << "uniform mat4 uWorldView[4];\nuniform mat3 uNormalMatrix[4];\nuniform mat4 uProjection;\n"
           "uniform mat4 uTextureMatrix[8];\nuniform vec4 uScreenToClip;\nuniform vec2 uPixelOffset;\n"
           "uniform vec4 uClipPlane[6];\n"
           "uniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\nuniform vec4 uMatSpecular;\nuniform vec4 "
           "uMatEmissive;\n"
           "uniform float uMatPower;\nuniform vec4 uGlobalAmbient;\n"
           "uniform vec4 uLightDiffuse[8];\nuniform vec4 uLightSpecular[8];\nuniform vec4 uLightAmbient[8];\n"
           "uniform vec3 uLightPosition[8];\nuniform vec3 uLightDirection[8];\nuniform vec4 uLightAttenuation[8];\n"
           "uniform vec3 uLightSpot[8];\nuniform vec4 uFogParams;\nuniform vec3 uPointScale;\n"
        << QM_POINT_SIZE_DECLARATIONS;
    // Must receive the same flat flag the pixel stage gets from its key, or the two programs fail
    // to link.
    out << Varyings("out", key.flatShading != 0);
    // Only the planes in use are written: the others are off in the rasteriser and would cost every vertex.
    if (key.clipPlanes != 0)
        out << "out float gl_ClipDistance[6];\n";
    out << "void main() {\n";
    // Colours leave the vertex stage within 0..1, as Direct3D's rasteriser receives them (float vertex colours
    // need not be); the pixel stage relies on it.
    out << "    vec4 color0 = " << (key.hasColor0 ? "aColor0" : "vec4(1.0)") << ";\n";
    out << "    vec4 color1 = " << (key.hasColor1 ? "aColor1" : "vec4(0.0)") << ";\n";
    // aPosition.w holds rhw, and an rhw of 0 is treated as w = 1 to avoid dividing by zero.
    // uScreenToClip scales and offsets screen pixels into normalised coordinates. Multiplying them
    // by w means the divide returns them exactly. viewPos is built so that view depth equals w,
    // which the fog depth reads.
    if (key.pretransformed) {
        // Screen pixels with Direct3D's pixel centres at integers; w = 1/rhw keeps interpolation
        // perspective-correct.
        out << "    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
               "    vec2 ndc = aPosition.xy * uScreenToClip.xy + uScreenToClip.zw;\n"
               "    gl_Position = vec4(ndc * w, aPosition.z * w, w);\n"
               "    vec4 viewPos = vec4(0.0, 0.0, w, 1.0);\n"
               "    vec3 normal = vec3(0.0, 0.0, 1.0);\n"
               "    vDiffuse = clamp(color0, 0.0, 1.0);\n";
        // Screen positions are not clipped by the planes.
        for (int i = 0; i < kClipPlaneCount; ++i)
            if (key.clipPlanes & (1 << i))
                out << "    gl_ClipDistance[" << i << "] = 1.0;\n";
    } else {
        // Position w is forced to 1, so a vertex's own fourth component is ignored.
        out << "    vec4 position = vec4(aPosition.xyz, 1.0);\n";
        // With blend matrices, the weights come from aBlendWeight, and the final weight is 1 minus
        // their sum so all weights total 1. For blendMatrices = 2 with weights 0.5 and 0.3, the
        // third matrix gets 0.2. The arrays hold 4 entries, so blendMatrices must not exceed 3.
        if (key.blendMatrices == 0) {
            out << "    vec4 viewPos = uWorldView[0] * position;\n";
            out << "    vec3 normal = uNormalMatrix[0] * aNormal;\n";
        } else {
            out << "    float weights[4];\n    float last = 1.0;\n";
            for (int i = 0; i < key.blendMatrices; ++i)
                out << "    weights[" << i << "] = aBlendWeight[" << i << "];\n    last -= weights[" << i << "];\n";
            out << "    weights[" << int(key.blendMatrices) << "] = last;\n";
            out << "    vec4 viewPos = vec4(0.0);\n    vec3 normal = vec3(0.0);\n";
            out << "    for (int i = 0; i <= " << int(key.blendMatrices) << "; ++i) {\n"
                << "        viewPos += weights[i] * (uWorldView[i] * position);\n"
                << "        normal += weights[i] * (uNormalMatrix[i] * aNormal);\n    }\n";
        }
        // Without a vertex normal, lighting sees a zero normal and adds no diffuse or specular.
        if (!key.hasNormal)
            out << "    normal = vec3(0.0);\n";
        if (key.normalizeNormals && key.hasNormal)
            out << "    normal = normalize(normal);\n";
        out << "    gl_Position = uProjection * viewPos;\n";
        // Clip distances are view-space positions dotted with uClipPlane, so those planes are
        // given in view space.
        for (int i = 0; i < kClipPlaneCount; ++i)
            if (key.clipPlanes & (1 << i))
                out << "    gl_ClipDistance[" << i << "] = dot(viewPos, uClipPlane[" << i << "]);\n";
        if (key.lighting)
            WriteLighting(out, key);
        else
            out << "    vDiffuse = clamp(color0, 0.0, 1.0);\n";
    }
    // Without lighting, the second vertex colour reaches the pixel stage as specular, clamped like
    // the diffuse.
    if ((key.varyingReads & kReadsSpecular) && !key.lighting)
        out << "    vSpecular = clamp(color1, 0.0, 1.0);\n";
    // Fog: the depth the table fog reads per pixel, and the factor of vertex fog.
    out << "    float fogDepth = " << (key.rangeFog ? "length(viewPos.xyz)" : "viewPos.z") << ";\n";
    if (key.varyingReads & kReadsFogDepth)
        out << "    vFogDepth = fogDepth;\n";
    // kFogFromSpecularAlpha takes the factor from the second colour's alpha. Any other mode
    // computes it per vertex from fogDepth.
    if (key.varyingReads & kReadsFogFactor)
        out << "    vFogFactor = "
            << (key.fogMode == kFogFromSpecularAlpha ? "color1.a" : FogFactorExpression(key.fogMode, "fogDepth"))
            << ";\n";
    WriteTexCoords(out, key);
    WritePointSize(out, key);
    // Comes after every write to gl_Position, so the shift applies to the final position.
    out << "    " << QM_PIXEL_OFFSET_GLSL;
    out << "}\n";
    return out.str();
}

namespace {

// Maps a D3DTA selector to a local that GenerateFixedPixelShader's main or stage block declares,
// with unknown selectors giving zero. Alpha replication is applied before complement, and the
// swizzle last. D3DTA_TEXTURE | D3DTA_COMPLEMENT over "a" gives "(vec4(1.0) - tex).a".
std::string Argument(uint8_t arg, const char* channels)
{
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        base = "diffuse";
        break;
    case D3DTA_CURRENT:
        base = "current";
        break;
    case D3DTA_TEXTURE:
        base = "tex";
        break;
    case D3DTA_TFACTOR:
        base = "uTextureFactor";
        break;
    case D3DTA_SPECULAR:
        base = "specular";
        break;
    case D3DTA_TEMP:
        base = "temp";
        break;
    case D3DTA_CONSTANT:
        base = "stageConstant";
        break;
    default:
        base = "vec4(0.0)";
        break;
    }
    std::string value = (arg & D3DTA_ALPHAREPLICATE) ? "vec4(" + base + ".a)" : base;
    if (arg & D3DTA_COMPLEMENT)
        value = "(vec4(1.0) - " + value + ")";
    return value + "." + channels;
}

// One operation on three arguments, as Direct3D defines it, over the given channels.
std::string Operation(uint8_t op, const FixedStageKey& stage, const uint8_t args[3], const char* channels)
{
    // a0 is read only by MULTIPLYADD and LERP. `one` and alphaOf give a scalar for the alpha
    // channel and a vec3 for colour, so each expression keeps a single type.
    std::string a0 = Argument(args[0], channels), a1 = Argument(args[1], channels), a2 = Argument(args[2], channels);
    std::string one = std::string(channels) == "a" ? "1.0" : "vec3(1.0)";
    auto alphaOf = [&](const std::string& v) { return std::string(channels) == "a" ? v + ".a" : "vec3(" + v + ".a)"; };
    (void)stage;
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    case D3DTOP_BLENDDIFFUSEALPHA:
        // mix(a2, a1, f) equals a1 * f + a2 * (1 - f), which is how Direct3D's alpha blends weight
        // their arguments.
        return "mix(" + a2 + ", " + a1 + ", " + alphaOf("diffuse") + ")";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", " + alphaOf("tex") + ")";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(" + a2 + ", " + a1 + ", " + alphaOf("uTextureFactor") + ")";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(" + a2 + ", " + a1 + ", " + alphaOf("current") + ")";
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (" + one + " - " + alphaOf("tex") + ")";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        // Multiplies the first argument's scalar alpha with every channel of the second,
        // broadcasting over rgb.
        return a1 + " + " + Argument(args[1], "a") + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return a1 + " * " + a2 + " + " + Argument(args[1], "a");
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - " + Argument(args[1], "a") + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "(" + one + " - " + a1 + ") * " + a2 + " + " + Argument(args[1], "a");
    // Computes 4(a - 0.5)·(b - 0.5), the dot of both rgb values remapped to -1..1, and replicates
    // it for colour. For an alpha operation it still reads the rgb arguments. For a = b = (1, 0.5,
    // 0.5), the result is 4 * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3:
        return std::string(channels) == "a"
                   ? "dot(" + Argument(args[1], "rgb") + " - 0.5, " + Argument(args[2], "rgb") + " - 0.5) * 4.0"
                   : "vec3(dot(" + a1 + " - 0.5, " + a2 + " - 0.5) * 4.0)";
    case D3DTOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
        return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    // Unhandled operations, the bump operations among them, leave the current value unchanged.
    default:
        return "current." + std::string(channels);
    }
}

// True when any argument selects the stage's texture, or when the operation reads the texture
// implicitly through texture alpha or bump data.
bool UsesTexture(const uint8_t args[3], uint8_t op)
{
    for (int i = 0; i < 3; ++i)
        if ((args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE)
            return true;
    return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM || op == D3DTOP_BUMPENVMAP ||
           op == D3DTOP_BUMPENVMAPLUMINANCE;
}

// Whether an operation on arguments within 0..1 gives a result within 0..1: selections, products, blends by a
// factor within 0..1, and ADDSMOOTH, which is 1 - (1 - a1)(1 - a2). The others add, scale or subtract.
bool StaysInUnitRange(uint8_t op)
{
    switch (op) {
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
    case D3DTOP_LERP:
        return true;
    default:
        return false;
    }
}

// Direct3D clamps every stage's result to 0..1. Every argument is within 0..1 but a texture of a signed or
// floating-point format, so the clamp is written only where the result can leave that range.
std::string StageResult(uint8_t op, const FixedStageKey& stage, const uint8_t args[3], const char* channels,
                        bool wideTexture)
{
    std::string value = Operation(op, stage, args, channels);
    // The clamp is left out only when the operation stays within range and it does not read a wide
    // texture. For example, MODULATE of diffuse with a floating-point texture still gets one.
    if (StaysInUnitRange(op) && !(wideTexture && UsesTexture(args, op)))
        return value;
    return "clamp(" + value + ", 0.0, 1.0)";
}

// Anything other than cube or volume, including the 2D type, gets sampler2D.
const char* SamplerType(uint8_t type)
{
    switch (type) {
    case kTextureCube:
        return "samplerCube";
    case kTextureVolume:
        return "sampler3D";
    default:
        return "sampler2D";
    }
}

// ALWAYS and unknown functions give "true", and NEVER gives "false".
std::string CompareExpression(uint8_t func, const std::string& value, const std::string& ref)
{
    switch (func) {
    case D3DCMP_NEVER:
        return "false";
    case D3DCMP_LESS:
        return value + " < " + ref;
    case D3DCMP_EQUAL:
        return value + " == " + ref;
    case D3DCMP_LESSEQUAL:
        return value + " <= " + ref;
    case D3DCMP_GREATER:
        return value + " > " + ref;
    case D3DCMP_NOTEQUAL:
        return value + " != " + ref;
    case D3DCMP_GREATEREQUAL:
        return value + " >= " + ref;
    default:
        return "true";
    }
}

// Discards the pixel whose `color` fails the alpha test; nothing for no test.
std::string AlphaTestStatements(uint8_t func)
{
    // A function of 0 counts as no test.
    if (func == 0 || func == D3DCMP_ALWAYS)
        return "";
    // Direct3D compares the 8-bit alpha with the 8-bit reference.
    return "    int alpha8 = int(clamp(color.a, 0.0, 1.0) * 255.0 + 0.5);\n"
           "    if (!(" +
           CompareExpression(func, "alpha8", "uAlphaRef") + ")) discard;\n";
}

// Blends `color` towards the fog colour by vertex fog (kPixelFogVertex) or a table fog mode.
std::string FogStatements(uint8_t mode)
{
    // A mode of 0 means no fog.
    if (mode == 0)
        return "";
    if (mode == kPixelFogVertex)
        return "    color.rgb = mix(uFogColor.rgb, color.rgb, clamp(vFogFactor, 0.0, 1.0));\n";
    // Table fog reads the eye distance (w) under a perspective projection, the depth (z) otherwise.
    return "    float fogDepth = mix(vFogDepth, gl_FragCoord.z, uFogFromDepth);\n"
           "    float fog = " +
           FogFactorExpression(mode, "fogDepth") +
           ";\n"
           "    color.rgb = mix(uFogColor.rgb, color.rgb, fog);\n";
}

}  // namespace

// Walks the stages exactly as GenerateFixedPixelShader does, stopping at the first colorOp of 0 or
// DISABLE. A coordinate bit is set under the same condition the generator uses to sample. If the
// two drift apart, the pixel stage reads a coordinate the vertex stage never wrote.
void FixedPixelReads(const FixedPixelKey& key, uint8_t& texCoords, uint8_t& varyings)
{
    texCoords = 0;
    varyings = key.specularAdd ? kReadsSpecular : 0;
    for (int s = 0; s < kStageCount && key.stages[s].colorOp > D3DTOP_DISABLE; ++s) {
        const FixedStageKey& stage = key.stages[s];
        bool textured = UsesTexture(stage.colorArg, stage.colorOp) || UsesTexture(stage.alphaArg, stage.alphaOp);
        if (textured && stage.textureType != kTextureNone)
            texCoords |= uint8_t(1 << s);
        // Specular is read when any colour or alpha argument selects it, and also when specularAdd
        // is set.
        for (const uint8_t* args : {stage.colorArg, stage.alphaArg})
            for (int i = 0; i < 3; ++i)
                if ((args[i] & D3DTA_SELECTMASK) == D3DTA_SPECULAR)
                    varyings |= kReadsSpecular;
    }
    // Vertex fog needs the per-vertex factor, and table fog needs the depth.
    if (key.fogMode == kPixelFogVertex)
        varyings |= kReadsFogFactor;
    else if (key.fogMode != 0)
        varyings |= kReadsFogDepth;
}

// Each enabled stage reads the diffuse, current, temp, tex and bump locals and writes its result
// to current or temp. After the chain come specular add, the alpha test and fog, in that order.
// Samplers are named uSampler<stage> and declared only for stages that have a texture type.
std::string GenerateFixedPixelShader(const FixedPixelKey& key)
{
    std::ostringstream out;
    // The extension line must come before any other code, and the primitive define must come
    // before ExactTexCoordsDeclarations so that its #ifndef sees it.
    out << "#version 330 core\n"
        << QM_PIXEL_STAGE_EXTENSIONS << ShaderPrimitiveDefine(PrimitiveKind(key.primitive))
        << ExactTexCoordsDeclarations();
    out << Varyings("in", key.flatShading != 0);
    out << "uniform vec4 uTextureFactor;\nuniform vec4 uStageConstant[8];\nuniform vec4 uBumpMatrix[8];\n"
           "uniform vec2 uBumpLuminance[8];\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\n"
           "uniform int uAlphaRef;\nuniform float uFogFromDepth;\n";
    int stageCount = 0;
    while (stageCount < kStageCount && key.stages[stageCount].colorOp > D3DTOP_DISABLE)
        ++stageCount;
    for (int s = 0; s < stageCount; ++s)
        if (key.stages[s].textureType != kTextureNone)
            out << "uniform " << SamplerType(key.stages[s].textureType) << " uSampler" << s << ";\n";
    out << "layout(location = 0) out vec4 fragColor;\n";
    // The colours are within 0..1 when the fixed vertex stage wrote them, except at a line's ends, which the
    // rasteriser may draw past its vertices and extrapolate the colours to.
    bool colorsClamped = key.wideColors != 0 || key.primitive == kLines;
    out << "void main() {\n"
        << (colorsClamped
                ? "    vec4 diffuse = clamp(vDiffuse, 0.0, 1.0);\n    vec4 specular = clamp(vSpecular, 0.0, 1.0);\n"
                : "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n")
        << "    vec4 current = diffuse;\n    vec4 temp = vec4(0.0);\n    vec4 tex = vec4(1.0);\n"
           "    vec2 bump = vec2(0.0);\n    float bumpLuminance = 1.0;\n    bool bumped = false;\n"
           "    bool lumined = false;\n";
    for (int s = 0; s < stageCount; ++s) {
        const FixedStageKey& stage = key.stages[s];
        out << "    {\n        vec4 stageConstant = uStageConstant[" << s << "];\n";
        bool needsTexture = UsesTexture(stage.colorArg, stage.colorOp) || UsesTexture(stage.alphaArg, stage.alphaOp);
        if (needsTexture && stage.textureType != kTextureNone) {
            // Only the components the lookup reads are interpolated and moved.
            int components = std::max(stage.textureType == kTexture2D ? 2 : 3, int(stage.projected));
            std::string used = std::string(".xyzw").substr(0, size_t(components) + 1);
            out << "        vec4 coord = vec4(0.0, 0.0, 0.0, 1.0);\n";
            if (key.primitive == kPointSprites)
                out << "        coord.xy = gl_PointCoord;\n";
            else
                out << "        coord" << used << " = QM_AT_PIXEL_CENTRE(vTexCoord[" << s << "])" << used << ";\n";
            if (stage.projected >= 2)
                out << "        coord /= coord[" << (stage.projected - 1) << "];\n";
            // Adds the offset the previous stage's bump map left, on xy only.
            out << "        if (bumped) coord.xy += bump;\n";
            switch (stage.textureType) {
            case kTextureCube:
                out << "        tex = texture(uSampler" << s << ", coord.xyz);\n";
                break;
            case kTextureVolume:
                out << "        tex = texture(uSampler" << s << ", coord.xyz);\n";
                break;
            default:
                out << "        tex = texture(uSampler" << s << ", coord.xy);\n";
                break;
            }
            // Scales by the luminance the previous BUMPENVMAPLUMINANCE stage computed.
            out << "        if (lumined) tex.rgb *= bumpLuminance;\n";
        } else {
            out << "        tex = vec4(1.0);\n";
        }
        // Each bump lasts one stage: it is cleared right after the lookup it perturbs.
        out << "        bumped = false;\n        lumined = false;\n";
        // uBumpMatrix holds the 2×2 matrix applied to the texture's red and green values. For m =
        // (1, 0, 0, 1), the offset is simply (tex.r, tex.g).
        if (stage.colorOp == D3DTOP_BUMPENVMAP || stage.colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            // The bump map perturbs the next stage's coordinates; the colour passes through.
            out << "        vec4 m = uBumpMatrix[" << s << "];\n"
                << "        bump = vec2(m.x * tex.r + m.z * tex.g, m.y * tex.r + m.w * tex.g);\n"
                << "        bumped = true;\n";
            if (stage.colorOp == D3DTOP_BUMPENVMAPLUMINANCE)
                out << "        bumpLuminance = clamp(tex.b * uBumpLuminance[" << s << "].x + uBumpLuminance[" << s
                    << "].y, 0.0, 1.0);\n        lumined = true;\n";
            out << "        vec4 result = current;\n";
        } else {
            // An operation that reads a texture the stage does not have selects the current value instead,
            // so untextured geometry keeps its vertex colour and alpha.
            bool untextured = stage.textureType == kTextureNone;
            // Bit s of wideTextures marks this stage's texture as signed or floating-point, which
            // makes StageResult keep the clamp.
            bool wide = (key.wideTextures >> s) & 1;
            bool colorKept = untextured && UsesTexture(stage.colorArg, stage.colorOp);
            bool alphaKept = untextured && UsesTexture(stage.alphaArg, stage.alphaOp);
            out << "        vec4 result;\n";
            out << "        result.rgb = "
                << (colorKept ? "current.rgb" : StageResult(stage.colorOp, stage, stage.colorArg, "rgb", wide))
                << ";\n";
            // DOTPRODUCT3 copies its result into alpha as well, overriding the alpha operation. A
            // disabled or kept alpha passes current alpha through.
            if (stage.colorOp == D3DTOP_DOTPRODUCT3 && !colorKept)
                out << "        result.a = result.r;\n";
            else if (stage.alphaOp > D3DTOP_DISABLE && !alphaKept)
                out << "        result.a = " << StageResult(stage.alphaOp, stage, stage.alphaArg, "a", wide) << ";\n";
            else
                out << "        result.a = current.a;\n";
        }
        // A stage whose result argument is TEMP leaves current untouched for the next stage.
        out << "        " << (stage.resultArg == D3DTA_TEMP ? "temp" : "current") << " = result;\n    }\n";
    }
    out << "    vec4 color = current;\n";
    if (key.specularAdd)
        out << "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    // The alpha test runs before fog, so fog cannot change which pixels pass.
    out << AlphaTestStatements(key.alphaFunc) << FogStatements(key.fogMode);
    out << "    fragColor = color;\n}\n";
    return out.str();
}

// Builds qmFinishPixel, which applies the alpha test and, when withFog is set, fog, both chosen by
// QM_ALPHA_FUNC and QM_FOG_MODE as ShaderPixelVariantDefines writes them. Both macros default to
// 0, meaning no test and no fog. The uniform names match the fixed pipeline's. When fog is
// included, the caller must declare vFogFactor or vFogDepth.
std::string ShaderPixelFinishGlsl(bool withFog)
{
    std::ostringstream out;
    out << "#ifndef QM_ALPHA_FUNC\n#define QM_ALPHA_FUNC 0\n#endif\n#ifndef QM_FOG_MODE\n#define QM_FOG_MODE "
           "0\n#endif\n"
           "uniform vec4 uFogColor;\nuniform vec4 uFogParams;\nuniform int uAlphaRef;\nuniform float uFogFromDepth;\n"
           "vec4 qmFinishPixel(vec4 color) {\n";
    // The same statements as the fixed pipeline's, chosen by the variant's macros instead of by the key.
    for (uint8_t func = D3DCMP_NEVER; func < D3DCMP_ALWAYS; ++func)
        out << (func == D3DCMP_NEVER ? "#if" : "#elif") << " QM_ALPHA_FUNC == " << int(func) << "\n"
            << AlphaTestStatements(func);
    out << "#endif\n";
    if (withFog) {
        // One branch per fog mode, and any mode not listed here writes no fog.
        const uint8_t modes[] = {kPixelFogVertex, uint8_t(D3DFOG_EXP), uint8_t(D3DFOG_EXP2), uint8_t(D3DFOG_LINEAR)};
        for (uint8_t mode : modes)
            out << (mode == modes[0] ? "#if" : "#elif") << " QM_FOG_MODE == " << int(mode) << "\n"
                << FogStatements(mode);
        out << "#endif\n";
    }
    out << "    return color;\n}\n";
    return out.str();
}

// Mirrors the macro defaults: an alpha function of 0 or ALWAYS and a fog mode of 0 write nothing,
// leaving both at 0.
std::string ShaderPixelVariantDefines(uint8_t alphaFunc, uint8_t fogMode)
{
    std::ostringstream out;
    if (alphaFunc != 0 && alphaFunc != D3DCMP_ALWAYS)
        out << "#define QM_ALPHA_FUNC " << int(alphaFunc) << "\n";
    if (fogMode != 0)
        out << "#define QM_FOG_MODE " << int(fogMode) << "\n";
    return out.str();
}

// These planes are given in clip space and dotted with gl_Position, unlike the fixed vertex
// stage's view-space planes.
const char* const QM_CLIP_PLANES_DECLARATIONS =
    "#ifndef QM_CLIP_PLANES\n#define QM_CLIP_PLANES 0\n#endif\nuniform vec4 uClipPlaneClip[6];\n"
    "#if QM_CLIP_PLANES != 0\nout float gl_ClipDistance[6];\n#endif\n";
// Meant for a vertex main after its last write to gl_Position. Each bit of QM_CLIP_PLANES enables
// one distance.
const char* const QM_CLIP_PLANES_GLSL =
    "\n#if (QM_CLIP_PLANES & 1) != 0\n    gl_ClipDistance[0] = dot(gl_Position, uClipPlaneClip[0]);\n#endif\n"
    "#if (QM_CLIP_PLANES & 2) != 0\n    gl_ClipDistance[1] = dot(gl_Position, uClipPlaneClip[1]);\n#endif\n"
    "#if (QM_CLIP_PLANES & 4) != 0\n    gl_ClipDistance[2] = dot(gl_Position, uClipPlaneClip[2]);\n#endif\n"
    "#if (QM_CLIP_PLANES & 8) != 0\n    gl_ClipDistance[3] = dot(gl_Position, uClipPlaneClip[3]);\n#endif\n"
    "#if (QM_CLIP_PLANES & 16) != 0\n    gl_ClipDistance[4] = dot(gl_Position, uClipPlaneClip[4]);\n#endif\n"
    "#if (QM_CLIP_PLANES & 32) != 0\n    gl_ClipDistance[5] = dot(gl_Position, uClipPlaneClip[5]);\n#endif\n";

// A mask of 0 writes no define. A mask of 5 writes "#define QM_CLIP_PLANES 5", enabling planes 0
// and 2.
std::string ShaderVertexVariantDefines(uint8_t clipPlanes, bool feedsGeometry)
{
    return (clipPlanes != 0 ? "#define QM_CLIP_PLANES " + std::to_string(clipPlanes) + "\n" : std::string()) +
           (feedsGeometry ? GeometryFeedDefines() : std::string());
}

std::string WithVariantDefines(const std::string& glsl, const std::string& defines)
{
    // The defines go right after the #version line, which must come first.
    size_t line = glsl.find('\n');
    // Empty defines, or a source with no newline, leave the source unchanged.
    if (defines.empty() || line == std::string::npos)
        return glsl;
    // "#version 330 core\nvoid main(){}" becomes the version line, then the defines, then "void
    // main(){}".
    return glsl.substr(0, line + 1) + defines + glsl.substr(line + 1);
}

// Checks the enabled stages in order, stopping at the first colorOp of 0 or DISABLE. Returns the
// first matching Direct3D error code, or 0 when every operation and argument can be generated.
long ValidateFixedPixelKey(const FixedPixelKey& key)
{
    for (const FixedStageKey& stage : key.stages) {
        if (stage.colorOp <= D3DTOP_DISABLE)
            break;
        // Operations past LERP and PREMODULATE have no generator. The bump operations are allowed
        // for colour only, since the pixel generator handles them only as a colour operation.
        if (stage.colorOp > D3DTOP_LERP || stage.colorOp == D3DTOP_PREMODULATE)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (stage.alphaOp > D3DTOP_LERP || stage.alphaOp == D3DTOP_PREMODULATE || stage.alphaOp == D3DTOP_BUMPENVMAP ||
            stage.alphaOp == D3DTOP_BUMPENVMAPLUMINANCE)
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        // Modifier bits are masked off, so only a selector past CONSTANT is refused.
        for (uint8_t arg : stage.colorArg)
            if ((arg & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDCOLORARG;
        for (uint8_t arg : stage.alphaArg)
            if ((arg & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDALPHAARG;
    }
    return 0;
}

}  // namespace Platform::GL
