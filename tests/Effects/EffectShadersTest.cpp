/*
 * Tests how EffectXmlLoader turns the passes of an effect into shaders, shader constants and
 * vertex declarations on a device that records its calls. The fixture compiles each text with a
 * fresh loader into one Effect and keeps the loader's messages. The loader stays alive after Load,
 * so the constant declarations it builds for HLSL can be checked, and both the effect and the
 * loader are released before the device. LastDeclaration reads the elements back from the bytes
 * the device recorded. The cases cover register numbering, errors that drop a single element or a
 * whole technique, Match and Link between passes, and the layout of error listings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectXmlLoader.h"
#include "EffectsDeviceFixture.h"

namespace {

// Code stands in CDATA sections, which keep their line ends.
const char* const kVertexCode = "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code>";
// Assembly that reads constant c0 and needs no vertex declaration.
const char* const kPixelCode = "<Code><![CDATA[ps_2_0\nmov oC0, c0\n]]></Code>";
// One Float3 position in stream 0; a vertex shader needs a declaration or its technique is
// dropped.
const char* const kDeclaration = "<Declaration><Stream><Register Number='0' Type='Float3' Semantics='Position'/>"
                                 "</Stream></Declaration>";

std::string InShaderPass(const std::string& body)
{
    // One technique T with one pass, so FirstPass finds whatever the body declares.
    return "<Effect><Name>E</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}

class EffectShaders : public EffectsTest::DeviceFixture {
protected:
    // The effect and the loader's named shaders hold device objects: they go before the device.
    void TearDown() override
    {
        m_effect = Effect();
        m_loader.reset();
        DeviceFixture::TearDown();
    }

    bool Compile(const std::string& text)
    {
        // Each call makes a fresh loader, so names and constants from an earlier compile do not
        // carry over, but the text still goes into the same m_effect.
        m_loader = std::make_unique<EffectXmlLoader>();
        const bool found = m_loader->Load(text.data(), text.size(), m_effect);
        m_messages = m_loader->GetMessages();
        return found;
    }
    // Needs at least one technique with at least one pass.
    const Pass& FirstPass() { return m_effect.GetTechnique(0).GetPass(0); }

    Effect m_effect;
    std::vector<std::string> m_messages;
    std::unique_ptr<EffectXmlLoader> m_loader;

    // (register, kind, count) of each constant of a list.
    static std::vector<std::vector<DWORD>> Constants(const std::vector<Pass::ShaderConstant>& list)
    {
        std::vector<std::vector<DWORD>> constants;
        for (const Pass::ShaderConstant& constant : list)
            constants.push_back({constant.firstRegister, DWORD(constant.kind), constant.arraySize});
        return constants;
    }
    // The elements of the last vertex declaration created on the device.
    std::vector<D3DVERTEXELEMENT9> LastDeclaration() const
    {
        // With no declaration ever created there is no call, and the list comes back empty.
        const Platform::SRecordedCall* call = m_device->LastCall("CreateVertexDeclaration");
        std::vector<D3DVERTEXELEMENT9> elements;
        if (!call)
            return elements;
        const std::string& bytes = call->Bytes(0);
        // The recorded bytes hold whole elements; D3DVERTEXELEMENT9 is 8 bytes, so 40 bytes give
        // five elements.
        elements.resize(bytes.size() / sizeof(D3DVERTEXELEMENT9));
        std::memcpy(elements.data(), bytes.data(), elements.size() * sizeof(D3DVERTEXELEMENT9));
        return elements;
    }
};

std::vector<DWORD> Fields(const D3DVERTEXELEMENT9& e)
{
    // Every field is widened to DWORD so that whole elements compare as plain vectors.
    return {e.Stream, e.Offset, e.Type, e.Method, e.Usage, e.UsageIndex};
}

}  // namespace

TEST_F(EffectShaders, ConstantsTakeRunningRegisters)
{
    // Type is read without regard to case, so matrix counts as Matrix.
    Compile(InShaderPass("<VertexShaderConstant Type='Matrix' Value='Variable:A'/>"
                         "<VertexShaderConstant Type='matrix' Value='Variable:B'/>"
                         "<VertexShaderConstant Type='Float4' Value='Variable:C'/>"
                         "<VertexShaderConstant Type='Float4' Value='Variable:D' Register='30'/>"
                         "<VertexShaderConstant Type='Float4' Value='(1, 2, 3, 4)'/>"
                         "<VertexShaderConstant Type='MatrixArray4x3' Value='Variable:Bones' ArraySize='20'/>"
                         "<VertexShaderConstant Type='Float4' Value='Variable:Lights' ArraySize='3'/>"
                         "<VertexShaderConstant Type='Float4' Value='(5,6,7,8)'/>"
                         "<VertexShaderConstant Type='Float4' Value='( 5 , 6 ,7, 8'/>"
                         "<PixelShaderConstant Type='Float4' Value='Variable:C'/>"));
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    // Registers run on from one constant to the next: a Matrix takes 4, so A at 0 puts B at 4 and
    // C at 8, and D's Register 30 moves the count, so the literal after it takes 31.
    // MatrixArray4x3 with 20 elements takes 3 registers each, 60 from 32, and Lights with
    // ArraySize 3 takes 3 from 92. Literal vectors keep a count of 0, and the one without a
    // closing bracket is still read. Pixel constants count from 0 on their own.
    EXPECT_EQ(Constants(FirstPass().GetVertexShaderConstants()),
              (std::vector<std::vector<DWORD>>{{0, Pass::Matrix, 1},
                                               {4, Pass::Matrix, 1},
                                               {8, Pass::Float4, 1},
                                               {30, Pass::Float4, 1},
                                               {31, Pass::Float4, 0},
                                               {32, Pass::MatrixArray4x3, 60},
                                               {92, Pass::Float4, 3},
                                               {95, Pass::Float4, 0},
                                               {96, Pass::Float4, 0}}));
    EXPECT_EQ(Constants(FirstPass().GetPixelShaderConstants()),
              (std::vector<std::vector<DWORD>>{{0, Pass::Float4, 1}}));

    Technique& technique = m_effect.GetTechnique(0);
    EffectVariablePtr bones = technique.GetVariable("Bones");
    // Bones becomes a vector array that holds all 60 of its registers.
    EXPECT_EQ(bones->GetType(), TVVectorArray);
    EXPECT_EQ(bones->GetArrayCapacity(), 60u);
    const EffectVariable& literal = *FirstPass().GetVertexShaderConstants()[7].variable;
    EXPECT_EQ(*literal.GetVector(), D3DXVECTOR4(5, 6, 7, 8));
    EXPECT_EQ(*FirstPass().GetVertexShaderConstants()[8].variable->GetVector(), D3DXVECTOR4(5, 6, 7, 8));
    // Literal constants have no name and are left out of the generated declarations.
    EXPECT_EQ(literal.GetName(), "");
    EXPECT_EQ(*FirstPass().GetVertexShaderConstants()[4].variable->GetVector(), D3DXVECTOR4(1, 2, 3, 4));
    // Declarations come in register order, ahead of the source passed in; Bones keeps its element
    // count of 20.
    EXPECT_EQ(m_loader->BuildVertexConstantDeclarations("SOURCE"), "float4x4 A : register(c0);\n"
                                                                   "float4x4 B : register(c4);\n"
                                                                   "float4 C : register(c8);\n"
                                                                   "float4 D : register(c30);\n"
                                                                   "float4x3 Bones[20] : register(c32);\n"
                                                                   "float4 Lights : register(c92);\n"
                                                                   "SOURCE");
}

TEST_F(EffectShaders, ConstantErrors)
{
    Compile(InShaderPass("<VertexShaderConstant Type='Float3' Value='Variable:A'/>"
                         "<PixelShaderConstant Type='Float4' Value='(1, 2, 3)'/>"
                         "<VertexShaderConstant Type='Float4' Value='Variable:B' Register='r5'/>"
                         "<VertexShaderConstant Type='Float4' Value='Variable:C' Register='40' ParamY='Wind.Y'"
                         " Params='All'/>"));
    // Each faulty constant is reported and left out: Float3 is not a type, a vector needs four
    // values and r5 is not an integer, so only C, at 40, remains.
    EXPECT_EQ(m_messages,
              (std::vector<std::string>{
                  "Error in VertexShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
                  "\"MatrixArray4x3\" or \"Float4Array\"\n",
                  "Error in PixelShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n",
                  "Error in VertexShaderConstant->Register: Find r5; Expected Integer\n"}));
    EXPECT_EQ(Constants(FirstPass().GetVertexShaderConstants()),
              (std::vector<std::vector<DWORD>>{{40, Pass::Float4, 1}}));
    // Params fills all four names and ParamY sets the second, even though ParamY comes first in
    // the element.
    EXPECT_EQ(m_effect.GetTechnique(0).GetVariables().at("C").parameterNames,
              (std::array<std::string, 4>{"All", "Wind.Y", "All", "All"}));
}

TEST_F(EffectShaders, HlslShadersCompileBehindTheDeclarationsOfThePass)
{
    // The HLSL declares neither Diffuse nor MaterialDiffuse, so it compiles only because the
    // loader puts the pass's sampler and constant declarations before the code.
    ASSERT_TRUE(
        Compile(InShaderPass("<Stage><Texture Value='Variable:Diffuse'/></Stage>"
                             "<VertexShaderConstant Type='Matrix' Value='Variable:WorldViewProjectionMatrix'/>"
                             "<VertexShaderConstant Type='Matrix' Value='Variable:WorldMatrix'/>"
                             "<VertexShaderConstant Type='Float4' Value='Variable:EyePosition'/>"
                             "<VertexShaderConstant Type='Float4' Value='Variable:FogDensity'/>"
                             "<PixelShaderConstant Type='Float4' Value='Variable:MaterialDiffuse'/>"
                             "<PixelShader><Code Type='HLSL'><![CDATA[float4 main(float2 uv : TEXCOORD0) : COLOR\n"
                             "{ return tex2D(Diffuse, uv) * MaterialDiffuse; }]]></Code></PixelShader>")));
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(FirstPass().GetPixelShaders().size(), 1u);
    // The two Matrix constants take 4 registers each, so the Float4 constants land in c8 and c9.
    EXPECT_EQ(m_loader->BuildVertexConstantDeclarations(""), "float4x4 WorldViewProjectionMatrix : register(c0);\n"
                                                             "float4x4 WorldMatrix : register(c4);\n"
                                                             "float4 EyePosition : register(c8);\n"
                                                             "float4 FogDensity : register(c9);\n");
    // The Stage texture becomes sampler s0, and blank lines separate the samplers, the pixel
    // constants and the source.
    EXPECT_EQ(m_loader->BuildPixelConstantDeclarations("main"), "sampler Diffuse : register(s0);\n"
                                                                "\n"
                                                                "float4 MaterialDiffuse : register(c0);\n"
                                                                "\n"
                                                                "main");
}

TEST_F(EffectShaders, OnlyHlslInAnyCaseSelectsTheCompiler)
{
    const std::string hlsl = "<![CDATA[float4 main() : COLOR { return float4(1, 0, 0, 1); }]]>";
    // Type is compared with hlsl without regard to case.
    for (const char* type : {"hlsl", "Hlsl"}) {
        Compile(InShaderPass("<PixelShader><Code Type='" + std::string(type) + "'>" + hlsl + "</Code></PixelShader>"));
        EXPECT_EQ(m_messages, std::vector<std::string>{}) << type;
    }
    // Any other Type, or none, treats the code as assembly, which fails on HLSL text with a single
    // message.
    for (const char* type : {" Type='hlsl2'", ""}) {
        Compile(InShaderPass("<PixelShader><Code" + std::string(type) + ">" + hlsl + "</Code></PixelShader>"));
        ASSERT_EQ(m_messages.size(), 1u) << type;
        EXPECT_EQ(m_messages[0].rfind("Error in pixel shader: \n", 0), 0u) << m_messages[0];
    }
}

TEST_F(EffectShaders, MatchesChooseByVariableAndLinksReuseEarlierShaders)
{
    // Later is linked before the pass defines it, so a link finds only shaders named earlier in
    // the text.
    Compile("<Effect><Name>E</Name><Technique><Pass>" + std::string(kDeclaration) + "<PixelShader Name='Red'>" +
            kPixelCode +
            "<Match Value='Variable:Quality' Equal='1' Default='2'/>"
            "</PixelShader>"
            "<VertexShader Name='Plain'>" +
            kDeclaration + kVertexCode +
            "</VertexShader>"
            "</Pass><Pass>"
            "<PixelShader Link='Red'><Match Value='Variable:Quality' Equal='2' Default='2'/></PixelShader>"
            "<PixelShader Link='Later'/>"
            "<VertexShader Link='Plain'/>"
            "<PixelShader Name='Later'>" +
            kPixelCode +
            "</PixelShader>"
            "</Pass></Technique></Effect>");
    EXPECT_EQ(m_messages, std::vector<std::string>{"Can't find link to pixel shader Later\n"});
    Technique& technique = m_effect.GetTechnique(0);
    const Pass& first = technique.GetPass(0);
    ASSERT_EQ(first.GetPixelShaders().size(), 1u);
    EXPECT_EQ(first.GetPixelShaders()[0].variable, nullptr) << "a Match after the Code applies to a Link only";
    EXPECT_EQ(first.GetPixelShaders()[0].value, 0u);

    const Pass& second = technique.GetPass(1);
    ASSERT_EQ(second.GetPixelShaders().size(), 2u);
    // The link shares the very shader object made in the first pass.
    EXPECT_EQ(second.GetPixelShaders()[0].shader.Get(), first.GetPixelShaders()[0].shader.Get());
    EXPECT_EQ(second.GetPixelShaders()[0].variable, technique.GetVariable("Quality"));
    // The Match inside the Link sets the variable and the value 2.
    EXPECT_EQ(second.GetPixelShaders()[0].value, 2u);
    EXPECT_EQ(technique.GetVariable("Quality")->GetDWORD(), 2u) << "the default";
    ASSERT_EQ(second.GetVertexShaders().size(), 1u);
    EXPECT_EQ(second.GetVertexShaders()[0].shader.Get(), first.GetVertexShaders()[0].shader.Get());
    // The linked vertex shader brings its declaration, and with it the position semantic.
    EXPECT_TRUE(second.HasSemantic(Pass::Position));
}

TEST_F(EffectShaders, MatchErrors)
{
    // Value needs the Variable: prefix and Equal needs an integer; both faults are reported.
    Compile(InShaderPass("<PixelShader><Match Value='Quality' Equal='x'/></PixelShader>"));
    EXPECT_EQ(m_messages, (std::vector<std::string>{"Expected variable in 'Value' attribute\n",
                                                    "Expected integer in 'Equal' attribute\n"}));
}

TEST_F(EffectShaders, ADeviceFailureDropsOnlyItsTechnique)
{
    const std::string pass = "<Pass><PixelShader>" + std::string(kPixelCode) + "</PixelShader></Pass>";
    // Only the first pixel shader creation fails, so technique A is dropped and B is built.
    m_device->FailOnce("CreatePixelShader", D3DERR_OUTOFVIDEOMEMORY);
    Compile("<Effect><Name>E</Name><Technique><Name>A</Name>" + pass + "</Technique><Technique><Name>B</Name>" + pass +
            "</Technique></Effect>");
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    EXPECT_EQ(m_effect.GetTechnique(0).GetName(), "B");
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"Effect E: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"});
}

TEST_F(EffectShaders, AVertexShaderWithoutAnyDeclarationDropsItsTechnique)
{
    Compile(InShaderPass("<VertexShader>" + std::string(kVertexCode) + "</VertexShader>"));
    // With no declaration at all, CreateVertexDeclaration fails and the only technique is dropped.
    EXPECT_EQ(m_effect.GetTechniqueCount(), 0);
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"Effect E: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"});
}

TEST_F(EffectShaders, LinkedShadersOutliveTheTechniqueThatMadeThem)
{
    // The first technique is dropped because its second pass has a vertex shader without a
    // declaration, yet the shader named Kept survives and the remaining technique links to it.
    Compile("<Effect><Name>E</Name>"
            "<Technique><Pass><PixelShader Name='Kept'>" +
            std::string(kPixelCode) +
            "</PixelShader></Pass>"
            "<Pass><VertexShader>" +
            kVertexCode +
            "</VertexShader></Pass></Technique>"
            "<Technique><Pass><PixelShader Link='Kept'/></Pass></Technique></Effect>");
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    IDirect3DPixelShader9* shader = FirstPass().GetPixelShaders()[0].shader.Get();
    ASSERT_NE(shader, nullptr);
    // Clears earlier calls so that only those made by Apply are counted.
    m_device->ClearCalls();
    FirstPass().Apply();
    ASSERT_EQ(m_device->CountCalls("SetPixelShader"), 1u);
    EXPECT_EQ(m_device->LastCall("SetPixelShader")->result, D3D_OK);
    // Apply sets exactly the shader that was made in the dropped technique.
    EXPECT_EQ(m_device->LastCall("SetPixelShader")->Pointer(0), shader);
}

TEST(ShaderErrors, ListingsShowTheLineAndACaretUnderTheColumn)
{
    const std::string source = "one\ntwo\r\nthree\r\nfour";
    EXPECT_EQ(FormatShaderErrors(source, "memory(3,5): error X1: bad\r\nno position here\nmemory(9,1): error X2\n"),
              "memory(3,5): error X1: bad\n"
              "three\n"
              "     ^\n"
              "memory(9,1): error X2\n");
    EXPECT_EQ(FormatShaderErrors(source, "memory(0,0): x"), "memory(0,0): x\n");
    // Empty error text gives an empty listing.
    EXPECT_EQ(FormatShaderErrors(source, ""), "");
}

TEST_F(EffectShaders, AnAssemblyErrorIsListedWithItsSourceLine)
{
    Compile(InShaderPass("<PixelShader><Code><![CDATA[ps_2_0\nmov oC0, c0\nbogus r0\n]]></Code></PixelShader>"));
    ASSERT_EQ(m_messages.size(), 1u);
    // The message holds the failing source line on a line of its own, and the shader that failed
    // is left out of the pass.
    EXPECT_NE(m_messages[0].find("\nbogus r0\n"), std::string::npos) << m_messages[0];
    EXPECT_TRUE(FirstPass().GetPixelShaders().empty());
}

TEST_F(EffectShaders, DeclarationsLayOutRegistersInOrder)
{
    Compile(InShaderPass("<VertexShader><Declaration>"
                         "<Stream><Register Number='0' Type='Float3' Semantics='Position'/>"
                         "<Register Number='2' Type='Float2' Semantics='TexCoord'/>"
                         "<Register Number='3' Type='Float5' Semantics='TexCoord'/>"
                         "<Register Number='4' Type='Color' Semantics='Texcoord'/></Stream>"
                         "<Stream><Register Number='0' Type='Float4' Semantics='Tangent'/>"
                         "<Register Number='1' Type='Short2' Semantics='Fog'/>"
                         "<Register Type='Float1' Semantics='Normal'/><Register Number='1' Type='Float1'/></Stream>"
                         "</Declaration>" +
                         std::string(kVertexCode) + "</VertexShader>"));
    std::vector<std::vector<DWORD>> elements;
    for (const D3DVERTEXELEMENT9& element : LastDeclaration())
        elements.push_back(Fields(element));
    // Offsets run within a stream: the Float3 at 0 takes 12 bytes, so the Float2 sits at 12, and
    // the Color after the refused Float5 sits at 20. The second stream starts again at 0, and the
    // end marker closes the list.
    EXPECT_EQ(elements, (std::vector<std::vector<DWORD>>{
                            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                            {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                            {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_TEXCOORD, 2},
                            {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TANGENT, 0},
                            {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0},
                        }));
    // Each refused register is reported and left out: Float5 is not a type, Fog is not a semantic,
    // one register has no Number and one has no Semantics.
    EXPECT_EQ(m_messages, (std::vector<std::string>{
                              "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: COLOR, "
                              "FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n",
                              "Error in Declaration->Stream->Register->Semantic: Find Fog; Expected one of: "
                              "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n",
                              "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n",
                              "Error in Declaration->Stream->Register->Semantics: empty value\n"}));
    const Pass& pass = FirstPass();
    EXPECT_TRUE(pass.HasSemantic(Pass::Position));
    EXPECT_TRUE(pass.HasSemantic(Pass::TexCoord));
    // The Tangent register is what makes the pass need tangents.
    EXPECT_TRUE(pass.NeedsTangents());
    EXPECT_FALSE(pass.HasSemantic(Pass::Normal)) << "a register without a number adds no semantic";
}

TEST_F(EffectShaders, AnEmptyDeclarationIsTheEndMarkerAlone)
{
    Compile(InShaderPass("<VertexShader><Declaration/>" + std::string(kVertexCode) + "</VertexShader>"));
    // An empty declaration still creates one, holding only the end marker.
    ASSERT_EQ(LastDeclaration().size(), 1u);
    EXPECT_EQ(Fields(LastDeclaration()[0]), (std::vector<DWORD>{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}));
}
