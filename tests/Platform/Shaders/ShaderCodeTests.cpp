// Shader code as outside input: malformed byte code is refused with an error code, and assembler and
// compiler errors carry the line and column of the source.
#include "ShaderFixture.h"

#include "Platform/D3DX/CompileCache.h"
#include "Platform/D3DX/IsolatedWork.h"
#include "Platform/D3DX/SpirvComment.h"
#include "Support/DiagnosticsWatch.h"
#include "Support/EarlierRun.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace Platform::GL::Testing {
namespace {

class ShaderCode : public ShaderTest {};

// Whether a pixel shader's code translates.
bool Translates(const std::vector<DWORD>& program)
{
    std::string glsl, error;
    return Shaders::TranslateShader(program.data(), true, 0, glsl, error);
}

struct MalformedCase {
    const char* what;
    std::vector<DWORD> code;
    bool pixel;
};

class MalformedCode : public ShaderCode, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedCode, IsRefusedWithoutACrash)
{
    const MalformedCase& c = GetParam();
    std::string glsl, error;
    EXPECT_FALSE(Shaders::TranslateShader(c.code.data(), c.pixel, 0, glsl, error)) << c.what;
    EXPECT_FALSE(error.empty());
    if (c.pixel) {
        Ref<IDirect3DPixelShader9> shader;
        EXPECT_EQ(device->CreatePixelShader(c.code.data(), shader.out()), D3DERR_INVALIDCALL) << c.what;
    } else {
        Ref<IDirect3DVertexShader9> shader;
        EXPECT_EQ(device->CreateVertexShader(c.code.data(), shader.out()), D3DERR_INVALIDCALL) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedCode,
    ::testing::Values(
        MalformedCase{"no version", {0x00000001, 0x800F0000, 0x80E40000, 0x0000FFFF}, false},
        MalformedCase{"unknown version", {0xFFFE0405, 0x0000FFFF}, false},
        MalformedCase{"pixel code as a vertex shader", {0xFFFF0101, 0x0000FFFF}, false},
        MalformedCase{"unknown instruction", {0xFFFE0101, 0x00001234, 0x0000FFFF}, false},
        // mov with its source cut off by the end token.
        MalformedCase{"truncated instruction", {0xFFFE0101, 0x00000001, 0x800F0000, 0x0000FFFF}, false},
        // A comment claiming more tokens than there are.
        MalformedCase{"comment past the end", {0xFFFF0101, 0x7FFFFFFE, 0x0000FFFF}, true},
        // mov r40, c0: no such temporary register.
        MalformedCase{"register out of range", {0xFFFE0101, 0x00000001, 0x800F0028, 0xA0E40000, 0x0000FFFF}, false},
        // mov r0, c300.
        MalformedCase{"constant out of range", {0xFFFE0101, 0x00000001, 0x800F0000, 0xA0E4012C, 0x0000FFFF}, false},
        // A parameter token without its high bit.
        MalformedCase{"bad parameter token", {0xFFFE0101, 0x00000001, 0x000F0000, 0xA0E40000, 0x0000FFFF}, false},
        // ps_2_0 instruction whose length field runs past the end.
        MalformedCase{"length past the end", {0xFFFF0200, 0x0F000001, 0x800F0800, 0x0000FFFF}, true},
        // texm3x3vspec without its pad rows.
        MalformedCase{"texm3x3 without pads", {0xFFFF0101, 0x0000004D, 0xB00F0003, 0xB0E40000, 0x0000FFFF}, true},
        // A SPIR-V comment whose payload is not a module.
        MalformedCase{"damaged compiled program",
                      {0xFFFE0300, 0x0004FFFE, D3DX::kSpirvCommentTag, 0x80000008, 0x80123456, 0x80654321, 0x0000FFFF},
                      false}));

// Every token of valid programs replaced in turn by values that break it in different ways: the reader
// and translator answer each with a translation or an error, never by reading out of bounds.
TEST_F(ShaderCode, DamagedTokensNeverCrashTheTranslator)
{
    const std::vector<std::vector<DWORD>> programs = {
        Assemble("vs.1.1\ndcl_position v0\ndcl_texcoord v7\nm4x4 oPos, v0, c4\nmov a0.x, v7.x\nexpp r0.y, v7.z\n"
                 "mad oD0, r0.y, c1, v7\nmov oFog, r0.y\nmov oT0, v7\n"),
        Assemble("ps.1.4\ntexcrd r0.rgb, t0\ntexld r1, t0\nphase\ntexld r2, r0\ncnd r0, r1, r2, c0\n"),
        Assemble("ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmov r0, t3\n"),
        Assemble("ps_2_0\ndcl t0\ndcl_cube s0\ntexld r0, t0, s0\nmov oC0, r0\n")};
    const DWORD replacements[] = {0x00000000, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFE, 0x0F000001, 0x800F07FF, 0xB0E42000};
    int translated = 0, refused = 0;
    for (const auto& program : programs) {
        ASSERT_FALSE(program.empty());
        for (size_t i = 0; i + 1 < program.size(); ++i)
            for (DWORD value : replacements) {
                std::vector<DWORD> damaged = program;
                damaged[i] = value;
                std::string glsl, error;
                bool pixel = (program[0] >> 16) == 0xFFFF;
                const bool done = Shaders::TranslateShader(damaged.data(), pixel, 0, glsl, error);
                (done ? translated : refused)++;
                // What the translator writes passes the check that the cache on disk applies to it.
                if (done)
                    EXPECT_TRUE(Shaders::IsTranslatedGlsl(glsl)) << glsl;
            }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(translated, 0);
}

// Every word of a compiled program's SPIR-V replaced in turn: the damaged modules are refused before
// SPIRV-Cross reads them, and what still trips SPIRV-Cross (an odd constant offset) fails that translation alone.
TEST_F(ShaderCode, DamagedCompiledProgramsNeverCrashTheTranslator)
{
    const std::vector<DWORD> program = Compile(
        "float4 Tint;\nsampler2D Base;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return tex2D(Base, uv) * "
        "Tint;\n}\n",
        "main", "ps_3_0");
    ASSERT_GT(program.size(), 3u);
    // The comment block's tokens after its tag.
    const DWORD commentTokens = program[1] >> 16;
    const std::vector<DWORD> payload(program.begin() + 3, program.begin() + 2 + commentTokens);
    std::vector<uint32_t> spirv;
    ASSERT_TRUE(D3DX::DecodeSpirvPayload(payload, spirv));
    const uint32_t replacements[] = {0xFFFFFFFF, 5};
    int refused = 0;
    for (size_t i = 0; i < spirv.size(); ++i)
        for (uint32_t value : replacements) {
            std::vector<uint32_t> damaged = spirv;
            damaged[i] = value;
            const std::vector<DWORD> code = D3DX::EncodeSpirvShader(program[0], damaged);
            std::string glsl, error;
            if (!Shaders::TranslateShader(code.data(), true, 0, glsl, error))
                ++refused;
            else
                EXPECT_TRUE(Shaders::IsTranslatedGlsl(glsl)) << glsl;
        }
    EXPECT_GT(refused, 0);
}

// A run before this one (a child process here) translated the compiled HLSL: this run takes the program from
// the cache on disk, without the helper that runs SPIRV-Cross.
TEST_F(ShaderCode, ALaterRunTakesTheTranslationFromTheCacheOnDisk)
{
    const std::vector<DWORD> program = Compile(
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return float4(uv, 0.625, 1);\n}\n", "main", "ps_3_0");
    TestSupport::TempFolder folder("glsl-cache");
    D3DX::EnableCompileCache(folder.Path());
    D3DX::StopWorkHelper();
    EXPECT_TRUE(TestSupport::RunAsAnEarlierRun([&] { return Translates(program); }));
    EXPECT_FALSE(std::filesystem::is_empty(folder.Path()));

    std::string glsl, error;
    EXPECT_TRUE(Shaders::TranslateShader(program.data(), true, 0, glsl, error)) << error;
    EXPECT_THAT(glsl, ::testing::HasSubstr("0.625"));
    EXPECT_EQ(D3DX::WorkHelperProcess(), 0) << "no helper was needed";
    D3DX::EnableCompileCache("");
}

// A run before this one left the translation on disk, and its file was damaged since: one bit flipped, or
// the file made whole again around a text the translator never writes. This run reports the file once,
// translates the shader again and stores the translation whole, and the driver never sees the damage.
TEST_F(ShaderCode, ADamagedTranslationInTheCacheIsTranslatedAgain)
{
    const auto rewrite = [](const std::filesystem::path& file, std::string_view glsl) {
        std::string kind, input, stored;
        ASSERT_TRUE(D3DX::ReadCompiledEntry(file.string(), kind, input, stored));
        D3DX::StoreCompiled(kind, input, glsl);
    };
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"a bit flipped",
         [](const std::filesystem::path& file) {
             std::string bytes = TestSupport::ReadFile(file);
             bytes[bytes.size() - 40] ^= 0x01;
             TestSupport::WriteFile(file, bytes);
         }},
        {"whole, empty", [&](const std::filesystem::path& file) { rewrite(file, ""); }},
        {"whole, cut short",
         [&](const std::filesystem::path& file) { rewrite(file, "#version 330 core\nvoid main() {\n"); }},
        {"whole, with a zero byte",
         [&](const std::filesystem::path& file) {
             rewrite(file, std::string_view("#version 330 core\nvoid main() {\n\0}\n", 34));
         }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A shader of its own for each case, which this run has not translated yet.
        const std::vector<DWORD> program =
            Compile("float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return float4(uv, " + std::to_string(++number) +
                        ".5, 1);\n}\n",
                    "main", "ps_3_0");
        TestSupport::TempFolder folder("glsl-cache");
        D3DX::EnableCompileCache(folder.Path());
        D3DX::StopWorkHelper();
        ASSERT_TRUE(TestSupport::RunAsAnEarlierRun([&] { return Translates(program); }));
        const std::filesystem::path file = std::filesystem::directory_iterator(folder.Path())->path();
        const std::string genuine = TestSupport::ReadFile(file);
        c.damage(file);

        const TestSupport::DiagnosticsWatch diagnostics;
        std::string glsl, error;
        EXPECT_TRUE(Shaders::TranslateShader(program.data(), true, 0, glsl, error)) << error;
        EXPECT_TRUE(Shaders::IsTranslatedGlsl(glsl));
        EXPECT_THAT(glsl, ::testing::HasSubstr(std::to_string(number) + ".5"));
        EXPECT_EQ(diagnostics.Lines().size(), 1u);
        EXPECT_EQ(TestSupport::ReadFile(file), genuine) << "translated again and stored whole";
        D3DX::EnableCompileCache("");
    }
}

TEST_F(ShaderCode, AssemblerErrorsNameTheLineAndColumn)
{
    const std::string source = "vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\n    bogus r0, r1\n";
    Ref<ID3DXBuffer> code, errors;
    EXPECT_EQ(D3DXAssembleShader(source.c_str(), UINT(source.size()), nullptr, nullptr, 0, code.out(), errors.out()),
              E_FAIL);
    EXPECT_FALSE(code);
    ASSERT_TRUE(errors);
    std::string text(static_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_THAT(text, ::testing::HasSubstr("memory(4,5): error"));
}

// Texts that once hung the assembler or threw out of it: each is answered with an error.
TEST_F(ShaderCode, AssemblerRefusesDamagedTextsWithAnError)
{
    const char* const texts[] = {
        "vs.1.1\nmov r0, \"unterminated",  // a quote left open on a last line without a line end
        "\"",
        "// only a comment, without a line end",
        "; a comment\n// another",
    };
    for (const char* source : texts) {
        Ref<ID3DXBuffer> code, errors;
        EXPECT_EQ(D3DXAssembleShader(source, UINT(std::strlen(source)), nullptr, nullptr, 0, code.out(), errors.out()),
                  E_FAIL)
            << source;
        EXPECT_FALSE(code);
        EXPECT_TRUE(errors) << source;
    }
}

// Errors of vs_1_1 texts that use relative addressing point at their lines; what vs_1_1 lacks is refused.
TEST_F(ShaderCode, Vertex11WithRelativeAddressingReportsItsErrors)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, c[a0.x + 3]\n  bogus r0, r1\n", "memory(5,3): error"},
        {"vs_1_1\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 3]\n", "not available in vs_1_1"},
        {"vs_1_1\ndcl_position v0\nmov a0, v0\nmov oPos, c[a0.y + 3]\n", "a0.x only"},
    };
    for (const auto& c : cases) {
        Ref<ID3DXBuffer> code, errors;
        EXPECT_EQ(D3DXAssembleShader(c.text, UINT(std::strlen(c.text)), nullptr, nullptr, 0, code.out(), errors.out()),
                  E_FAIL)
            << c.text;
        EXPECT_FALSE(code);
        ASSERT_TRUE(errors) << c.text;
        EXPECT_THAT(static_cast<const char*>(errors->GetBufferPointer()), ::testing::HasSubstr(c.error)) << c.text;
    }
}

