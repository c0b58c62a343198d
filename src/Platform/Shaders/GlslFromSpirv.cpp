// SPIR-V of compiled HLSL to GLSL: SPIRV-Cross writes the program, with the constant block flattened into
// the register array and the samplers named after their registers; the stage's inputs and outputs, which
// carry their HLSL semantics, become plain globals that a wrapping main() fills from and copies into the
// device's interface.
#include "Platform/OpenGL/FixedFunction.h"
#include "Platform/Shaders/GlslGenerators.h"

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/D3DX/IsolatedWork.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross/spirv_glsl.hpp>

#include <cctype>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>

namespace Platform::Shaders {

namespace {

struct Semantic {
    std::string name;  // upper case, without the index
    unsigned index = 0;
};

// Splits a semantic at its trailing digits and upper-cases the rest, so "sv_Target1" becomes
// SV_TARGET with index 1, then TARGET, then COLOR 1. A name with no trailing digits keeps index 0,
// and at most four digits are read as the index.
Semantic ParseSemantic(const std::string& text)
{
    Semantic semantic;
    size_t end = text.size();
    // Walks back over the trailing digits so that `end` marks where the index starts.
    while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1])))
        --end;
    for (size_t i = 0; i < end; ++i)
        semantic.name += char(std::toupper(static_cast<unsigned char>(text[i])));
    if (end < text.size())
        semantic.index = unsigned(std::stoul(text.substr(end, 4)));
    // The SV_ prefix is removed so that a system-value semantic and its older spelling look up the
    // same usage and varying.
    if (semantic.name.rfind("SV_", 0) == 0)
        semantic.name = semantic.name.substr(3);
    if (semantic.name == "TARGET")
        semantic.name = "COLOR";
    return semantic;
}

