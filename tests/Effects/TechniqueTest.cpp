/*
 * Checks Technique: its table of named variables, and how the owner name reaches them. Copying
 * gives fresh named variables, rebinds the passes to them and shares the anonymous ones. ApplyPass
 * runs the pass callback and applies only in-range passes. Unknown names are logged, tangents are
 * needed when any pass needs them, the variable dump has a fixed format, and tuning values feed
 * variable components. DepthTechnique builds the one-pass technique that several tests share.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Effects/Technique.h"
#include "EffectsDeviceFixture.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

// A technique as the effect compiler builds it: one pass whose z-enable reads the named variable "Depth"
// and whose cull mode holds a literal in an anonymous variable.
Technique DepthTechnique()
{
    // Recording Depth for pass 0 before the pass exists lets IsVariableUsedInPass report it.
    Technique technique;
    technique.SetOwnerName("Water");
    technique.SetName("Main");
    technique.AddVariable("Depth", 0, "", "", "", "");
    Pass pass;
    // The pass holds the technique's own Depth pointer, so a copied technique has to rebind this
    // entry to its own variable.
    pass.AddRenderState(D3DRS_ZENABLE, 0, technique.GetVariable("Depth"));
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CW, nullptr);
    technique.AddPass(pass);
    // Set after AddPass, yet the pass sees it because both hold the same variable.
    technique.SetDWORD("Depth", D3DZB_TRUE);
    return technique;
}

// A material as far as tuning callbacks see it: it hands out its current technique, or none.
using TechniqueApply = EffectsTest::DeviceFixture;

}  // namespace

// GetVariable creates an untyped variable on first use with empty parameter names and returns the
// same pointer afterwards. It does not mark the variable as used.
TEST(Technique, GetVariableMakesAnUntunedVariableOnceUnderTheOwnerName)
{
    Technique technique;
    technique.SetOwnerName("Grass");
    EffectVariablePtr first = technique.GetVariable("Wind");
    EXPECT_EQ(first->GetType(), TVUndefined);
    EXPECT_EQ(first->GetName(), "Wind");
    EXPECT_EQ(first->GetOwnerName(), "Grass");
    EXPECT_EQ(technique.GetVariable("Wind"), first);
    EXPECT_EQ(technique.GetVariables().at("Wind").parameterNames, (std::array<std::string, 4>{}));
    EXPECT_FALSE(technique.IsVariableUsed("Wind")) << "no pass was said to use it";

    // A later owner name reaches variables created earlier.
    technique.SetOwnerName("Leaves");
    EXPECT_EQ(first->GetOwnerName(), "Leaves");
}

// A second AddVariable for the same name keeps the first parameter names but still records the new
// pass, so passes 0 and 2 are used and pass 1 is not.
TEST(Technique, AddVariableKeepsTheFirstParameterNamesAndRecordsEveryPass)
{
    Technique technique;
    technique.AddVariable("Colour", 0, "R", "G", "", "");
    technique.AddVariable("Colour", 2, "X", "Y", "Z", "W");
    EXPECT_EQ(technique.GetVariables().at("Colour").parameterNames, (std::array<std::string, 4>{"R", "G", "", ""}));
    EXPECT_TRUE(technique.IsVariableUsed("Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Colour"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Colour"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Other"));

    technique.Clear();
    EXPECT_TRUE(technique.GetVariables().empty());
    EXPECT_FALSE(technique.IsVariableUsed("Colour"));
}

// Each setter call with an unknown name logs one error naming the owner and adds nothing to the
// table.
TEST(Technique, SettersByAnUnknownNameLogAndCreateNothing)
{
    Technique technique;
    technique.SetOwnerName("Sky");
    technique.GetVariable("Known");
    LogWatch log;
    technique.SetVector("Missing", D3DXVECTOR4(1, 2, 3, 4));
    technique.SetDWORD("Missing", 1);
    EXPECT_EQ(log.PlainText(), "Error: Can't find variable \"Missing\" in effect \"Sky\"\n"
                               "Error: Can't find variable \"Missing\" in effect \"Sky\"\n");
    EXPECT_EQ(technique.GetVariables().size(), 1u);

    technique.SetVector("Known", D3DXVECTOR4(1, 2, 3, 4));
    technique.SetDWORD("Known", 5);
    EXPECT_EQ(*technique.GetVariable("Known")->GetVector(), D3DXVECTOR4(1, 2, 3, 4));
    // Once the variable holds a vector, SetDWORD leaves GetDWORD at 0.
    EXPECT_EQ(technique.GetVariable("Known")->GetDWORD(), 0u) << "the type rule of the variable holds";
}

// The copy gets its own Depth, so changing it leaves the source at D3DZB_TRUE. The literal
// cull-mode variable stays shared between the two.
TEST_F(TechniqueApply, ACopyHasNamedVariablesOfItsOwnAndSharesTheAnonymousOnes)
{
    Technique source = DepthTechnique();
    Technique copy(source);
    copy.SetDWORD("Depth", D3DZB_FALSE);
    EXPECT_EQ(source.GetVariable("Depth")->GetDWORD(), DWORD(D3DZB_TRUE));
    EXPECT_EQ(copy.GetName(), "Main");
    EXPECT_EQ(copy.GetOwnerName(), "Water");
    EXPECT_NE(copy.GetVariable("Depth"), source.GetVariable("Depth"));
    EXPECT_EQ(copy.GetPass(0).GetRenderStates()[0].variable, copy.GetVariable("Depth"));
    EXPECT_EQ(copy.GetPass(0).GetRenderStates()[1].variable, source.GetPass(0).GetRenderStates()[1].variable);

    copy.ApplyPass(0);
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
    EXPECT_EQ(m_states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    source.ApplyPass(0);
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));

    Technique assigned;
    assigned = copy;
    // Self-assignment must keep the values and the pass bindings intact.
    assigned = assigned;
    EXPECT_EQ(assigned.GetVariable("Depth")->GetDWORD(), DWORD(D3DZB_FALSE));
    EXPECT_EQ(assigned.GetPass(0).GetRenderStates()[0].variable, assigned.GetVariable("Depth"));
}

// The technique has only pass 0, so -1 and 1 still run the callback but send no render state; that
// gives two callback calls before pass 0 is applied.
TEST_F(TechniqueApply, ApplyPassCallsTheCallbackAndAppliesOnlyPassesInRange)
{
    Technique technique = DepthTechnique();
    int calls = 0;
    technique.SetPassCallback([&calls](Technique&) { ++calls; });
    for (int index : {-1, 1}) {
        technique.ApplyPass(index);
        EXPECT_EQ(m_device->CountCalls("SetRenderState"), 0u) << index;
    }
    EXPECT_EQ(calls, 2);
    technique.ApplyPass(0);
    EXPECT_EQ(m_states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
}

// One pass with the Tangent semantic is enough for the technique to need tangents.
TEST(Technique, NeedsTangentsWhenAnyPassReadsThem)
{
    Technique technique;
    Pass plain;
    technique.AddPass(plain);
    EXPECT_FALSE(technique.NeedsTangents());
    Pass bumped;
    bumped.SetSemantics({"Position", "Tangent"});
    technique.AddPass(bumped);
    EXPECT_TRUE(technique.NeedsTangents());
}

TEST(Technique, DumpVariablesFramesEachVariableWithItsName)
{
    Technique technique;
    technique.GetVariable("Count")->SetDWORD(3);
    LogWatch log;
    technique.DumpVariables();
    // Each variable is printed between ">>>" markers with its type tag and value, framed by the
    // two rule lines.
    EXPECT_EQ(log.PlainText(), "Variables========================= \n"
                               ">>> Count >>>TVDWORD:3\n"
                               "================================== \n");
}

// Leaf names are the prefix plus a parameter name, so "Water.A" drives x and "Water.B" drives y.
// Registration applies the current leaf values at once. A later change to B rewrites only y,
// leaving the values set since. A DWORD variable that lists B keeps its value.
TEST(TechniqueTuning, PrefixedParameterNamesDriveTheirComponents)
{
    TuningControl tuning;
    tuning.GetLeaf("Water.A").GetValue(0)->Set(0.25f);
    tuning.GetLeaf("Water.B").GetValue(0)->Set(0.75f);
    Technique technique;
    technique.AddVariable("Colour", 0, "A", "B", "", "");
    technique.AddVariable("Unused", 0, "", "", "", "B");
    technique.GetVariable("Unused")->SetDWORD(4);
    technique.RegisterTechniqueTuningParams(tuning, "Water.");

    EXPECT_EQ(*technique.GetVariable("Colour")->GetVector(), D3DXVECTOR4(0.25f, 0.75f, 0, 0)) << "called at once";
    technique.GetVariable("Colour")->SetVector(D3DXVECTOR4(1, 2, 3, 4));
    tuning.ChangeValue("Water.B", 0.5f);
    EXPECT_EQ(*technique.GetVariable("Colour")->GetVector(), D3DXVECTOR4(1, 0.5f, 3, 4));
    EXPECT_EQ(technique.GetVariable("Unused")->GetDWORD(), 4u) << "a DWORD variable takes no vector";
}