// vs_1_1 reads one constant and one input register per instruction, each as often as it likes, as
// Direct3D's assembler holds it to; vs_2_0 reads several constants.
TEST_F(ShaderCode, Vertex11RefusesAnInstructionReadingTwoConstantOrInputRegisters)
{
    const struct {
        const char* text;
        const char* error;  // null: assembles
    } cases[] = {
        {"vs_1_1\ndcl_position v0\nadd r0, c0, c1\nmov oPos, r0\n",
         "memory(3,1): error X5000: vs_1_1 reads one constant register per instruction, this one reads c0 and c1"},
        {"vs_1_1\ndcl_position v0\ndcl_normal v1\n  mad r0, v0, c2, c3\nmov oPos, r0\n", "memory(4,3): error"},
        {"vs_1_1\ndef c4, 1, 0, 0, 0\ndcl_position v0\nadd r0, c4, c1\nmov oPos, r0\n", "memory(4,1): error"},
        {"vs.1.0\n; inputs\ndcl_position v0\ndcl_normal v1\n\nadd r0, v0, v1 // two inputs\nmov oPos, r0\n",
         "memory(6,1): error X5000: vs_1_1 reads one input register per instruction, this one reads v0 and v1"},
        {"vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nadd r0, c[a0.x + 3], c3\nmov oPos, r0\n", "c[a0.x + 3] and c3"},
        {"vs_1_1\ndcl_position v0\nmad r0, v0, c2, v0\nadd r1, c1, -c1\nm4x4 oPos, r0, c4\n", nullptr},
        {"vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nadd r0, c[a0.x + 3], c[a0.x + 3]\nmov oPos, r0\n", nullptr},
        {"vs_2_0\ndcl_position v0\nmad r0, v0, c2, c3\nmov oPos, r0\n", nullptr},
    };
    for (const auto& c : cases) {
        Ref<ID3DXBuffer> code, errors;
        const HRESULT result =
            D3DXAssembleShader(c.text, UINT(std::strlen(c.text)), nullptr, nullptr, 0, code.out(), errors.out());
        if (c.error == nullptr) {
            EXPECT_EQ(result, S_OK) << c.text << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
            continue;
        }
        EXPECT_EQ(result, E_FAIL) << c.text;
        EXPECT_FALSE(code);
        ASSERT_TRUE(errors) << c.text;
        EXPECT_THAT(static_cast<const char*>(errors->GetBufferPointer()), ::testing::HasSubstr(c.error)) << c.text;
    }
}

