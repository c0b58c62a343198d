/*
 * Tests Effect itself and the meta-effect path. ParseMetaEffect decides whether a text is a Lua
 * meta effect and reads only its one-line name and condition headers; RecompileMetaEffect and
 * MakeMetaEffectWithoutStaticVariables later compile the updated meta text into techniques. Other
 * tests cover condition matching, copying, choosing a valid technique against the device fixture,
 * loading a file from disk, and the one-block name and condition readers. LogWatch captures the
 * log text during the span a test checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectXmlLoader.h"
#include "EffectsDeviceFixture.h"
#include "Support/LogWatch.h"
#include "Support/TempFolder.h"

using TestSupport::LogWatch;

namespace {

// Returns whether the text was taken as a meta effect.
bool ParseMeta(Effect& effect, const std::string& text)
{
    return ParseMetaEffect(effect, text.data(), text.size());
}

// Keeps only the condition names, dropping their texture types.
std::vector<std::string> ConditionNames(const Effect& effect)
{
    std::vector<std::string> names;
    effect.GetConditionNames(names);
    return names;
}

// The GetVariable call leaves a "Colour" variable in the technique, so tests can read it back from
// copies; it stays of undefined type until something is set.
Technique NamedTechnique(const std::string& name)
{
    Technique technique;
    technique.SetName(name);
    technique.GetVariable("Colour");
    return technique;
}

// A meta effect text as the effect files hold it: one-line name and condition, Lua that prints techniques.
const char* const kMetaText = "<Effect>\n"
                              "  <Name>BasicBump</Name>\n"
                              "  <Condition><Texture>Diffuse</Texture><Texture Type=\"Normal\">Bump</Texture>"
                              "</Condition>\n"
                              "  <lua>print('<Technique><Name>T</Name></Technique>')</lua>\n"
                              "  <Technique><Name>Fallback</Name></Technique>\n"
                              "</Effect>\n";

}  // namespace

// An upper-case LUA block is not recognized here, while the lower-case lua blocks in the other
// texts are. The effect's name and techniques therefore stay as they were, and an empty text is
// refused as well.
TEST(EffectMeta, ATextWithoutLuaIsPlainAndLeavesTheEffectAlone)
{
    Effect effect;
    effect.SetName("Kept");
    effect.AddTechnique(NamedTechnique("T"));
    EXPECT_FALSE(ParseMeta(effect, "<Effect><Name>Other</Name><LUA>x</LUA></Effect>"));
    EXPECT_FALSE(effect.IsMeta());
    EXPECT_EQ(effect.GetName(), "Kept");
    EXPECT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_FALSE(ParseMeta(effect, ""));
}

// A Lua text discards the effect's earlier technique and condition and marks it as a meta effect
// that is not yet loaded. Only the header name and the conditions, with their Type attributes, are
// read at this point, and nothing is logged.
TEST(EffectMeta, ALuaTextStartsOverWithItsOneLineNameAndCondition)
{
    Effect effect;
    effect.AddTechnique(NamedTechnique("Old"));
    effect.AddCondition("Light");
    LogWatch log;
    EXPECT_TRUE(ParseMeta(effect, kMetaText));
    EXPECT_TRUE(effect.IsMeta());
    EXPECT_FALSE(effect.IsLoaded());
    EXPECT_EQ(effect.GetTechniqueCount(), 0);
    EXPECT_EQ(effect.GetName(), "BasicBump") << "the techniques' own names come later and are not read";
    EXPECT_EQ(effect.GetConditions(), (std::vector<Effect::Condition>{{"Diffuse", ""}, {"Bump", "Normal"}}));
    EXPECT_EQ(log.PlainText(), "");
}

// A Name or Condition spread over several lines is not found, which gives an empty name and no
// conditions, and this is not reported. A second Condition on another line is reported, and the
// first one is kept; note the space before the newline in that message. A second Name on the same
// line is ignored without a message.
TEST(EffectMeta, BlocksOverSeveralLinesAreNotFoundAndASecondConditionIsReported)
{
    struct Case {
        const char* text;
        std::string name;
        std::vector<std::string> conditions;
        std::string log;
    };
    const Case cases[] = {
        {"<Name>\nSpread\n</Name><Condition>\n<Texture>Diffuse</Texture>\n</Condition><lua></lua>", "", {}, ""},
        {"<Name>A</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
         "<Condition><Texture>Bump</Texture></Condition><lua></lua>",
         "A",
         {"Diffuse"},
         "Error: second Condition block in meta effect \n"},
        {"<Name>A</Name><Name>B</Name><lua></lua>", "A", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Effect effect;
        LogWatch log;
        EXPECT_TRUE(ParseMeta(effect, c.text));
        EXPECT_EQ(effect.GetName(), c.name);
        EXPECT_EQ(ConditionNames(effect), c.conditions);
        EXPECT_EQ(log.PlainText(), c.log);
    }
}

// When a header is passed in, the name and conditions come from it rather than from the text,
// while ReadMetaHeader still gives the text's own header.
TEST(EffectMeta, TheCataloguesHeaderIsTakenWithoutReadingTheTextAgain)
{
    EffectHeader header;
    header.name = "FromTheHeader";
    header.conditions = {{"Light", ""}};
    Effect effect;
    LogWatch log;
    ASSERT_TRUE(ParseMetaEffect(effect, kMetaText, std::strlen(kMetaText), &header));
    EXPECT_EQ(effect.GetName(), "FromTheHeader");
    EXPECT_EQ(effect.GetConditions(), header.conditions);
    EXPECT_EQ(ReadMetaHeader(kMetaText).name, "BasicBump");
    EXPECT_EQ(ReadMetaHeader(kMetaText).conditions,
              (std::vector<Effect::Condition>{{"Diffuse", ""}, {"Bump", "Normal"}}));
    EXPECT_EQ(log.PlainText(), "");
}

// AddTechnique stores a copy and sets the effect's name as the owner name on it and on its
// variables; the caller's technique and variable keep "Mine".
TEST(Effect, AddTechniqueGivesTheStoredCopyTheEffectsNameOnly)
{
    Effect effect;
    effect.SetName("Pond");
    Technique technique = NamedTechnique("T");
    technique.SetOwnerName("Mine");
    effect.AddTechnique(technique);
    EXPECT_EQ(effect.GetTechnique(0).GetOwnerName(), "Pond");
    EXPECT_EQ(effect.GetTechnique(0).GetVariable("Colour")->GetOwnerName(), "Pond");
    EXPECT_EQ(technique.GetOwnerName(), "Mine");
    EXPECT_EQ(technique.GetVariable("Colour")->GetOwnerName(), "Mine");
}

// As traced here, the two lists must have the same size and the names compare with case: one or
// three conditions never match two names, and the empty effect matches the empty list. The pair
// Diffuse and Diffuse matches the Bump and Diffuse effect, while Diffuse and Light does not.
TEST(Effect, ConditionsMatchAListOfTheSameNamesAndSize)
{
    Effect effect;
    effect.AddCondition("Bump", "Normal");
    effect.AddCondition("Diffuse");
    const std::vector<std::string> diffuseBump = {"Diffuse", "Bump"};
    EXPECT_TRUE(effect.MatchesConditions(diffuseBump));

    Effect diffuse;
    diffuse.AddCondition("Diffuse");
    EXPECT_FALSE(diffuse.MatchesConditions(diffuseBump));

    Effect three;
    for (const char* name : {"Diffuse", "Bump", "Light"})
        three.AddCondition(name);
    EXPECT_FALSE(three.MatchesConditions(diffuseBump));
    EXPECT_FALSE(effect.MatchesConditions({"diffuse", "Bump"})) << "names compare with case";
    EXPECT_TRUE(Effect().MatchesConditions({}));
    // The catalogue's rule: the combined diffuse-and-alpha map also presents itself as "Diffuse".
    EXPECT_TRUE(effect.MatchesConditions({"Diffuse", "Diffuse"}));
    EXPECT_FALSE(effect.MatchesConditions({"Diffuse", "Light"}));
}

// The ParseMeta call discards the first technique and makes the source a meta effect, so one
// technique remains after the second AddTechnique. The assignment copies the techniques deeply, so
// setting Colour on the copy leaves the source's variable undefined. The self-assignment must keep
// every field, and the meta text and its single script block are copied too.
TEST(Effect, ACopyHasTechniquesOfItsOwn)
{
    Effect source;
    source.SetName("Water");
    source.SetFileName("Water.xml");
    source.AddCondition("Diffuse");
    source.AddTechnique(NamedTechnique("T"));
    ParseMeta(source, "<Name>Water</Name><lua>print(1)</lua>");
    source.AddTechnique(NamedTechnique("T"));

    Effect copy;
    copy = source;
    copy = copy;
    copy.GetTechnique(0).SetVector("Colour", D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(source.GetTechnique(0).GetVariable("Colour")->GetType(), TVUndefined);
    EXPECT_EQ(copy.GetName(), "Water");
    EXPECT_EQ(copy.GetFileName(), "Water.xml");
    EXPECT_TRUE(copy.IsMeta());
    EXPECT_EQ(copy.GetMetaText().GetSourceText(), source.GetMetaText().GetSourceText());
    EXPECT_EQ(copy.GetMetaText().GetScriptBlocks().size(), 1u);
}

// Update with no values, then a recompile: the effect becomes loaded, and its techniques and
// conditions come from the compiled text, where Disabled drops technique Off and B's only pass.
// This leaves A with 2 passes and B with 0.
TEST(EffectRecompile, TheOutputReplacesTechniquesAndConditions)
{
    Effect effect;
    ParseMeta(effect, "<Effect><Name>M</Name>"
                      "<Condition><Texture>Diffuse</Texture></Condition>"
                      "<Technique><Name>A</Name><Pass/><Pass/></Technique>"
                      "<Technique><Name>Off</Name><Pass/><Disabled/></Technique>"
                      "<Technique><Name>B</Name><Pass><Disabled/></Pass></Technique>"
                      "<lua></lua></Effect>");
    effect.GetMetaText().Update({});
    LogWatch log;
    RecompileMetaEffect(effect);
    EXPECT_TRUE(effect.IsLoaded());
    ASSERT_EQ(effect.GetTechniqueCount(), 2);
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "A");
    EXPECT_EQ(effect.GetTechnique(0).GetPassCount(), 2);
    EXPECT_EQ(effect.GetTechnique(1).GetName(), "B");
    EXPECT_EQ(effect.GetTechnique(1).GetPassCount(), 0);
    EXPECT_EQ(ConditionNames(effect), std::vector<std::string>{"Diffuse"});
    EXPECT_EQ(log.PlainText(), "");
}

// A text whose XML does not parse still ends up loaded, and the XML error is logged under the
// header "Messages on load meta effect" followed by the effect's name.
TEST(EffectRecompile, BrokenOutputStillLoadsAndLogsUnderTheEffectsName)
{
    Effect effect;
    ParseMeta(effect, "<Name>Broken</Name><Effect><Technique><lua></lua></Effect>");
    effect.GetMetaText().Update({});
    LogWatch log;
    RecompileMetaEffect(effect);
    EXPECT_TRUE(effect.IsLoaded());
    const std::string text = log.PlainText();
    EXPECT_EQ(text.rfind("Messages on load meta effect Broken:\nXML error: ", 0), 0u) << text;
}

// A null effect is accepted, and a plain effect is left unloaded. For a meta effect the first call
// updates the meta text and loads it; the second call leaves the renamed technique alone, so it
// does not compile again.
TEST(EffectMeta, MakeMetaEffectWithoutStaticVariablesCompilesOnce)
{
    Effect plain;
    MakeMetaEffectWithoutStaticVariables(&plain, nullptr);
    EXPECT_FALSE(plain.IsLoaded());
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);

    Effect meta;
    ParseMeta(meta, "<Effect><Name>M</Name><Technique><Name>T</Name></Technique><lua></lua></Effect>");
    MakeMetaEffectWithoutStaticVariables(&meta, nullptr);
    EXPECT_TRUE(meta.GetMetaText().IsUpdated());
    EXPECT_TRUE(meta.IsLoaded());
    ASSERT_EQ(meta.GetTechniqueCount(), 1);

    meta.GetTechnique(0).SetName("Changed");
    MakeMetaEffectWithoutStaticVariables(&meta, nullptr);
    EXPECT_EQ(meta.GetTechnique(0).GetName(), "Changed") << "already run and loaded";
}

using EffectValidation = EffectsTest::DeviceFixture;

// The first technique fails validation once and the second is chosen after two ValidateDevice
// calls. The fog state that the failing pass set is restored, and the state push level is back at
// 0. When every validation fails, a technique with no passes is returned and an error naming the
// effect is logged. The passless effect's technique is still chosen while ValidateDevice is set to
// fail every time.
TEST_F(EffectValidation, TheFirstTechniqueWhosePassesValidateIsChosenAndStatesAreRestored)
{
    Effect effect;
    effect.SetName("Sky");
    const DWORD fogBefore = m_states->GetRenderState(D3DRS_FOGENABLE);
    Technique failing;
    Pass pass;
    pass.AddRenderState(D3DRS_FOGENABLE, !fogBefore, nullptr);
    failing.AddPass(pass);
    failing.SetName("Failing");
    // A copy of the failing technique with the same pass, so only the injected failure tells the
    // two techniques apart.
    Technique working(failing);
    working.SetName("Working");
    effect.AddTechnique(failing);
    effect.AddTechnique(working);

    m_device->FailOnce("ValidateDevice", D3DERR_UNSUPPORTEDTEXTUREFILTER);
    EXPECT_EQ(effect.GetValidTechnique().GetName(), "Working");
    EXPECT_EQ(m_device->CountCalls("ValidateDevice"), 2u);
    EXPECT_EQ(m_states->GetRenderState(D3DRS_FOGENABLE), fogBefore);
    EXPECT_EQ(m_states->GetPushLevel(), 0);

    m_device->FailAlways("ValidateDevice", D3DERR_UNSUPPORTEDTEXTUREFILTER);
    LogWatch log;
    Technique& none = effect.GetValidTechnique();
    EXPECT_EQ(none.GetPassCount(), 0);
    EXPECT_EQ(log.PlainText(), "Error: Can't find valid technique in effect Sky\n");

    Effect passless;
    passless.AddTechnique(NamedTechnique("Empty"));
    EXPECT_EQ(passless.GetValidTechnique().GetName(), "Empty");
}

// LoadFile compiles a file from disk the same way as Load; a missing file and a file with the
// wrong root element both return false.
TEST(Effect, TheLoaderCompilesAnEffectFileFromDisk)
{
    TestSupport::TempFolder folder("effects");
    const std::string path =
        folder.Write("Sky.xml", "<Effect><Name>Sky</Name><Technique><Name>T</Name><Pass/></Technique></Effect>");
    Effect effect;
    EXPECT_TRUE(EffectXmlLoader().LoadFile(path, effect));
    EXPECT_EQ(effect.GetName(), "Sky");
    ASSERT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_EQ(effect.GetTechnique(0).GetPassCount(), 1);

    Effect missing;
    EXPECT_FALSE(EffectXmlLoader().LoadFile(folder.File("Missing.xml"), missing));
    Effect other;
    EXPECT_FALSE(EffectXmlLoader().LoadFile(folder.Write("Other.xml", "<Other/>"), other));
}

// ParseNameText takes the text of the first element, whatever its name, skipping a leading
// comment. ParseConditionText appends to the existing conditions and takes Texture elements in any
// case, but a lower-case type attribute is not read, so Alpha gets an empty type. An empty Texture
// element and other elements add nothing. Both readers clear earlier messages and return true
// here.
TEST(Effect, TheOneBlockReadersTakeTheFirstElementsNameOrTextures)
{
    struct Case {
        std::string name;       // text for ParseNameText
        std::string condition;  // text for ParseConditionText
        std::string expectedName;
        std::vector<Effect::Condition> expectedConditions;
    };
    const Case cases[] = {
        {"<Name>Sky</Name>",
         "<Condition><Texture>Diffuse</Texture><Texture Type='Normal'>Bump</Texture></Condition>",
         "Sky",
         {{"Diffuse", ""}, {"Bump", "Normal"}}},
        {"<!-- first --><Any>Pond</Any><Name>Later</Name>",
         "<Condition><Texture/><Other>Light</Other><texture type='x'>Alpha</texture></Condition>",
         "Pond",
         {{"Alpha", ""}}},
        {"<Name><b>only an element</b></Name>", "<Condition/>", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect effect;
        effect.SetName("Before");
        effect.AddCondition("Kept");
        EffectXmlLoader loader;
        loader.AddMessage("from before");
        EXPECT_TRUE(loader.ParseNameText(c.name, effect));
        EXPECT_TRUE(loader.GetMessages().empty());
        EXPECT_EQ(effect.GetName(), c.expectedName);
        EXPECT_TRUE(loader.ParseConditionText(c.condition, effect));
        std::vector<Effect::Condition> expected{{"Kept", ""}};
        expected.insert(expected.end(), c.expectedConditions.begin(), c.expectedConditions.end());
        EXPECT_EQ(effect.GetConditions(), expected);
    }

    // 300 nested Name elements exceed the 256-level limit, so both readers return false. Only one
    // depth message remains, because the second call clears the first call's message.
    std::string deep;
    for (int level = 0; level < 300; ++level)
        deep = "<Name>" + deep + "</Name>";
    Effect effect;
    EffectXmlLoader loader;
    EXPECT_FALSE(loader.ParseNameText(deep, effect));
    EXPECT_FALSE(loader.ParseConditionText(deep, effect));
    EXPECT_EQ(loader.GetMessages(), std::vector<std::string>{"XML error: elements nested deeper than 256 levels"});
}
