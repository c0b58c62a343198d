// Assembly byte code to GLSL: every register becomes a vec4 variable and every instruction one or a few
// statements that compute the Direct3D result, masked by the destination's write mask.
#include "Platform/OpenGL/FixedFunction.h"
#include "Platform/Shaders/GlslGenerators.h"

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/D3D9Enums.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace Platform::Shaders {

using namespace Platform::GL;

std::string InterfaceVaryings(const char* direction)
{
    // Builds the same five declarations with "in" for the pixel stage and "out" for the vertex
    // stage, so both stages share one interface: two colours, eight texture coordinates and the
    // two fog values.
    std::string d(direction);
    return d + " vec4 vDiffuse;\n" + d + " vec4 vSpecular;\n" + d + " vec4 vTexCoord[8];\n" + d +
           " float vFogFactor;\n" + d + " float vFogDepth;\n";
}

// Formats a float as a GLSL float literal; the generated constant definitions and result-shift
// factors go through it.
std::string FloatLiteral(float value)
{
    // GLSL has no literal for infinity or NaN, so such a value is rebuilt from its exact bit
    // pattern with uintBitsToFloat.
    if (!std::isfinite(value)) {
        const uint32_t bits = FloatBits(value);
        char text[48];
        std::snprintf(text, sizeof text, "uintBitsToFloat(0x%08Xu)", static_cast<unsigned>(bits));
        return text;
    }
    char text[32];
    // Nine significant digits are enough to give back the same float when the text is parsed
    // again.
    std::snprintf(text, sizeof text, "%.9g", double(value));
    std::string result = text;
    // Without a point or an exponent GLSL would read an integer: 2.0f prints as "2" and becomes
    // "2.0"; "0.5" and "1e+10" stay as they are.
    if (result.find_first_of(".e") == std::string::npos)
        result += ".0";
    return result;
}

namespace {

// Maps a component index 0..3 to its GLSL letter; masks, swizzles and pad rows all index into it.
const char kComponents[] = "xyzw";

// Turns a 4-bit write mask into a swizzle suffix, bit 0 being x: mask 0x5 gives ".xz" and 0xF
// gives ".xyzw". A mask of 0 gives just ".", so callers replace 0 with 0xF first.
std::string MaskText(uint8_t mask)
{
    std::string text = ".";
    for (int i = 0; i < 4; ++i)
        if (mask & (1 << i))
            text += kComponents[i];
    return text;
}

// Translates one parsed shader into a single GLSL source. Prepare gathers declarations, then Emit
// appends each instruction to m_body, and the header and locals are built last from what the body
// used.
class CodeGenerator {
public:
    // Holds references to the program and to the caller's error text, so both must outlive the
    // generator; each failure writes its reason through m_error.
    CodeGenerator(const ShaderProgram& program, uint32_t cubeStages, std::string& error)
        : m_p(program), m_cubeStages(cubeStages), m_error(error)
    {}

    // Returns false on the first failure, and then glsl is left unassigned.
    bool Generate(std::string& glsl)
    {
        if (!Prepare())
            return false;
        for (const Instruction& in : m_p.instructions) {
            if (!Emit(in))
                return false;
        }
        // Each if, rep and loop raises m_depth and each end lowers it, so a value other than zero
        // means a block was left open.
        if (m_depth != 0)
            return Fail("unbalanced flow control");
        // Header, Locals and Epilogue are evaluated only after every instruction has been emitted,
        // because they read what the body recorded: temporaries, used samplers, bump, pad and
        // depth use.
        glsl = Header() + "void main() {\n" + Locals() + m_body.str() + Epilogue() + "}\n";
        return true;
    }

private:
    // Records the reason and returns false, so a caller can write return Fail(...) in one step.
    bool Fail(const std::string& reason)
    {
        m_error = reason;
        return false;
    }

    bool Model1() const { return m_p.major == 1; }
    bool Pixel() const { return m_p.pixel; }

    // First walk: declarations, constant definitions and the texture type each sampler reads.
    bool Prepare()
    {
        // This pass runs before any code is emitted, because a def may come after the instruction
        // that reads it, and features the translation cannot carry are rejected here before work
        // is done.
        for (const Instruction& in : m_p.instructions) {
            if (in.predicated)
                return Fail("predicated instructions are not supported");
            switch (in.opcode) {
            case kOpDcl:
                if (!Declare(in))
                    return false;
                break;
            case kOpDef:
                // Values keep the raw 32-bit words; Locals reinterprets them as floats for def and
                // as signed integers for defi.
                m_defs[in.dest.reg.number] = Values(in);
                break;
            case kOpDefI:
                m_defis[in.dest.reg.number] = Values(in);
                break;
            case kOpDefB:
                m_defbs[in.dest.reg.number] = in.values[0] != 0;
                break;
            case kOpTexM3x3Tex:
            case kOpTexM3x3Spec:
            case kOpTexM3x3VSpec:
                // These instructions sample with a three-component vector, so the stage they write
                // is typed as a cube map whatever is bound.
                m_samplerTypes[in.dest.reg.number] = kTextureCube;
                break;
            case kOpCall:
            case kOpCallNz:
            case kOpLabel:
                return Fail("subroutines are not supported");
            case kOpSetP:
            case kOpBreakP:
                return Fail("predicates are not supported");
            case kOpTexDepth:
            case kOpTexM3x2Depth:
                return Fail("depth replacement is not supported");
            default:
                break;
            }
        }
        // Model 1 declares no texture types: a stage not typed by its instructions reads what is bound.
        if (Pixel() && Model1())
            for (unsigned s = 0; s < 16; ++s)
                if (m_cubeStages & (1u << s))
                    m_samplerTypes.emplace(s, kTextureCube);
        return true;
    }

    // Copies the four words of a def, defi or defb instruction into a fixed array for the
    // definition maps.
    static std::array<uint32_t, 4> Values(const Instruction& in)
    {
        return {in.values[0], in.values[1], in.values[2], in.values[3]};
    }

    // Records what a dcl instruction declares: sampler types, vertex input slots, or the usage of
    // pixel inputs, texture registers and shader 3.0 outputs.
    bool Declare(const Instruction& in)
    {
        const Register& reg = in.dest.reg;
        if (reg.type == kRegSampler) {
            // A sampler type of 3 gives a cube, 4 a volume, and any other value a 2D texture.
            switch (in.samplerType) {
            case 3:
                m_samplerTypes[reg.number] = kTextureCube;
                break;
            case 4:
                m_samplerTypes[reg.number] = kTextureVolume;
                break;
            default:
                m_samplerTypes[reg.number] = kTexture2D;
                break;
            }
            return true;
        }
        if (!Pixel() && reg.type == kRegInput) {
            // A negative location means no attribute slot carries this usage and index, so the
            // shader is rejected instead of reading nothing.
            int location = AttributeLocation(in.usage, in.usageIndex);
            if (location < 0)
                return Fail("a vertex input of a usage the device does not feed");
            m_inputs[reg.number] = location;
            return true;
        }
        // The map key pairs register type with number, so input v1 and output o1 are kept apart.
        if (reg.type == kRegInput || reg.type == kRegTexCrdOut || reg.type == kRegAddress) {
            // Pixel shader 2.0 declares its inputs without usage; 3.0 and vs_3_0 outputs with one.
            m_semantics[{reg.type, reg.number}] = {in.usage, in.usageIndex};
            return true;
        }
        if (reg.type == kRegMiscType)
            return Fail("vPos and vFace are not supported");
        return true;
    }

    // The varying that a pixel shader 3.0 input or a vertex shader 3.0 output of this usage stands for.
    bool VaryingFor(unsigned usage, unsigned index, std::string& name, std::string& components)
    {
        // Cleared first so that any usage mapping to a whole vector gets no component suffix.
        components = "";
        switch (usage) {
        case D3DDECLUSAGE_COLOR:
            if (index > 1)
                break;
            name = index == 0 ? "vDiffuse" : "vSpecular";
            return true;
        case D3DDECLUSAGE_TEXCOORD:
            if (index > 7)
                break;
            // The pixel stage reads texture coordinates from qmTexCoord and the vertex stage
            // writes vTexCoord, so one usage names a different variable on each side.
            name = (Pixel() ? "qmTexCoord[" : "vTexCoord[") + std::to_string(index) + "]";
            return true;
        case D3DDECLUSAGE_FOG:
            // Fog and point size are single floats, so only the x component of the shader register
            // is carried.
            name = "vFogFactor";
            components = ".x";
            return true;
        case D3DDECLUSAGE_POSITION:
            if (index != 0)
                break;
            name = "gl_Position";
            return true;
        case D3DDECLUSAGE_PSIZE:
            name = "gl_PointSize";
            components = ".x";
            return true;
        default:
            break;
        }
        // Colours above index 1, texture coordinates above 7, positions other than 0 and any other
        // usage end here and fail.
        return Fail("a shader 3.0 varying of a usage the device does not carry");
    }

    std::string Header()
    {
        std::ostringstream out;
        out << "#version 330 core\n";
        if (Pixel()) {
            out << GL::QM_PIXEL_STAGE_EXTENSIONS << InterfaceVaryings("in");
            // Pixel constants are 224 floats and 16 integers and booleans; RegisterName uses the
            // same 224 as the bound.
            out << "uniform vec4 pc[224];\nuniform ivec4 pi[16];\nuniform bool pb[16];\n";
            if (m_usesBump)
                out << "uniform vec4 uBumpMatrix[8];\nuniform vec2 uBumpLuminance[8];\n";
            // Only samplers the body actually read are declared; a stage with no recorded type
            // gets sampler2D.
            for (unsigned s : m_usedSamplers) {
                const char* type = "sampler2D";
                auto it = m_samplerTypes.find(s);
                if (it != m_samplerTypes.end() && it->second == kTextureCube)
                    type = "samplerCube";
                if (it != m_samplerTypes.end() && it->second == kTextureVolume)
                    type = "sampler3D";
                out << "uniform " << type << " uSampler" << s << ";\n";
            }
            out << "layout(location = 0) out vec4 fragColor;\n"
                << ShaderPixelFinishGlsl(m_p.major < 3) << GL::ExactTexCoordsDeclarations();
        } else {
            // A set removes duplicate slots when two input registers share one location and sorts
            // them.
            std::set<int> slots;
            for (auto [reg, slot] : m_inputs)
                slots.insert(slot);
            for (int slot : slots)
                out << "in vec4 qmAttr" << slot << ";\n";
            out << "uniform vec4 vc[256];\nuniform ivec4 vi[16];\nuniform bool vb[16];\nuniform vec2 uPixelOffset;\n";
            out << InterfaceVaryings("out") << QM_CLIP_PLANES_DECLARATIONS << GL::QM_POINT_SIZE_DECLARATIONS;
        }
        return out.str();
    }

    std::string Locals()
    {
        std::ostringstream out;
        // Only temporaries the body read or wrote are declared, each starting at zero.
        for (unsigned r : m_temps)
            out << "    vec4 r" << r << " = vec4(0.0);\n";
        // Defined constants become local constants named d, di and db plus the register number,
        // which ConstantFloat and RegisterName return in place of the uniform arrays.
        for (auto& [reg, values] : m_defs) {
            out << "    const vec4 d" << reg << " = vec4(";
            for (int i = 0; i < 4; ++i)
                out << (i ? ", " : "") << FloatLiteral(BitsFloat(values[i]));
            out << ");\n";
        }
        for (auto& [reg, values] : m_defis)
            out << "    const ivec4 di" << reg << " = ivec4(" << int32_t(values[0]) << ", " << int32_t(values[1])
                << ", " << int32_t(values[2]) << ", " << int32_t(values[3]) << ");\n";
        for (auto& [reg, value] : m_defbs)
            out << "    const bool db" << reg << " = " << (value ? "true" : "false") << ";\n";
        if (Pixel()) {
            out << GL::ExactTexCoordsGlsl();
            // Pixel shaders 1.0 to 1.3 get writable copies t0..t3 of the first four coordinates,
            // because tex and texcoord write their results back into those registers.
            if (Model1() && m_p.minor < 4)
                for (int t = 0; t < 4; ++t)
                    out << "    vec4 t" << t << " = qmTexCoord[" << t << "];\n";
            if (m_p.major == 3) {
                // Each declared shader 3.0 input becomes a local vN read from the varying of its
                // usage.
                for (auto& [key, semantic] : m_semantics) {
                    if (key.first != kRegInput)
                        continue;
                    std::string name, components;
                    if (!VaryingFor(semantic.first, semantic.second, name, components))
                        return "";
                    out << "    vec4 v" << key.second << " = vec4(" << name << components << ");\n";
                }
            }
            // oDepth starts at the rasterised depth, so a shader that never writes it leaves the
            // depth unchanged.
            out << "    vec4 oC0 = vec4(0.0);\n    float oDepth = gl_FragCoord.z;\n";
            if (m_usesPad)
                out << "    vec3 pad = vec3(0.0);\n";
        } else {
            // a0 and aL are declared in every vertex shader, since relative constant reads and
            // loops name them in the body.
            out << "    ivec4 a0 = ivec4(0);\n    int aL = 0;\n    " << GL::QM_POINT_SIZE_START;
            if (m_p.major == 3) {
                // Shader 3.0 outputs o0..o11 start at zero; the epilogue copies only those with a
                // declared usage.
                for (int o = 0; o < 12; ++o)
                    out << "    vec4 o" << o << " = vec4(0.0);\n";
            } else {
                // Model 2 and earlier outputs start with the values Direct3D assumes when a shader
                // leaves them unwritten; point size starts from uPointSize.x.
                out << "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n    vec4 oFog = vec4(1.0);\n    vec4 oPts = "
                       "vec4(uPointSize.x);\n"
                       "    vec4 oD0 = vec4(1.0);\n    vec4 oD1 = vec4(0.0);\n";
                for (int t = 0; t < 8; ++t)
                    out << "    vec4 oT" << t << " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            }
        }
        return out.str();
    }

    std::string Epilogue()
    {
        std::ostringstream out;
        if (Pixel()) {
            // Model 1 pixel shaders produce their colour in r0; later models in oC0.
            out << "    fragColor = qmFinishPixel(" << (Model1() ? "r0" : "oC0") << ");\n";
            // gl_FragDepth is written only when the shader wrote oDepth, and is clamped to 0..1.
            if (m_writesDepth)
                out << "    gl_FragDepth = clamp(oDepth, 0.0, 1.0);\n";
            return out.str();
        }
        if (m_p.major == 3) {
            // Every varying first gets its default, so a shader 3.0 output with no declared usage
            // leaves that default in place.
            out << "    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n    vDiffuse = vec4(1.0);\n    vSpecular = "
                   "vec4(0.0);\n"
                   "    vFogFactor = 1.0;\n";
            for (int t = 0; t < 8; ++t)
                out << "    vTexCoord[" << t << "] = vec4(0.0, 0.0, 0.0, 1.0);\n";
            for (auto& [key, semantic] : m_semantics) {
                if (key.first != kRegTexCrdOut)
                    continue;
                std::string name, components;
                if (!VaryingFor(semantic.first, semantic.second, name, components))
                    return "";
                // An output with a fog or point size usage writes only its x component, through
                // the suffix from VaryingFor.
                out << "    " << name << " = o" << key.second << components << ";\n";
            }
        } else {
            // Colours leave a vertex shader clamped to 0..1, as the rasteriser of Direct3D 9 receives them.
            out << "    gl_Position = oPos;\n    vDiffuse = clamp(oD0, 0.0, 1.0);\n    vSpecular = clamp(oD1, 0.0, "
                   "1.0);\n"
                   "    vFogFactor = oFog.x;\n    gl_PointSize = oPts.x;\n";
            for (int t = 0; t < 8; ++t)
                out << "    vTexCoord[" << t << "] = oT" << t << ";\n";
        }
        out << "    " << GL::QM_POINT_SIZE_GLSL;
        // The fog depth is the clip-space w of the final position.
        out << "    vFogDepth = gl_Position.w;\n";
        out << "    " << QM_CLIP_PLANES_GLSL;
        out << "    " << QM_PIXEL_OFFSET_GLSL;
        return out.str();
    }

    // --- registers ---

    std::string ConstantFloat(unsigned number)
    {
        // A def'd register reads its local constant dN; any other reads the uniform array.
        if (m_defs.count(number))
            return "d" + std::to_string(number);
        return std::string(Pixel() ? "pc[" : "vc[") + std::to_string(number) + "]";
    }

    bool RegisterName(const Register& reg, unsigned offset, const SourceParam* source, std::string& name)
    {
        // offset selects later registers of a matrix: m4x4 with c4 reads c4, c5, c6 and c7.
        unsigned n = reg.number + offset;
        switch (reg.type) {
        case kRegTemp:
            // Temporaries are limited to 32; each one read is recorded so Locals declares it.
            if (n >= 32)
                return Fail("a temporary register out of range");
            m_temps.insert(n);
            name = "r" + std::to_string(n);
            return true;
        case kRegInput:
            if (!Pixel()) {
                // A vertex input with no dcl reads zero instead of an undeclared attribute.
                name = m_inputs.count(n) ? "qmAttr" + std::to_string(m_inputs[n]) : "vec4(0.0)";
            } else if (m_p.major == 3) {
                name = m_semantics.count({kRegInput, n}) ? "v" + std::to_string(n) : "vec4(0.0)";
            } else {
                // Pixel models before 3.0 have only v0 and v1, the two interpolated colours.
                name = n == 0 ? "vDiffuse" : (n == 1 ? "vSpecular" : "vec4(0.0)");
            }
            return true;
        case kRegConst: {
            // The limit matches the uniform array size declared by Header.
            unsigned limit = Pixel() ? 224 : 256;
            if (source != nullptr && source->relative) {
                std::string index = source->relativeReg.type == kRegLoop
                                        ? "aL"
                                        : std::string("a0.") + kComponents[source->relativeComponent];
                // A relative read clamps its index into the array: with n 5 and a0.x as index, a
                // vertex shader reads vc[clamp(5 + a0.x, 0, 255)].
                name = std::string(Pixel() ? "pc" : "vc") + "[clamp(" + std::to_string(n) + " + " + index + ", 0, " +
                       std::to_string(limit - 1) + ")]";
                return true;
            }
            // A direct index beyond the array is rejected at translation time.
            if (n >= limit)
                return Fail("a constant register out of range");
            name = ConstantFloat(n);
            return true;
        }
        case kRegAddress:
            // In a vertex shader this register type is the address register a0; in a pixel shader
            // it is a texture register.
            if (!Pixel()) {
                name = "vec4(a0)";
            } else if (Model1() && m_p.minor < 4) {
                if (n >= 4)
                    return Fail("a texture register out of range");
                name = "t" + std::to_string(n);
            } else {
                name = "qmTexCoord[" + std::to_string(n) + "]";
            }
            return true;
        case kRegConstInt:
            // Integer and boolean constants are read as vec4, so they combine with float
            // arithmetic like any other source.
            name = m_defis.count(n) ? "vec4(di" + std::to_string(n) + ")"
                                    : std::string("vec4(") + (Pixel() ? "pi[" : "vi[") + std::to_string(n) + "])";
            return true;
        case kRegConstBool:
            name = m_defbs.count(n) ? "vec4(db" + std::to_string(n) + ")"
                                    : std::string("vec4(") + (Pixel() ? "pb[" : "vb[") + std::to_string(n) + "])";
            return true;
        case kRegLoop:
            name = "vec4(float(aL))";
            return true;
        case kRegTexCrdOut:
            // Only vertex shader 3.0 may read back its outputs o0..o11.
            if (m_p.major == 3 && !Pixel()) {
                name = "o" + std::to_string(n);
                return true;
            }
            break;
        default:
            break;
        }
        return Fail("a register that cannot be read here");
    }

    // A source operand as a vec4 expression, `offset` registers past the one it names (matrix rows).
    bool Source(const SourceParam& s, std::string& expr, unsigned offset = 0)
    {
        std::string base;
        if (!RegisterName(s.reg, offset, &s, base))
            return false;
        // The identity swizzle xyzw adds nothing; any other appends four letters, so swizzle
        // {3,3,3,3} gives ".wwww".
        bool identity = s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2 && s.swizzle[3] == 3;
        if (!identity) {
            base += ".";
            for (int i = 0; i < 4; ++i)
                base += kComponents[s.swizzle[i]];
        }
        switch (s.modifier) {
        case kSrcNone:
            expr = base;
            break;
        case kSrcNeg:
            expr = "(-" + base + ")";
            break;
        case kSrcBias:
            // The modifiers build on the swizzled value: bias subtracts 0.5, sign maps 0..1 to
            // -1..1, comp takes 1 - x, and dz and dw divide by the value's own z or w.
            expr = "(" + base + " - 0.5)";
            break;
        case kSrcBiasNeg:
            expr = "(0.5 - " + base + ")";
            break;
        case kSrcSign:
            expr = "(2.0 * " + base + " - 1.0)";
            break;
        case kSrcSignNeg:
            expr = "(1.0 - 2.0 * " + base + ")";
            break;
        case kSrcComp:
            expr = "(1.0 - " + base + ")";
            break;
        case kSrcX2:
            expr = "(2.0 * " + base + ")";
            break;
        case kSrcX2Neg:
            expr = "(-2.0 * " + base + ")";
            break;
        case kSrcDz:
            expr = "(" + base + " / " + base + ".z)";
            break;
        case kSrcDw:
            expr = "(" + base + " / " + base + ".w)";
            break;
        case kSrcAbs:
            expr = "abs(" + base + ")";
            break;
        case kSrcAbsNeg:
            expr = "(-abs(" + base + "))";
            break;
        case kSrcNot:
            expr = "(1.0 - " + base + ")";
            break;
        }
        return true;
    }

    // The component that a scalar instruction reads: the last one of the swizzle.
    bool Scalar(const SourceParam& s, std::string& expr)
    {
        std::string full;
        if (!Source(s, full))
            return false;
        // The swizzle has been applied already: its last component is the fourth of the result.
        expr = "(" + full + ").w";
        return true;
    }

    bool DestName(const DestParam& d, std::string& name)
    {
        unsigned n = d.reg.number;
        // Maps a destination register to the GLSL variable it writes; a register the current stage
        // or model cannot write fails.
        switch (d.reg.type) {
        case kRegTemp:
            m_temps.insert(n);
            name = "r" + std::to_string(n);
            return true;
        case kRegAddress:
            if (!Pixel()) {
                name = "a0";
                return true;
            }
            // Only pixel shaders 1.0 to 1.3 write texture registers, and only t0..t3.
            if (Model1() && m_p.minor < 4 && n < 4) {
                name = "t" + std::to_string(n);
                return true;
            }
            break;
        case kRegRastOut:
            if (Pixel() || m_p.major == 3)
                break;
            // Rasterizer output 0 is the position, 1 the fog value and any other the point size.
            name = n == 0 ? "oPos" : (n == 1 ? "oFog" : "oPts");
            return true;
        case kRegAttrOut:
            if (Pixel() || m_p.major == 3)
                break;
            name = "oD" + std::to_string(n);
            return true;
        case kRegTexCrdOut:
            if (Pixel())
                break;
            // Texture coordinate outputs are oT0..oT7 before model 3 and the generic outputs
            // o0..o11 in vertex shader 3.0.
            name = (m_p.major == 3 ? "o" : "oT") + std::to_string(n);
            return true;
        case kRegColorOut:
            if (!Pixel() || n != 0)
                return Fail("only the first colour output is supported");
            name = "oC0";
            return true;
        case kRegDepthOut:
            if (!Pixel())
                break;
            // Recorded so the epilogue writes gl_FragDepth.
            m_writesDepth = true;
            name = "oDepth";
            return true;
        default:
            break;
        }
        return Fail("a register that cannot be written here");
    }

    // Writes a vec4 value to the destination through its mask, with the result modifiers.
    bool Write(const DestParam& d, const std::string& value)
    {
        std::string name;
        if (!DestName(d, name))
            return false;
        std::string v = value;
        // A shift scales the result by 2 to that power: shift 1 multiplies by 2.0 and shift -1 by
        // 0.5.
        if (d.shift != 0)
            v = "(" + v + ") * " + FloatLiteral(std::ldexp(1.0f, d.shift));
        // Saturation comes after the shift, clamping the scaled value to 0..1.
        if (d.saturate)
            v = "clamp(" + v + ", 0.0, 1.0)";
        // A write mask of 0 is taken as all four components.
        uint8_t mask = d.writeMask == 0 ? 0xF : d.writeMask;
        if (name == "a0") {
            // Model 1 floors into the address register; mova rounds to the nearest integer.
            m_body << "    a0" << MaskText(mask) << " = ivec4(floor((" << v << ")" << (m_roundAddress ? " + 0.5" : "")
                   << "))" << MaskText(mask) << ";\n";
            return true;
        }
        if (name == "oDepth") {
            // Depth is a single float, so only the x of the value is kept and the mask is ignored.
            m_body << "    oDepth = (" << v << ").x;\n";
            return true;
        }
        // Both sides take the same mask, so with mask 0x5 a temporary gets r0.xz = (value).xz;
        // components outside the mask keep their old values.
        m_body << "    " << name << MaskText(mask) << " = (" << v << ")" << MaskText(mask) << ";\n";
        return true;
    }

    bool Sources(const Instruction& in, std::vector<std::string>& out)
    {
        // One expression per source operand, in operand order; the first failure stops the rest.
        out.resize(in.sources.size());
        for (size_t i = 0; i < in.sources.size(); ++i)
            if (!Source(in.sources[i], out[i]))
                return false;
        return true;
    }

    std::string Sampler(unsigned stage)
    {
        // Recording the stage is what makes Header declare its uniform sampler.
        m_usedSamplers.insert(stage);
        return "uSampler" + std::to_string(stage);
    }

    // A stage no declaration or instruction typed is treated as 2D.
    TextureType SamplerType(unsigned stage)
    {
        auto it = m_samplerTypes.find(stage);
        return it == m_samplerTypes.end() ? kTexture2D : TextureType(it->second);
    }

    // Cube and volume textures take three coordinates, 2D textures two.
    std::string Lookup(unsigned stage, const std::string& coord)
    {
        std::string sampler = Sampler(stage);
        switch (SamplerType(stage)) {
        case kTextureCube:
        case kTextureVolume:
            return "texture(" + sampler + ", (" + coord + ").xyz)";
        default:
            return "texture(" + sampler + ", (" + coord + ").xy)";
        }
    }

    // The interpolated texture coordinate of stage n, the input that pixel texture instructions
    // read by register number.
    std::string Coord(unsigned n) { return "qmTexCoord[" + std::to_string(n) + "]"; }

    // --- instructions ---

    bool Emit(const Instruction& in)
    {
        std::vector<std::string> s;
        switch (in.opcode) {
        case kOpNop:
        case kOpDcl:
        case kOpDef:
        case kOpDefI:
        case kOpDefB:
        case kOpPhase:
            return true;
        case kOpRet:
            // Subroutines are rejected in Prepare, so ret can only end the main program and emits
            // nothing.
            return true;  // the end of the main program
        case kOpMov:
        case kOpMova:
            if (!Sources(in, s))
                return false;
            // Recorded here because Write reads it when the destination is a0.
            m_roundAddress = in.opcode == kOpMova;
            return Write(in.dest, s[0]);
        case kOpAdd:
            return Sources(in, s) && Write(in.dest, s[0] + " + " + s[1]);
        case kOpSub:
            return Sources(in, s) && Write(in.dest, s[0] + " - " + s[1]);
        case kOpMul:
            return Sources(in, s) && Write(in.dest, s[0] + " * " + s[1]);
        case kOpMad:
            return Sources(in, s) && Write(in.dest, s[0] + " * " + s[1] + " + " + s[2]);
        case kOpMin:
            return Sources(in, s) && Write(in.dest, "min(" + s[0] + ", " + s[1] + ")");
        case kOpMax:
            return Sources(in, s) && Write(in.dest, "max(" + s[0] + ", " + s[1] + ")");
        case kOpSlt:
            // The comparisons give 1.0 where they hold and 0.0 elsewhere, per component.
            return Sources(in, s) && Write(in.dest, "vec4(lessThan(" + s[0] + ", " + s[1] + "))");
        case kOpSge:
            return Sources(in, s) && Write(in.dest, "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))");
        case kOpDp3:
            // The dot products are scalars repeated across all four components.
            return Sources(in, s) && Write(in.dest, "vec4(dot((" + s[0] + ").xyz, (" + s[1] + ").xyz))");
        case kOpDp4:
            return Sources(in, s) && Write(in.dest, "vec4(dot(" + s[0] + ", " + s[1] + "))");
        case kOpFrc:
            return Sources(in, s) && Write(in.dest, "fract(" + s[0] + ")");
        case kOpAbs:
            return Sources(in, s) && Write(in.dest, "abs(" + s[0] + ")");
        case kOpSgn:
            return Sources(in, s) && Write(in.dest, "sign(" + s[0] + ")");
        case kOpDsx:
            return Sources(in, s) && Write(in.dest, "dFdx(" + s[0] + ")");
        case kOpDsy:
            return Sources(in, s) && Write(in.dest, "dFdy(" + s[0] + ")");
        case kOpNrm:
            return Sources(in, s) &&
                   Write(in.dest, s[0] + " * inversesqrt(dot((" + s[0] + ").xyz, (" + s[0] + ").xyz))");
        case kOpCrs:
            return Sources(in, s) && Write(in.dest, "vec4(cross((" + s[0] + ").xyz, (" + s[1] + ").xyz), 0.0)");
        case kOpLrp:
            // mix(c, b, a) is c + a * (b - c), the Direct3D lrp a * (b - c) + c.
            return Sources(in, s) && Write(in.dest, "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")");
        case kOpCmp:
            return Sources(in, s) &&
                   Write(in.dest, "mix(" + s[2] + ", " + s[1] + ", greaterThanEqual(" + s[0] + ", vec4(0.0)))");
        case kOpCnd:
            return Sources(in, s) &&
                   Write(in.dest, "mix(" + s[2] + ", " + s[1] + ", greaterThan(" + s[0] + ", vec4(0.5)))");
        case kOpDp2Add:
            return Sources(in, s) &&
                   Write(in.dest, "vec4(dot((" + s[0] + ").xy, (" + s[1] + ").xy) + (" + s[2] + ").w)");
        case kOpDst:
            return Sources(in, s) &&
                   Write(in.dest, "vec4(1.0, (" + s[0] + ").y * (" + s[1] + ").y, (" + s[0] + ").z, (" + s[1] + ").w)");
        case kOpRcp:
        case kOpRsq:
        case kOpExp:
        case kOpLog:
        case kOpExpP:
        case kOpLogP:
        case kOpPow:
        case kOpSinCos:
            return EmitScalar(in);
        case kOpLit:
            return EmitLit(in);
        case kOpM4x4:
            return EmitMatrix(in, 4, 4);
        case kOpM4x3:
            return EmitMatrix(in, 4, 3);
        case kOpM3x4:
            return EmitMatrix(in, 3, 4);
        case kOpM3x3:
            return EmitMatrix(in, 3, 3);
        case kOpM3x2:
            return EmitMatrix(in, 3, 2);
        case kOpIf:
        case kOpIfc:
        case kOpElse:
        case kOpEndIf:
        case kOpRep:
        case kOpEndRep:
        case kOpLoop:
        case kOpEndLoop:
        case kOpBreak:
        case kOpBreakc:
            return EmitFlow(in);
        default:
            break;
        }
        // Every remaining opcode is a texture or bump instruction, which exists only in pixel
        // shaders.
        if (!Pixel())
            return Fail("a pixel shader instruction in a vertex shader");
        return EmitTexture(in);
    }

    bool EmitScalar(const Instruction& in)
    {
        std::string x, y;
        // Each scalar instruction reads the last swizzled component of its first source and
        // repeats its result over four components.
        if (!Scalar(in.sources[0], x))
            return false;
        std::string value;
        switch (in.opcode) {
        case kOpRcp:
            value = "vec4(1.0 / " + x + ")";
            break;
        case kOpRsq:
            // rsq and log take the absolute value, so negative inputs do not produce NaN.
            value = "vec4(inversesqrt(abs(" + x + ")))";
            break;
        case kOpExp:
            value = "vec4(exp2(" + x + "))";
            break;
        case kOpLog:
            value = "vec4(log2(abs(" + x + ")))";
            break;
        case kOpExpP:
            // For model 1, x = 2.5 gives (4.0, 0.5, 5.657, 1.0): the power of the integer part,
            // the fraction and the full power.
            value = Model1() ? "vec4(exp2(floor(" + x + ")), fract(" + x + "), exp2(" + x + "), 1.0)"
                             : "vec4(exp2(" + x + "))";
            break;
        case kOpLogP:
            // For model 1, x = 6 gives (2.0, 1.5, 2.585, 1.0): exponent, mantissa in 1..2, full
            // logarithm and 1.
            value = Model1() ? "vec4(floor(log2(abs(" + x + "))), abs(" + x + ") / exp2(floor(log2(abs(" + x +
                                   ")))), log2(abs(" + x + ")), 1.0)"
                             : "vec4(log2(abs(" + x + ")))";
            break;
        case kOpPow:
            if (!Scalar(in.sources[1], y))
                return false;
            // The base is made non-negative, matching Direct3D pow, which uses the absolute value.
            value = "vec4(pow(abs(" + x + "), " + y + "))";
            break;
        default:  // sincos
            // Cosine goes to x and sine to y; z and w are zero.
            value = "vec4(cos(" + x + "), sin(" + x + "), 0.0, 0.0)";
            break;
        }
        return Write(in.dest, value);
    }

    bool EmitLit(const Instruction& in)
    {
        std::string s;
        if (!Source(in.sources[0], s))
            return false;
        // The lighting coefficients are built inside a braced block, so l, p and lit cannot clash
        // with the shader's own names; l = (0.5, 0.25, ., 2) gives (1, 0.5, 0.0625, 1).
        m_body << "    {\n        vec4 l = " << s << ";\n"
               << "        float p = clamp(l.w, -127.9961, 127.9961);\n"
               << "        vec4 lit = vec4(1.0, max(l.x, 0.0), 0.0, 1.0);\n"
               << "        if (l.x > 0.0 && l.y > 0.0) lit.z = pow(l.y, p);\n"
               << "        else if (l.x > 0.0 && p == 0.0) lit.z = 1.0;\n";
        // Write indents its own statement, so this extra indentation places it inside the block.
        m_body << "    ";
        if (!Write(in.dest, "lit"))
            return false;
        m_body << "    }\n";
        return true;
    }

    // size is how many components each dot product uses (3 or 4); rows is how many result
    // components are produced.
    bool EmitMatrix(const Instruction& in, int size, int rows)
    {
        std::string v;
        if (!Source(in.sources[0], v))
            return false;
        std::string value = "vec4(";
        for (int r = 0; r < 4; ++r) {
            if (r > 0)
                value += ", ";
            if (r >= rows) {
                value += "0.0";
                continue;
            }
            std::string row;
            // Row r is the matrix register plus r, read with the same modifiers as the register
            // that names it.
            if (!Source(in.sources[1], row, unsigned(r)))
                return false;
            value += size == 4 ? "dot(" + v + ", " + row + ")" : "dot((" + v + ").xyz, (" + row + ").xyz)";
        }
        value += ")";
        DestParam d = in.dest;
        // Components past the last row are masked off: m4x3 keeps at most xyz, so an unused w is
        // never written.
        d.writeMask &= uint8_t((1 << rows) - 1);
        return Write(d, value);
    }

    // Maps a comparison code to its GLSL operator; code 0, 7 or any other gives null, which
    // callers reject.
    static const char* Comparison(uint8_t control)
    {
        switch (control) {
        case 1:
            return ">";
        case 2:
            return "==";
        case 3:
            return ">=";
        case 4:
            return "<";
        case 5:
            return "!=";
        case 6:
            return "<=";
        default:
            return nullptr;
        }
    }

    bool EmitFlow(const Instruction& in)
    {
        std::vector<std::string> s;
        switch (in.opcode) {
        case kOpIf: {
            const SourceParam& b = in.sources[0];
            // Only boolean constants may control an if; a def'd one reads its local, otherwise the
            // uniform array.
            if (b.reg.type != kRegConstBool)
                return Fail("if reads a register other than a boolean constant");
            std::string name = m_defbs.count(b.reg.number)
                                   ? "db" + std::to_string(b.reg.number)
                                   : std::string(Pixel() ? "pb[" : "vb[") + std::to_string(b.reg.number) + "]";
            m_body << "    if (" << (b.modifier == kSrcNot ? "!" : "") << name << ") {\n";
            ++m_depth;
            return true;
        }
        case kOpIfc:
        case kOpBreakc: {
            const char* op = Comparison(in.control);
            if (op == nullptr)
                return Fail("an unknown comparison");
            std::string a, b;
            if (!Scalar(in.sources[0], a) || !Scalar(in.sources[1], b))
                return false;
            if (in.opcode == kOpBreakc) {
                // breakc opens no block, so the depth is left as it is.
                m_body << "    if (" << a << " " << op << " " << b << ") break;\n";
                return true;
            }
            m_body << "    if (" << a << " " << op << " " << b << ") {\n";
            ++m_depth;
            return true;
        }
        case kOpElse:
            // else stays within the block its if opened, so the depth does not change.
            if (m_depth == 0)
                return Fail("else outside a condition");
            m_body << "    } else {\n";
            return true;
        case kOpEndIf:
        case kOpEndRep:
        case kOpEndLoop:
            if (m_depth == 0)
                return Fail("the end of a block that was not opened");
            --m_depth;
            // endloop advances aL by the step and closes the for, then restores the aL saved on
            // entry and closes the scope loop opened; rep opened only the for.
            m_body << (in.opcode == kOpEndLoop ? "    aL += qmStep; }\n    aL = qmSavedL; }\n" : "    }\n");
            return true;
        case kOpBreak:
            m_body << "    break;\n";
            return true;
        case kOpRep:
        case kOpLoop: {
            // loop names aL as its first operand and its integer constant second; rep has only the
            // constant.
            const SourceParam& counter = in.sources[in.opcode == kOpLoop ? 1 : 0];
            if (counter.reg.type != kRegConstInt)
                return Fail("a loop counted by a register other than an integer constant");
            std::string i = m_defis.count(counter.reg.number)
                                ? "di" + std::to_string(counter.reg.number)
                                : std::string(Pixel() ? "pi[" : "vi[") + std::to_string(counter.reg.number) + "]";
            // Each loop gets its own counter name from m_loops, so nested loops do not shadow each
            // other.
            std::string k = "qmIter" + std::to_string(m_loops++);
            if (in.opcode == kOpLoop) {
                // aL starts at the constant's y and advances by its z each iteration; the outer
                // value is saved and put back at endloop.
                m_body << "    { int qmSavedL = aL; aL = " << i << ".y; int qmStep = " << i << ".z;\n";
                // The count comes from the constant's x, clamped to 0..255: 300 runs 255 times and
                // a negative count none.
                m_body << "    for (int " << k << " = 0; " << k << " < clamp(" << i << ".x, 0, 255); ++" << k
                       << ") {\n";
            } else {
                m_body << "    for (int " << k << " = 0; " << k << " < clamp(" << i << ".x, 0, 255); ++" << k
                       << ") {\n";
            }
            ++m_depth;
            return true;
        }
        default:
            return Fail("unsupported flow control");
        }
    }

    bool EmitTexture(const Instruction& in)
    {
        unsigned n = in.dest.reg.number;
        std::vector<std::string> s;
        switch (in.opcode) {
        case kOpTex:
            // In pixel shaders 1.0 to 1.3, tex tN samples stage N at coordinate N and writes the
            // result back into tN.
            if (Model1() && m_p.minor < 4)
                return Write(in.dest, Lookup(n, Coord(n)));
            if (Model1()) {
                // Pixel shader 1.4 texld samples stage N at the source operand's coordinate.
                if (!Sources(in, s))
                    return false;
                return Write(in.dest, Lookup(n, s[0]));
            }
            return EmitTexld(in);
        case kOpTexLdl:
        case kOpTexLdd:
            return EmitTexld(in);
        case kOpTexCoord:
            if (Model1() && m_p.minor == 4) {
                if (!Sources(in, s))
                    return false;
                return Write(in.dest, s[0]);
            }
            // texcoord in 1.0 to 1.3 turns the coordinate into a colour: xyz clamped to 0..1, w 1.
            return Write(in.dest, "vec4(clamp(" + Coord(n) + ".xyz, 0.0, 1.0), 1.0)");
        case kOpTexKill: {
            std::string name;
            if (!DestName(in.dest, name))
                return false;
            // Outside pixel shaders 1.0 to 1.3, a texture register named by texkill reads the
            // interpolated coordinate.
            if (in.dest.reg.type == kRegAddress && !(Model1() && m_p.minor < 4))
                name = Coord(n);
            // Model 1 tests only xyz; later models test the write mask, all four when the mask is
            // 0.
            uint8_t mask = Model1() ? 0x7 : (in.dest.writeMask ? in.dest.writeMask : 0xF);
            std::string components = MaskText(mask);
            // A single component (".x" is two characters) uses a scalar comparison, since lessThan
            // needs vectors; ".xyz" gives a vec3 comparison.
            if (components.size() == 2) {
                m_body << "    if (" << name << components << " < 0.0) discard;\n";
                return true;
            }
            m_body << "    if (any(lessThan(" << name << components << ", vec" << (components.size() - 1)
                   << "(0.0)))) discard;\n";
            return true;
        }
        case kOpTexBem:
        case kOpTexBemL: {
            if (!Sources(in, s))
                return false;
            m_usesBump = true;
            std::string m = "uBumpMatrix[" + std::to_string(n) + "]";
            std::string b = s[0];
            // The perturbed coordinate is the coordinate's xy plus the stage's 2x2 bump matrix
            // times the source's xy: m.x and m.z weight into u, m.y and m.w into v.
            std::string coord = "vec2(" + Coord(n) + ".x + " + m + ".x * (" + b + ").x + " + m + ".z * (" + b +
                                ").y, " + Coord(n) + ".y + " + m + ".y * (" + b + ").x + " + m + ".w * (" + b + ").y)";
            std::string value = Lookup(n, coord);
            if (in.opcode == kOpTexBemL)
                value = "(" + value + " * vec4(vec3(clamp((" + b + ").z * uBumpLuminance[" + std::to_string(n) +
                        "].x + uBumpLuminance[" + std::to_string(n) + "].y, 0.0, 1.0)), 1.0))";
            return Write(in.dest, value);
        }
        case kOpBem: {
            if (!Sources(in, s))
                return false;
            m_usesBump = true;
            std::string m = "uBumpMatrix[" + std::to_string(n) + "]";
            // bem computes the same perturbed pair from two sources into x and y, leaving z and w
            // zero.
            return Write(in.dest, "vec4((" + s[0] + ").x + " + m + ".x * (" + s[1] + ").x + " + m + ".z * (" + s[1] +
                                      ").y, (" + s[0] + ").y + " + m + ".y * (" + s[1] + ").x + " + m + ".w * (" +
                                      s[1] + ").y, 0.0, 0.0)");
        }
        case kOpTexReg2AR:
            // The lookup takes the source's alpha as u and red as v.
            return Sources(in, s) && Write(in.dest, Lookup(n, "(" + s[0] + ").wx"));
        case kOpTexReg2GB:
            return Sources(in, s) && Write(in.dest, Lookup(n, "(" + s[0] + ").yz"));
        case kOpTexReg2RGB:
            return Sources(in, s) && Write(in.dest, Lookup(n, "(" + s[0] + ").xyz"));
        case kOpTexDp3Tex:
            return Sources(in, s) &&
                   Write(in.dest, Lookup(n, "vec2(dot(" + Coord(n) + ".xyz, (" + s[0] + ").xyz), 0.0)"));
        case kOpTexDp3:
            return Sources(in, s) && Write(in.dest, "vec4(dot(" + Coord(n) + ".xyz, (" + s[0] + ").xyz))");
        case kOpTexM3x2Pad:
        case kOpTexM3x3Pad:
            if (!Sources(in, s))
                return false;
            m_usesPad = true;
            // Each pad row stores one dot product into the next component of pad: the first into
            // x, the second into y.
            m_body << "    pad." << kComponents[m_padRow % 3] << " = dot(" << Coord(n) << ".xyz, (" << s[0]
                   << ").xyz);\n";
            ++m_padRow;
            return true;
        case kOpTexM3x2Tex:
            if (!Sources(in, s))
                return false;
            m_usesPad = true;
            // The pad row count is reset so the next matrix starts from x again.
            m_padRow = 0;
            return Write(in.dest, Lookup(n, "vec2(pad.x, dot(" + Coord(n) + ".xyz, (" + s[0] + ").xyz))"));
        case kOpTexM3x3:
        case kOpTexM3x3Tex:
        case kOpTexM3x3Spec:
        case kOpTexM3x3VSpec:
            return EmitTexM3x3(in);
        default:
            break;
        }
        return Fail("an instruction this translation does not support");
    }

    bool EmitTexM3x3(const Instruction& in)
    {
        unsigned n = in.dest.reg.number;
        std::vector<std::string> s;
        if (!Sources(in, s))
            return false;
        // Two pad rows must come just before, and the register number must be at least 2 because
        // vspec reads the coordinates of the two stages before it.
        if (m_padRow != 2 || n < 2)
            return Fail("texm3x3 without its two pad rows");
        m_usesPad = true;
        m_padRow = 0;
        m_body << "    pad.z = dot(" << Coord(n) << ".xyz, (" << s[0] << ").xyz);\n";
        switch (in.opcode) {
        case kOpTexM3x3:
            // texm3x3 returns the transformed vector itself, with w 1.
            return Write(in.dest, "vec4(pad, 1.0)");
        case kOpTexM3x3Tex:
            return Write(in.dest, Lookup(n, "pad"));
        default:
            break;
        }
        // Reflect the eye vector about the normal that the three rows formed.
        std::string eye = in.opcode == kOpTexM3x3Spec
                              ? "(" + s[1] + ").xyz"
                              : "vec3(" + Coord(n - 2) + ".w, " + Coord(n - 1) + ".w, " + Coord(n) + ".w)";
        m_body << "    {\n        vec3 e = " << eye << ";\n"
               << "        vec3 reflected = 2.0 * pad * dot(pad, e) / dot(pad, pad) - e;\n    ";
        if (!Write(in.dest, Lookup(n, "reflected")))
            return false;
        m_body << "    }\n";
        return true;
    }

    bool EmitTexld(const Instruction& in)
    {
        std::string coord;
        if (!Source(in.sources[0], coord))
            return false;
        const SourceParam& samplerParam = in.sources[1];
        if (samplerParam.reg.type != kRegSampler)
            return Fail("texld without a sampler");
        unsigned stage = samplerParam.reg.number;
        std::string sampler = Sampler(stage);
        TextureType type = SamplerType(stage);
        // 2D lookups use xy; cube and volume lookups use xyz.
        std::string c = type == kTexture2D ? "(" + coord + ").xy" : "(" + coord + ").xyz";
        std::string value;
        if (in.opcode == kOpTexLdl) {
            // texldl takes the level of detail from w.
            value = "textureLod(" + sampler + ", " + c + ", (" + coord + ").w)";
        } else if (in.opcode == kOpTexLdd) {
            std::string dx, dy;
            if (!Source(in.sources[2], dx) || !Source(in.sources[3], dy))
                return false;
            std::string part = type == kTexture2D ? ".xy" : ".xyz";
            value = "textureGrad(" + sampler + ", " + c + ", (" + dx + ")" + part + ", (" + dy + ")" + part + ")";
        } else if (in.control == 1) {  // texldp
            // texldp divides by w: textureProj with xyw does so for 2D, and cube and volume
            // lookups divide xyz by w directly.
            value = type == kTexture2D ? "textureProj(" + sampler + ", (" + coord + ").xyw)"
                                       : "texture(" + sampler + ", (" + coord + ").xyz / (" + coord + ").w)";
        } else if (in.control == 2) {  // texldb
            // texldb passes w as the level-of-detail bias.
            value = "texture(" + sampler + ", " + c + ", (" + coord + ").w)";
        } else {
            value = "texture(" + sampler + ", " + c + ")";
        }
        // The sampler's swizzle selects components of the sampled colour.
        const SourceParam& sp = samplerParam;
        bool identity = sp.swizzle[0] == 0 && sp.swizzle[1] == 1 && sp.swizzle[2] == 2 && sp.swizzle[3] == 3;
        if (!identity) {
            value = "(" + value + ").";
            for (int i = 0; i < 4; ++i)
                value += kComponents[sp.swizzle[i]];
        }
        return Write(in.dest, value);
    }

    const ShaderProgram& m_p;
    uint32_t m_cubeStages;
    std::string& m_error;
    std::ostringstream m_body;
    std::set<unsigned> m_temps;
    std::map<unsigned, int> m_inputs;  // vertex input register -> the slot that feeds it
    std::map<std::pair<int, unsigned>, std::pair<unsigned, unsigned>> m_semantics;
    std::map<unsigned, uint8_t> m_samplerTypes;
    std::set<unsigned> m_usedSamplers;
    std::map<unsigned, std::array<uint32_t, 4>> m_defs;
    std::map<unsigned, std::array<uint32_t, 4>> m_defis;
    std::map<unsigned, bool> m_defbs;
    bool m_usesBump = false;
    bool m_usesPad = false;
    bool m_writesDepth = false;
    bool m_roundAddress = false;
    int m_padRow = 0;
    int m_depth = 0;
    int m_loops = 0;
};

}  // namespace

// Translates a program into GLSL with a new generator per call; on failure error holds the reason
// and glsl is untouched.
bool GlslFromProgram(const ShaderProgram& program, uint32_t cubeStages, std::string& glsl, std::string& error)
{
    CodeGenerator generator(program, cubeStages, error);
    return generator.Generate(glsl);
}

}  // namespace Platform::Shaders