TEST_F(ShaderCode, AssemblesFilesAndVertexShader10)
{
    const TestSupport::TempFolder folder("quillmere-shaders");
    std::string good = folder.Write("Old.vsh", "vs.1.0\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    std::string bad = folder.Write("Bad.vsh", "vs.1.1\n  nonsense r0\n");
    Ref<ID3DXBuffer> code, errors;
    ASSERT_EQ(D3DXAssembleShaderFromFileA(good.c_str(), nullptr, nullptr, 0, code.out(), errors.out()), S_OK);
    // Version 1.0 runs as 1.1, and the device takes it.
    EXPECT_EQ(D3DXGetShaderVersion(static_cast<const DWORD*>(code->GetBufferPointer())), D3DVS_VERSION(1, 1));
    Ref<IDirect3DVertexShader9> shader;
    EXPECT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.out()), D3D_OK);
    EXPECT_EQ(D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0, code.out(), errors.out()), E_FAIL);
    ASSERT_TRUE(errors);
    EXPECT_THAT(static_cast<const char*>(errors->GetBufferPointer()), ::testing::HasSubstr("Bad.vsh(2,3): error"));
    EXPECT_EQ(
        D3DXAssembleShaderFromFileA(folder.File("Missing.vsh").c_str(), nullptr, nullptr, 0, code.out(), errors.out()),
        D3DXERR_INVALIDDATA);
    EXPECT_EQ(
        D3DXAssembleShaderFromResourceA(nullptr, "NoSuchShader.psh", nullptr, nullptr, 0, code.out(), errors.out()),
        D3DXERR_INVALIDDATA);
}

