/*
 * Checks how EffectXmlLoader turns XML effect descriptions into an Effect: document structure,
 * disabled techniques and passes, message handling, and the decoding of texture-stage, sampler,
 * render, texture and transform entries. Compile runs one fresh loader over a text, and InPass
 * wraps a pass body in a one-technique effect named "E". CheckStates drives the table tests: each
 * StateCase body must give either exactly one decoded entry and no messages, or exactly one
 * expected message and no entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectXmlLoader.h"
#include "Platform/D3D9/D3D9Types.h"

namespace {

// Holds everything one load produces (the effect, the loader's messages and Load's return value)
// so a test can check all three after a single call.
struct Compiled {
    Effect effect;
    std::vector<std::string> messages;
    bool found = false;
};

// A new loader is made on each call, so the messages returned come only from this text; they are
// copied out after Load has finished.
Compiled Compile(const std::string& text)
{
    Compiled compiled;
    EffectXmlLoader loader;
    compiled.found = loader.Load(text.data(), text.size(), compiled.effect);
    compiled.messages = loader.GetMessages();
    return compiled;
}

// Wraps the body in one effect named "E" with one technique and one pass, so
// GetTechnique(0).GetPass(0) reaches the body's entries and every variable it binds gets the owner
// name "E".
std::string InPass(const std::string& body)
{
    return "<Effect><Name>E</Name><Technique><Pass>" + body + "</Pass></Technique></Effect>";
}

using Platform::FloatBits;

// The one state entry a pass body gives, as (stage, state, literal), or the messages.
struct StateCase {
    std::string body;
    // Left empty when the case expects a message instead of an entry.
    std::vector<DWORD> entry;  // stage (stage and sampler states only), state, value
    // An empty message means the case must compile cleanly; otherwise it is the one message the
    // loader must report.
    std::string message = {};
};

// The entries callable picks one entry list out of the pass, and the describe callable flattens
// one entry into DWORDs in the same order as StateCase::entry, so one loop serves all three entry
// kinds.
template <class Entries, class Describe>
void CheckStates(const std::vector<StateCase>& cases, Entries entries, Describe describe)
{
    for (const StateCase& c : cases) {
        // Adds the body to any failure report, so a failing row in the table can be told apart
        // from the others.
        SCOPED_TRACE(c.body);
        Compiled compiled = Compile(InPass(c.body));
        // Stops this case before GetTechnique(0) is called when the text produced no technique.
        ASSERT_EQ(compiled.effect.GetTechniqueCount(), 1);
        const auto& list = entries(compiled.effect.GetTechnique(0).GetPass(0));
        if (c.message.empty()) {
            EXPECT_EQ(compiled.messages, std::vector<std::string>{});
            ASSERT_EQ(list.size(), 1u);
            // The value is read through the entry's variable, so even a literal such as "Modulate"
            // is stored as a variable holding the decoded DWORD.
            EXPECT_EQ(describe(list[0]), c.entry);
        } else {
            EXPECT_EQ(compiled.messages, std::vector<std::string>{c.message});
            // A refused value must leave no entry behind, not even a default one.
            EXPECT_TRUE(list.empty());
        }
    }
}

}  // namespace

// The root element name is matched without regard to case, while any other root, or an empty text,
// makes Load return false. With two root effects, the effect ends up with the last name, and each
// technique keeps the name that was current when it was added. A Name holding an element yields an
// empty name, but CDATA text is taken.
TEST(EffectDescription, DocumentStructure)
{
    EXPECT_TRUE(Compile("<effect><name>Low</name></effect>").found);
    EXPECT_EQ(Compile("<effect><name>Low</name></effect>").effect.GetName(), "Low");
    EXPECT_FALSE(Compile("<Other/>").found);
    EXPECT_FALSE(Compile("").found);
    Compiled empty = Compile("<Effect/>");
    EXPECT_TRUE(empty.found);
    EXPECT_EQ(empty.effect.GetTechniqueCount(), 0);

    Compiled two = Compile("<Effect><Name>A</Name><Technique/></Effect><Effect><Name>B</Name><Technique/></Effect>");
    EXPECT_EQ(two.effect.GetName(), "B");
    ASSERT_EQ(two.effect.GetTechniqueCount(), 2);
    EXPECT_EQ(two.effect.GetTechnique(0).GetOwnerName(), "A") << "the name when the technique was added";
    EXPECT_EQ(two.effect.GetTechnique(1).GetOwnerName(), "B");

    EXPECT_EQ(Compile("<Effect><Name><b>x</b></Name></Effect>").effect.GetName(), "");
    EXPECT_EQ(Compile("<Effect><Name><![CDATA[Data]]></Name></Effect>").effect.GetName(), "Data");
}

// A Disabled element drops its technique or pass even when it comes after the content, yet errors
// found in the dropped content are still reported. The variable reference read before the pass's
// Disabled still counts for pass index 0, which is the surviving pass, because a dropped pass does
// not take up an index.
TEST(EffectDescription, DisabledDropsTechniquesAndPassesButKeepsTheirMessages)
{
    Compiled compiled = Compile("<Effect>"
                                "<Technique><Name>Off</Name><Pass><RenderState State='Bogus' Value='1'/></Pass>"
                                "<Disabled/></Technique>"
                                "<Technique><Name>On</Name>"
                                "<Pass><RenderState State='ZEnable' Value='Variable:A'/><Disabled/></Pass>"
                                "<Pass><RenderState State='ZEnable' Value='Variable:B'/></Pass></Technique>"
                                "</Effect>");
    ASSERT_EQ(compiled.effect.GetTechniqueCount(), 1);
    Technique& technique = compiled.effect.GetTechnique(0);
    EXPECT_EQ(technique.GetName(), "On");
    EXPECT_EQ(technique.GetPassCount(), 1);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "A")) << "read before the Disabled";
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "B")) << "the dropped pass left the index unchanged";
    ASSERT_EQ(compiled.messages.size(), 1u);
    // A prefix check: rfind from position 0 returns 0 only when the message starts with this text,
    // whose list of accepted names is upper-case and sorted.
    EXPECT_EQ(compiled.messages[0].rfind("Error: Find: Bogus; expected: ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, ", 0),
              0u);
}

// One loader reused for two loads: its messages must be reset by each Load, so the clean second
// text reports nothing.
TEST(EffectDescription, MessagesNeverCarryOverBetweenLoads)
{
    EffectXmlLoader loader;
    Effect effect;
    const std::string bad = InPass("<RenderState State='Bogus' Value='1'/>");
    const std::string good = InPass("<RenderState State='ZEnable' Value='True'/>");
    loader.Load(bad.data(), bad.size(), effect);
    EXPECT_EQ(loader.GetMessages().size(), 1u);
    loader.Load(good.data(), good.size(), effect);
    EXPECT_TRUE(loader.GetMessages().empty());
}

// Stage indices count every Stage element in order, including an empty one and a disabled one: in
// the second case the stages are 0, 1 (disabled, so its entry is dropped) and 2. State and value
// names match in any case. TexCoordIndex takes a decimal or hex number or one of three names.
// ColorArg1 refuses an '|' combination, while TextureTransformFlags ORs its parts. Float states
// keep the float's bit pattern.
TEST(EffectDescription, TextureStageStates)
{
    CheckStates(
        {
            {"<Stage><TextureStageState State='ColorOp' Value='Modulate'/></Stage>",
             {0, D3DTSS_COLOROP, D3DTOP_MODULATE}},
            {"<Stage/><Stage><Disabled/><TextureStageState State='ColorOp' Value='Add'/></Stage>"
             "<Stage><TextureStageState State='ALPHAOP' Value='modulatealphaaddcolor'/></Stage>",
             {2, D3DTSS_ALPHAOP, D3DTOP_MODULATEALPHA_ADDCOLOR}},
            {"<Stage><TextureStageState State='TexCoordIndex' Value='1'/></Stage>", {0, D3DTSS_TEXCOORDINDEX, 1}},
            {"<Stage><TextureStageState State='TexCoordIndex' Value='0x1'/></Stage>", {0, D3DTSS_TEXCOORDINDEX, 1}},
            {"<Stage><TextureStageState State='TexCoordIndex' Value='CameraSpaceReflectionVector'/></Stage>",
             {0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR}},
            {"<Stage><TextureStageState State='TexCoordIndex' Value='Diffuse'/></Stage>",
             {},
             "Error: Find: Diffuse; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
             "CAMERASPACEREFLECTIONVECTOR."},
            {"<Stage><TextureStageState State='ColorArg1' Value='Texture|Complement'/></Stage>",
             {},
             "Error: Find: Texture|Complement; expected: CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, "
             "TFACTOR."},
            {"<Stage><TextureStageState State='TextureTransformFlags' Value='count2|projected'/></Stage>",
             {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2 | D3DTTFF_PROJECTED}},
            {"<Stage><TextureStageState State='BumpEnvMat01' Value='-0.25'/></Stage>",
             {0, D3DTSS_BUMPENVMAT01, FloatBits(-0.25f)}},
        },
        [](const Pass& pass) { return pass.GetTextureStageStates(); },
        [](const Pass::TextureStageStateEntry& e) {
            // Flattens an entry as stage, state and value.
            return std::vector<DWORD>{e.stage, DWORD(e.type), e.variable->GetDWORD()};
        });
}

// The sampler index is likewise the position of the Stage element. Boolean render states accept
// only TRUE or FALSE, so "1" is refused. Hex values keep all 32 bits, and PointSizeMin reads "2"
// as the float 2.0. The attribute name is matched with case, so a lower-case 'value' is reported
// as missing, in a message that ends with a newline, unlike the Find messages.
TEST(EffectDescription, SamplerAndRenderStates)
{
    CheckStates(
        {
            {"<Stage/><Stage><SamplerState State='AddressU' Value='Clamp'/></Stage>",
             {1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}},
            {"<Stage><SamplerState State='MipMapLodBias' Value='-1.5'/></Stage>",
             {0, D3DSAMP_MIPMAPLODBIAS, FloatBits(-1.5f)}},
            {"<Stage><SamplerState State='MaxAnisotropy' Value='x'/></Stage>",
             {},
             "Error: Find: x; expected: dec or hex number."},
        },
        [](const Pass& pass) { return pass.GetSamplerStates(); },
        [](const Pass::SamplerStateEntry& e) {
            return std::vector<DWORD>{e.sampler, DWORD(e.type), e.variable->GetDWORD()};
        });
    CheckStates(
        {
            {"<RenderState State='ZWriteEnable' Value='1'/>", {}, "Error: Find: 1; expected: TRUE or FALSE."},
            {"<RenderState State='ZWriteEnable' Value='true'/>", {D3DRS_ZWRITEENABLE, 1}},
            {"<RenderState State='AlphaRef' Value='0x80'/>", {D3DRS_ALPHAREF, 128}},
            {"<RenderState State='TextureFactor' Value='0xFF804020'/>", {D3DRS_TEXTUREFACTOR, 0xFF804020}},
            {"<RenderState State='FogDensity' Value='0.5'/>", {D3DRS_FOGDENSITY, FloatBits(0.5f)}},
            {"<RenderState State='FogDensity' Value='thick'/>", {}, "Error: Find: thick; expected: float number."},
            {"<RenderState State='PointSizeMin' Value='2'/>", {D3DRS_POINTSIZE_MIN, FloatBits(2.0f)}},
            {"<RenderState State='SrcBlend' Value='InvSrcAlpha'/>", {D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA}},
            {"<RenderState State='VertexBlend' Value='0Weights'/>", {D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS}},
            {"<RenderState State='CullMode' value='None'/>",
             {},
             "Error in RenderState: attribute \"Value\" is missing\n"},
        },
        [](const Pass& pass) { return pass.GetRenderStates(); },
        [](const Pass::RenderStateEntry& e) {
            // Render states have no stage, so only the state and value are compared.
            return std::vector<DWORD>{DWORD(e.type), e.variable->GetDWORD()};
        });
}

// Effect descriptions take the two "both" blends and Phong shading, but not the blend factor that effect
// files take; a refused name lists only the names descriptions take.
TEST(EffectDescription, BlendAndShadeNamesAreThoseOfDescriptions)
{
    // The refused name's message lists the accepted blend names upper-case and in sorted order.
    CheckStates(
        {
            {"<RenderState State='SrcBlend' Value='BothSrcAlpha'/>", {D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA}},
            {"<RenderState State='DestBlend' Value='BothInvSrcAlpha'/>", {D3DRS_DESTBLEND, D3DBLEND_BOTHINVSRCALPHA}},
            {"<RenderState State='ShadeMode' Value='Phong'/>", {D3DRS_SHADEMODE, D3DSHADE_PHONG}},
            {"<RenderState State='SrcBlend' Value='BlendFactor'/>",
             {},
             "Error: Find: BlendFactor; expected: BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA, DESTCOLOR, INVDESTALPHA, "
             "INVDESTCOLOR, INVSRCALPHA, INVSRCCOLOR, ONE, SRCALPHA, SRCALPHASAT, SRCCOLOR, ZERO."},
        },
        [](const Pass& pass) { return pass.GetRenderStates(); },
        [](const Pass::RenderStateEntry& e) {
            return std::vector<DWORD>{DWORD(e.type), e.variable->GetDWORD()};
        });
}

// The "Variable:" prefix matches in any case, and one name used in a render state and in a
// texture-stage state binds the same variable object, as the pointer comparisons show. An empty
// name after the prefix still binds the variable named "". A Texture value that is not a variable
// only warns and adds no texture entry, so one texture remains.
TEST(EffectDescription, VariableReferencesInAnyCaseBindOneSharedVariable)
{
    Compiled compiled = Compile(InPass("<RenderState State='ZEnable' Value='Variable:Depth'/>"
                                       "<Stage><TextureStageState State='ColorOp' Value='VARIABLE:Depth'/>"
                                       "<Texture Value='variable:Diffuse'/></Stage>"
                                       "<Stage><Texture Value='0'/></Stage>"
                                       "<RenderState State='FogEnable' Value='Variable:'/>"
                                       "<Transform State='Texture0' Value='Variable:Spin'/>"));
    Technique& technique = compiled.effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    EXPECT_EQ(pass.GetRenderStates()[0].variable, technique.GetVariable("Depth"));
    EXPECT_EQ(pass.GetTextureStageStates()[0].variable, technique.GetVariable("Depth"));
    EXPECT_EQ(pass.GetRenderStates()[1].variable, technique.GetVariable(""));
    EXPECT_EQ(technique.GetVariable("Depth")->GetOwnerName(), "E");
    ASSERT_EQ(pass.GetTextures().size(), 1u);
    EXPECT_EQ(pass.GetTextures()[0].variable, technique.GetVariable("Diffuse"));
    ASSERT_EQ(pass.GetTransforms().size(), 1u);
    EXPECT_EQ(pass.GetTransforms()[0].type, D3DTS_TEXTURE0);
    EXPECT_EQ(compiled.messages, std::vector<std::string>{"Warning: Texture value is not a variable(\"0\")."});
}

// Neither transform is kept: World is not among the accepted states, and View is refused because
// its value is not a variable. Both messages end with a newline and use a different wording from
// the state errors.
TEST(EffectDescription, TransformsNeedAKnownStateAndAVariable)
{
    Compiled compiled = Compile(InPass("<Transform State='World' Value='Variable:W'/>"
                                       "<Transform State='View' Value='1'/>"));
    EXPECT_EQ(compiled.messages,
              (std::vector<std::string>{"Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, "
                                        "TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW\n",
                                        "Transformation value must be variable\n"}));
    EXPECT_TRUE(compiled.effect.GetTechnique(0).GetPass(0).GetTransforms().empty());
}

// A 5000-character state name must appear whole in the error, so messages are not cut to a fixed
// length.
TEST(EffectDescription, LongMessagesKeepTheirWholeText)
{
    const std::string name(5000, 'Q');
    Compiled compiled = Compile(InPass("<RenderState State='" + name + "' Value='1'/>"));
    ASSERT_EQ(compiled.messages.size(), 1u);
    EXPECT_NE(compiled.messages[0].find(name), std::string::npos);
}