// Maps a parsed semantic name to its D3DDECLUSAGE value, giving -1 for a name outside the table.
int UsageOf(const std::string& name)
{
    static const std::pair<const char*, int> kUsages[] = {{"POSITION", D3DDECLUSAGE_POSITION},
                                                          {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
                                                          {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES},
                                                          {"NORMAL", D3DDECLUSAGE_NORMAL},
                                                          {"PSIZE", D3DDECLUSAGE_PSIZE},
                                                          {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},
                                                          {"TANGENT", D3DDECLUSAGE_TANGENT},
                                                          {"BINORMAL", D3DDECLUSAGE_BINORMAL},
                                                          {"COLOR", D3DDECLUSAGE_COLOR},
                                                          {"FOG", D3DDECLUSAGE_FOG}};
    for (auto& [text, usage] : kUsages)
        if (name == text)
            return usage;
    return -1;
}

// The varying of the device interface that carries a value of this semantic between the stages.
bool Varying(const Semantic& s, std::string& name, std::string& error)
{
    // Only COLOR0 and COLOR1 have varyings, so COLOR2 and later fall through to the error, as does
    // TEXCOORD8 or any semantic without a branch here.
    if (s.name == "COLOR" && s.index <= 1) {
        name = s.index == 0 ? "vDiffuse" : "vSpecular";
    } else if (s.name == "TEXCOORD" && s.index < 8) {
        name = "vTexCoord[" + std::to_string(s.index) + "]";
    } else if (s.name == "FOG") {
        name = "vFogFactor";
    } else {
        error = "the semantic " + s.name + std::to_string(s.index) + " has no varying between the stages";
        return false;
    }
    return true;
}

// A value of `size` components widened to a vec4 as Direct3D pads it (missing y and z 0, w 1).
std::string Widen(const std::string& value, unsigned size)
{
    switch (size) {
    case 1:
        return "vec4(" + value + ", 0.0, 0.0, 1.0)";
    case 2:
        return "vec4(" + value + ", 0.0, 1.0)";
    case 3:
        return "vec4(" + value + ", 1.0)";
    default:
        return value;
    }
}

// Reads a vec4 varying down to `size` components. vFogFactor is a scalar, so at size 1 it takes no
// swizzle and at size 4 it is splatted into a vec4.
std::string Narrow(const std::string& value, unsigned size)
{
    switch (size) {
    case 1:
        return value + (value == "vFogFactor" ? "" : ".x");
    case 2:
        return value + ".xy";
    case 3:
        return value + ".xyz";
    default:
        return value == "vFogFactor" ? "vec4(vFogFactor)" : value;
    }
}

// One stage input or output. `variable` is the name it is given in the generated program, and
// `size` is its vector width.
struct Io {
    std::string variable;
    Semantic semantic;
    unsigned size = 4;
};

// The resource passes (Constants, Samplers, Inputs, Outputs) rename and flatten through m_compiler
// before compile() runs, because the names appear only when the text is emitted. Inputs and
// Outputs also collect m_inputs and m_outputs, which Wrap and the main builders then read.
class SpirvGenerator {
public:
    // m_error refers to the caller's string, so the generator must not outlive it.
    SpirvGenerator(const std::vector<uint32_t>& spirv, bool pixel, bool appliesFog, std::string& error)
        : m_compiler(spirv), m_pixel(pixel), m_appliesFog(appliesFog), m_error(error)
    {}

    bool Generate(std::string& glsl)
    {
        spirv_cross::ShaderResources resources = m_compiler.get_shader_resources();
        // Evaluation stops at the first pass that fails, and that pass has already put its reason
        // in m_error.
        if (!Constants(resources) || !Samplers(resources) || !Inputs(resources) || !Outputs(resources))
            return false;
        spirv_cross::CompilerGLSL::Options options;
        // The target is core GLSL 3.30 without the 420pack extension, so the output does not use
        // its layout qualifiers.
        options.version = 330;
        options.es = false;
        options.enable_420pack_extension = false;
        m_compiler.set_common_options(options);
        std::string body = m_compiler.compile();
        return Wrap(body, glsl);
    }

private:
    // Stores the reason and returns false, so a check can end with `return Fail(...)`.
    bool Fail(const std::string& reason)
    {
        m_error = reason;
        return false;
    }

    bool Constants(const spirv_cross::ShaderResources& resources)
    {
        if (!resources.push_constant_buffers.empty() || !resources.storage_buffers.empty() ||
            !resources.storage_images.empty())
            return Fail("the program uses resources that Direct3D 9 shaders do not have");
        if (resources.uniform_buffers.size() > 1)
            return Fail("more than one constant block");
        for (const auto& block : resources.uniform_buffers) {
            const spirv_cross::SPIRType& type = m_compiler.get_type(block.base_type_id);
            for (uint32_t member : type.member_types) {
                const spirv_cross::SPIRType& memberType = m_compiler.get_type(member);
                if (memberType.basetype != spirv_cross::SPIRType::Float)
                    return Fail("integer and boolean constants are not supported");
            }
            // Rounds the block's byte size up to whole vec4 registers of 16 bytes, so 100 bytes
            // need (100 + 15) / 16 = 7 registers. Pixel shaders allow 224 registers and vertex
            // shaders 256.
            size_t registers = (m_compiler.get_declared_struct_size(type) + 15) / 16;
            if (registers > (m_pixel ? 224u : 256u))
                return Fail("the constants need more registers than there are");
            // Flattening turns the block into a vec4 array. Naming both the variable and its type
            // pc or vc gives that array the register file's name, which Wrap then resizes.
            m_compiler.flatten_buffer_block(block.id);
            m_compiler.set_name(block.id, m_pixel ? "pc" : "vc");
            m_compiler.set_name(block.base_type_id, m_pixel ? "pc" : "vc");
        }
        return true;
    }

    bool Samplers(const spirv_cross::ShaderResources& resources)
    {
        // Only combined image-sampler resources are accepted.
        if (!resources.separate_images.empty() || !resources.separate_samplers.empty())
            return Fail("textures and samplers must be declared together as a sampler");
        for (const auto& sampler : resources.sampled_images) {
            // The binding decoration is taken as the sampler register, so binding 3 becomes
            // uSampler3. Only registers 0 to 15 are allowed.
            uint32_t binding = m_compiler.get_decoration(sampler.id, spv::DecorationBinding);
            if (binding >= 16)
                return Fail("a sampler register out of range");
            m_compiler.set_name(sampler.id, "uSampler" + std::to_string(binding));
        }
        return true;
    }

    bool Inputs(const spirv_cross::ShaderResources& resources)
    {
        for (const auto& input : resources.stage_inputs) {
            Io io;
            io.semantic = ParseSemantic(m_compiler.get_decoration_string(input.id, spv::DecorationUserSemantic));
            const spirv_cross::SPIRType& type = m_compiler.get_type(input.type_id);
            // Only single float scalars and vectors are accepted. Matrices, arrays and integer
            // inputs are rejected.
            if (type.basetype != spirv_cross::SPIRType::Float || type.columns != 1 || !type.array.empty())
                return Fail("a shader input that is not a float vector");
            io.size = type.vecsize;
            if (!m_pixel) {
                // std::max passes 0 instead of a negative usage, so an unknown semantic is not
                // cast to a huge unsigned value before the check below rejects it.
                int location =
                    GL::AttributeLocation(unsigned(std::max(UsageOf(io.semantic.name), 0)), io.semantic.index);
                if (UsageOf(io.semantic.name) < 0 || location < 0)
                    return Fail("the vertex input " + io.semantic.name + std::to_string(io.semantic.index) +
                                " is not fed by the device");
                // Named after the slot that feeds it; the linker places it (GlRenderer::FindAttributes).
                m_compiler.unset_decoration(input.id, spv::DecorationLocation);
                // Vertex inputs are not added to m_inputs. Their names do not match the qmIn
                // pattern that Wrap looks for, so they stay real `in` attributes.
                m_compiler.set_name(input.id, "qmAttr" + std::to_string(location));
                continue;
            }
            // Pixel inputs are numbered in resource order: qmIn0, qmIn1, and so on. Wrap turns
            // them into globals that the wrapping main() fills.
            io.variable = "qmIn" + std::to_string(m_inputs.size());
            m_compiler.set_name(input.id, io.variable);
            m_inputs.push_back(io);
        }
        return true;
    }

    // Both stages name their outputs qmOut<n> in resource order, so Wrap can turn them into
    // globals that the wrapping main() copies out.
    bool Outputs(const spirv_cross::ShaderResources& resources)
    {
        for (const auto& output : resources.stage_outputs) {
            Io io;
            io.semantic = ParseSemantic(m_compiler.get_decoration_string(output.id, spv::DecorationUserSemantic));
            const spirv_cross::SPIRType& type = m_compiler.get_type(output.type_id);
            if (type.basetype != spirv_cross::SPIRType::Float || type.columns != 1 || !type.array.empty())
                return Fail("a shader output that is not a float vector");
            io.size = type.vecsize;
            io.variable = "qmOut" + std::to_string(m_outputs.size());
            m_compiler.set_name(output.id, io.variable);
            m_outputs.push_back(io);
        }
        return true;
    }

    // Turns the stage's own inputs and outputs into globals and adds the main() that connects them.
    bool Wrap(const std::string& body, std::string& glsl)
    {
        // Matches a whole declaration line of a renamed stage variable, with or without a location
        // layout and interpolation qualifiers, and captures its type and name. For example,
        // "layout(location = 0) out vec4 qmOut0;" is rewritten as "vec4 qmOut0;".
        static const std::regex kDeclaration(
            R"(^(?:layout\(location = \d+\) )?(?:(?:flat|noperspective|centroid|smooth) )*(?:in|out) (\w+) (qm(?:In|Out)\d+);$)");
        std::istringstream lines(body);
        std::ostringstream out;
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            std::smatch match;
            if (std::regex_match(line, match, kDeclaration)) {
                out << match[1] << " " << match[2] << ";\n";
            } else if (line == "void main()") {
                out << "void qmMain()\n";
            } else {
                out << line << "\n";
            }
            // GLSL requires the #version line to come first, so the interface declarations are
            // inserted only after the first line.
            if (first) {
                // Right after the version line: the device interface.
                first = false;
                out << (m_pixel ? GL::QM_PIXEL_STAGE_EXTENSIONS + InterfaceVaryings("in") +
                                      "layout(location = 0) out vec4 fragColor;\n" +
                                      GL::ShaderPixelFinishGlsl(m_appliesFog) + GL::ExactTexCoordsDeclarations()
                                : InterfaceVaryings("out") + "uniform vec2 uPixelOffset;\n" +
                                      GL::QM_CLIP_PLANES_DECLARATIONS + GL::QM_POINT_SIZE_DECLARATIONS);
            }
        }
        // Whatever length the flattened block was given, for example "uniform vec4 vc[7];", it
        // becomes the stage's full register count. The array then always holds 256 vertex or 224
        // pixel registers.
        std::string text = std::regex_replace(out.str(), std::regex(R"(uniform vec4 (vc|pc)\[\d+\];)"),
                                              m_pixel ? "uniform vec4 pc[224];" : "uniform vec4 vc[256];");
        std::string main;
        if (!(m_pixel ? PixelMain(main) : VertexMain(main)))
            return false;
        // The wrapper is appended after the body, so qmMain and the globals are already declared
        // where it uses them.
        glsl = text + main;
        return true;
    }

    // gl_Position and the point size are set before qmMain runs. The varyings' defaults are
    // written after it: white diffuse, black specular, fog 1 and texture coordinates (0, 0, 0, 1).
    // Any output copied afterwards replaces a default, and qmMain writes only the qmOut globals,
    // never the varyings.
    bool VertexMain(std::string& main)
    {
        std::ostringstream out;
        out << "void main() {\n    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n    " << GL::QM_POINT_SIZE_START
            << "    qmMain();\n"
               "    vDiffuse = vec4(1.0);\n    vSpecular = vec4(0.0);\n    vFogFactor = 1.0;\n";
        for (int t = 0; t < 8; ++t)
            out << "    vTexCoord[" << t << "] = vec4(0.0, 0.0, 0.0, 1.0);\n";
        for (const Io& io : m_outputs) {
            if (io.semantic.name == "POSITION") {
                if (io.semantic.index != 0)
                    return Fail("only the first position output is supported");
                // A float3 position, for example, becomes vec4(qmOut0, 1.0).
                out << "    gl_Position = " << Widen(io.variable, io.size) << ";\n";
                continue;
            }
            if (io.semantic.name == "PSIZE") {
                // A point size declared as a vector gives its x component.
                out << "    gl_PointSize = " << io.variable << (io.size > 1 ? ".x" : "") << ";\n";
                continue;
            }
            std::string varying;
            if (!Varying(io.semantic, varying, m_error))
                return false;
            if (varying == "vFogFactor")
                out << "    vFogFactor = " << io.variable << (io.size > 1 ? ".x" : "") << ";\n";
            else
                out << "    " << varying << " = " << Widen(io.variable, io.size) << ";\n";
        }
        // These lines run after every output has been copied, so anything here that reads
        // gl_Position sees its final value.
        out << "    vFogDepth = gl_Position.w;\n";
        out << "    " << GL::QM_POINT_SIZE_GLSL;
        out << "    " << GL::QM_CLIP_PLANES_GLSL;
        out << "    " << GL::QM_PIXEL_OFFSET_GLSL << "}\n";
        main = out.str();
        return true;
    }

    bool PixelMain(std::string& main)
    {
        std::ostringstream out;
        // The texture-coordinate prelude comes first because the inputs below read qmTexCoord
        // rather than vTexCoord. For example, "vTexCoord[2]" becomes "qmTexCoord[2]".
        out << "void main() {\n" << GL::ExactTexCoordsGlsl();
        for (const Io& io : m_inputs) {
            std::string varying;
            // A position reaching the pixel shader is the pixel's window position, as VPOS gives it.
            if (io.semantic.name == "POSITION" || io.semantic.name == "VPOS")
                varying = "gl_FragCoord";
            else if (!Varying(io.semantic, varying, m_error))
                return false;
            if (varying.rfind("vTexCoord", 0) == 0)
                varying.replace(0, 9, "qmTexCoord");
            // A float2 TEXCOORD1 input, for example, produces "qmIn0 = qmTexCoord[1].xy;".
            out << "    " << io.variable << " = " << Narrow(varying, io.size) << ";\n";
        }
        out << "    qmMain();\n";
        bool color = false;
        for (const Io& io : m_outputs) {
            // Only COLOR0 reaches fragColor, and it goes through qmFinishPixel, whose fog handling
            // depends on m_appliesFog. A DEPTH output of any index writes gl_FragDepth. Any other
            // output, COLOR1 included, fails the translation.
            if (io.semantic.name == "COLOR" && io.semantic.index == 0) {
                out << "    fragColor = qmFinishPixel(" << Widen(io.variable, io.size) << ");\n";
                color = true;
            } else if (io.semantic.name == "DEPTH") {
                out << "    gl_FragDepth = " << io.variable << (io.size > 1 ? ".x" : "") << ";\n";
            } else {
                return Fail("only the first colour and the depth can leave a pixel shader");
            }
        }
        // A shader without a colour output still finishes with black at zero alpha.
        if (!color)
            out << "    fragColor = qmFinishPixel(vec4(0.0));\n";
        out << "}\n";
        main = out.str();
        return true;
    }

    spirv_cross::CompilerGLSL m_compiler;
    bool m_pixel;
    bool m_appliesFog;
    std::string& m_error;
    std::vector<Io> m_inputs;
    std::vector<Io> m_outputs;
};