TEST_F(ShaderCode, CompilerErrorsNameTheLineAndColumn)
{
    const std::string source = "float4 Tint;\nfloat4 main(float4 c : COLOR0) : COLOR\n{\n    return c * foo;\n}\n";
    Ref<ID3DXBuffer> code, errors;
    EXPECT_EQ(D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "main", "ps_2_0", 0, code.out(),
                                errors.out(), nullptr),
              E_FAIL);
    EXPECT_FALSE(code);
    ASSERT_TRUE(errors);
    std::string text(static_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_THAT(text, ::testing::HasSubstr("memory(4,16): error"));
    EXPECT_THAT(text, ::testing::HasSubstr("foo"));
}

TEST_F(ShaderCode, CompilerRefusesUnknownProfilesAndEntryPoints)
{
    const std::string source = "float4 main() : COLOR { return 1; }\n";
    Ref<ID3DXBuffer> code, errors;
    EXPECT_EQ(D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "main", "xs_9_9", 0, code.out(),
                                errors.out(), nullptr),
              E_FAIL);
    EXPECT_EQ(D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "other", "ps_2_0", 0, code.out(),
                                errors.out(), nullptr),
              E_FAIL);
    EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "main", "ps_2_0", 0, code.out(), errors.out(), nullptr),
              D3DERR_INVALIDCALL);
}