// SPIRV-Cross trusts its input: a damaged module makes it assert or read out of bounds. Shader code comes
// from files, so the module is validated first.
bool IsValidSpirv(const std::vector<uint32_t>& spirv, std::string& error)
{
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::string problem;
    // Only the first message the validator reports is kept as the reason.
    tools.SetMessageConsumer([&problem](spv_message_level_t, const char*, const spv_position_t&, const char* text) {
        if (problem.empty() && text != nullptr)
            problem = text;
    });
    if (tools.Validate(spirv))
        return true;
    error = "invalid SPIR-V: " + (problem.empty() ? std::string("the module is malformed") : problem);
    return false;
}

constexpr std::chrono::seconds kTranslatorTimeout{60};

// Fog is applied in the pixel finish only for shader models below 3. Exceptions thrown by
// SPIRV-Cross while it reads or compiles the module come back as an error string instead of
// leaving this function.
bool Generate(const std::vector<uint32_t>& spirv, bool pixel, int major, std::string& glsl, std::string& error)
{
    try {
        SpirvGenerator generator(spirv, pixel, major < 3, error);
        return generator.Generate(glsl);
    } catch (const std::exception& e) {
        error = std::string("invalid SPIR-V: ") + e.what();
        return false;
    }
}

// The helper's side: the module's words, the stage and the shader model in; "1" and the program or "0" and
// the reason out.
std::string GenerateInHelper(const std::string& bytes)
{
    // The fields must come in the order GlslFromSpirv adds them: words, stage, then major. The
    // word bytes must be a whole number of 32-bit words.
    D3DX::CWorkFields fields(bytes);
    std::string words, stage, major;
    if (!fields.Next(words) || !fields.Next(stage) || !fields.Next(major) || words.size() % sizeof(uint32_t) != 0)
        return "0invalid SPIR-V: the request is damaged";
    std::vector<uint32_t> spirv(words.size() / sizeof(uint32_t));
    // The bytes are copied into a uint32_t vector so that the words are read with proper
    // alignment.
    std::memcpy(spirv.data(), words.data(), words.size());
    std::string glsl, error;
    // "p" selects a pixel shader, and any other stage text is treated as a vertex shader.
    const bool written = Generate(spirv, stage == "p", std::stoi(major), glsl, error);
    // The reply is a one-character status followed by either the program or the reason.
    return (written ? "1" : "0") + (written ? glsl : error);
}