// Damaged sources: every source cut short at many points and with bytes flipped from a fixed seed. Each
// call ends with code or with an error text, never a crash or a read out of bounds.
class DamagedSources : public ShaderCode {
protected:
    static std::vector<std::string> Damage(const std::string& source)
    {
        std::vector<std::string> damaged;
        for (size_t length = 1; length < source.size(); length += 1 + length / 8)
            damaged.push_back(source.substr(0, length));
        std::mt19937 random(1234);
        for (int i = 0; i < 60; ++i) {
            std::string flipped = source;
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                flipped[random() % flipped.size()] = char(random() % 256);
            damaged.push_back(flipped);
        }
        return damaged;
    }

    static void ExpectCodeOrErrors(HRESULT hr, const Ref<ID3DXBuffer>& code, const Ref<ID3DXBuffer>& errors,
                                   const std::string& text)
    {
        if (hr == S_OK) {
            EXPECT_TRUE(code) << text;
            return;
        }
        EXPECT_EQ(hr, E_FAIL) << text;
        EXPECT_FALSE(code) << text;
        ASSERT_TRUE(errors) << text;
        EXPECT_GT(std::strlen(static_cast<const char*>(errors->GetBufferPointer())), 0u) << text;
    }
};

TEST_F(DamagedSources, AssemblerAnswersWithCodeOrAnError)
{
    const char* sources[] = {
        "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov a0.x, v1.x\nm4x4 oPos, v0, c[a0.x + 4]\nmov oD0, c3\n",
        "vs.1.0\ndcl_position v0\nm4x4 oPos, v0, c0\nexpp r0.y, v0.z\nmov oFog, r0.y\n",
        "ps.1.0\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmov r0, t3\n",
        "ps.1.4\ntexcrd r0.rgb, t0\ntexld r1, t0\nphase\ntexld r2, r0\ncnd r0, r1, r2, c0\n",
        "ps_3_0\ndcl_color v0\ndcl_texcoord0 v1\ndcl_2d s0\ntexld r0, v1, s0\nmul oC0, r0, v0\n",
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 3, 0, 1, 0\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\n"
        "mov o0, v0\n",
    };
    for (const char* source : sources)
        for (const std::string& text : Damage(source)) {
            Ref<ID3DXBuffer> code, errors;
            HRESULT hr =
                D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, code.out(), errors.out());
            ExpectCodeOrErrors(hr, code, errors, text);
        }
}

TEST_F(DamagedSources, CompilerAnswersWithCodeOrAnError)
{
    const struct {
        const char* text;
        const char* profile;
    } sources[] = {
        {"float4x4 World;\nfloat4 Tint : register(c8);\nstruct Out { float4 p : POSITION; float4 c : COLOR0; };\n"
         "Out main(float4 p : POSITION) { Out o; o.p = mul(p, World); o.c = Tint * p.x; return o; }\n",
         "vs_2_0"},
        {"sampler2D Base;\nfloat Mix;\nfloat4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR\n"
         "{ return lerp(tex2D(Base, uv), c, Mix); }\n",
         "ps_2_0"},
    };
    for (const auto& source : sources)
        for (const std::string& text : Damage(source.text)) {
            Ref<ID3DXBuffer> code, errors;
            HRESULT hr = D3DXCompileShader(text.data(), UINT(text.size()), nullptr, nullptr, "main", source.profile, 0,
                                           code.out(), errors.out(), nullptr);
            ExpectCodeOrErrors(hr, code, errors, text);
        }
}

}  // namespace
}  // namespace Platform::GL::Testing