// The work is registered during static initialisation, and the stored flag itself is never read.
[[maybe_unused]] const bool kGeneratesInHelper =
    D3DX::RegisterHelperWork(D3DX::kHelperWorkGlslFromSpirv, &GenerateInHelper);

}  // namespace

// The module is validated in this process. Translation then runs in the helper under
// kTranslatorTimeout, so a timeout or a crashed helper is reported as a translator failure.
bool GlslFromSpirv(const std::vector<uint32_t>& spirv, bool pixel, int major, std::string& glsl, std::string& error)
{
    if (!IsValidSpirv(spirv, error))
        return false;
    // Even a valid module can trip SPIRV-Cross's own assertions (a constant at an offset its type cannot
    // start at, for one), so it writes the program in the helper process, which such a failure takes down
    // alone.
    D3DX::CWorkFields request;
    request.Add(std::string_view(reinterpret_cast<const char*>(spirv.data()), spirv.size() * sizeof(uint32_t)))
        .Add(pixel ? "p" : "v")
        .Add(std::to_string(major));
    std::string outcome;
    const bool ran = D3DX::RunInHelper(D3DX::kHelperWorkGlslFromSpirv, request.Bytes(), kTranslatorTimeout, outcome);
    // A helper that did not run or sent an empty reply has no status character to read, so a
    // generic reason is used.
    if (!ran || outcome.empty()) {
        error = "invalid SPIR-V: the translator failed on it";
        return false;
    }
    (outcome[0] == '1' ? glsl : error) = outcome.substr(1);
    return outcome[0] == '1';
}

}  // namespace Platform::Shaders
