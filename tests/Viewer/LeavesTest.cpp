/*
 * Exercises the leaves setup from text to device: a group list is parsed into named pattern
 * groups, the groups are matched against a loaded scene's objects, and a manager turns the matches
 * into leaves and picks one vertex shader for each fog mode and lighting. Pure helpers (the fog
 * channel, shader file names, the gust scale and the clip-to-texture bias) are checked with plain
 * TESTs. The LeavesTest fixture loads scenes through the viewer fixture, serves shader texts from
 * its file storage, and reads uploaded registers back from the device. Logged errors are caught
 * with LogWatch and counted by message prefix. Tuning values are written before they are bound,
 * and bound leaves and managers pick them up when notified.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Support/Files.h"
#include "Support/LogWatch.h"
#include "CameraTestSupport.h"
#include "ViewerFixture.h"
#include "viewer/Leaves.h"
#include "viewer/LeavesSetup.h"
#include "viewer/SceneTuning.h"

namespace {

using ViewerTest::AddTriangleObject;

// Every kind combined with every fog suffix gives the nine shader file names.
const char* const kShaderKinds[] = {"Leaves", "LeavesNoLighting", "LeavesProjShadows"};
const char* const kFogSuffixes[] = {"FogExp.vsh", "FogExp2.vsh", "FogLinear.vsh"};

std::string ShaderText(const std::string& name)
{
    // Read from disk, from the directory the shader-directory macro names.
    return TestSupport::ReadFile(std::string(QUILLMERE_LEAVES_SHADER_DIR) + "/" + name);
}

// The distinct constant registers an instruction line reads (its operands after the destination).
std::set<std::string> ConstantsRead(const std::string& line)
{
    // Everything after ';' is a comment in the shader text and is dropped.
    const std::string code = line.substr(0, line.find(';'));
    const size_t firstComma = code.find(',');
    std::set<std::string> constants;
    // A line without a comma has no source operands to count.
    if (firstComma == std::string::npos)
        return constants;
    // The word boundaries keep c1 from matching inside c12; the set counts a register that is read
    // twice only once.
    static const std::regex kConstant(R"(\bc[0-9]+\b)");
    // Starting at the first comma skips the destination operand.
    const std::string sources = code.substr(firstComma);
    for (std::sregex_iterator match(sources.begin(), sources.end(), kConstant), end; match != end; ++match)
        constants.insert(match->str());
    return constants;
}

struct ParseCase {
    const char* label;
    std::vector<std::string> lines;
    std::vector<LeavesSetup::TPatternGroup> groups;
};

TEST(LeavesList, GroupsFollowHeadersAndSkipEmptyAndShortLines)
{
    // The expected result always starts with an unnamed group for lines before any header, even
    // when it is empty; empty lines are dropped, and so are "[]" and "[", which count neither as
    // headers nor as patterns.
    const ParseCase cases[] = {
        {"one group", {"[Tree]", "Fern01", "Bush01"}, {{"", {}}, {"Tree", {"Fern01", "Bush01"}}}},
        {"empty lines from CR and LF", {"[Tree]", "", "Fern01", "", ""}, {{"", {}}, {"Tree", {"Fern01"}}}},
        {"lines before any header", {"Fern01", "[Tree]", "Bush01"}, {{"", {"Fern01"}}, {"Tree", {"Bush01"}}}},
        {"short headers do not end a group",
         {"[Tree]", "Fern01", "[]", "[", "Bush01"},
         {{"", {}}, {"Tree", {"Fern01", "Bush01"}}}},
        {"two groups", {"[A]", "x", "[B]", "y"}, {{"", {}}, {"A", {"x"}}, {"B", {"y"}}}},
    };
    for (const ParseCase& item : cases) {
        const std::vector<LeavesSetup::TPatternGroup> groups = LeavesSetup::ParseGroups(item.lines);
        ASSERT_EQ(groups.size(), item.groups.size()) << item.label;
        for (size_t index = 0; index < groups.size(); ++index) {
            EXPECT_EQ(groups[index].name, item.groups[index].name) << item.label;
            EXPECT_EQ(groups[index].patterns, item.groups[index].patterns) << item.label;
        }
    }
}

TEST(LeavesFog, ColourChannelsSaturateInsteadOfWrapping)
{
    // The channel is truncated and clamped: 0.5 * 255 = 127.5 gives 127, anything above 1 gives
    // 255, and anything below 0 gives 0.
    const std::pair<float, unsigned> cases[] = {{0.0f, 0}, {0.5f, 127}, {1.0f, 255}, {1.5f, 255}, {-0.2f, 0}};
    for (const auto& [value, channel] : cases)
        EXPECT_EQ(LeavesSetup::FogChannel(value), channel) << value;
}

TEST(LeavesShaders, FileFollowsFogModeAndLighting)
{
    struct Case {
        int mode;
        bool lighting;
        const char* file;
    };
    // Mode 1 picks exponential fog and mode 2 squared exponential; 0, 3 and -1 all fall back to
    // linear, and turning lighting off inserts "NoLighting".
    const Case cases[] = {{1, true, "LeavesFogExp.vsh"},
                          {2, true, "LeavesFogExp2.vsh"},
                          {0, true, "LeavesFogLinear.vsh"},
                          {3, true, "LeavesFogLinear.vsh"},
                          {1, false, "LeavesNoLightingFogExp.vsh"},
                          {2, false, "LeavesNoLightingFogExp2.vsh"},
                          {-1, false, "LeavesNoLightingFogLinear.vsh"}};
    for (const Case& item : cases)
        EXPECT_EQ(LeavesShaderFile(item.mode, item.lighting), item.file) << item.mode << " " << item.lighting;
    EXPECT_EQ(ProjectedShadowShaderFile(2), "LeavesProjShadowsFogExp2.vsh");
    // An unknown mode such as 7 falls back to linear here too.
    EXPECT_EQ(ProjectedShadowShaderFile(7), "LeavesProjShadowsFogLinear.vsh");
}

TEST(LeavesShaders, EveryShaderTextAssembles)
{
    for (const char* kind : kShaderKinds)
        for (const char* fog : kFogSuffixes) {
            const std::string name = std::string(kind) + fog;
            const std::string text = ShaderText(name);
            ASSERT_FALSE(text.empty()) << name;
            LPD3DXBUFFER code = nullptr;
            LPD3DXBUFFER errors = nullptr;
            const HRESULT result =
                D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
            EXPECT_TRUE(SUCCEEDED(result))
                << name << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
            // vs_1_1 lets an instruction read one constant register only.
            std::istringstream lines(text);
            // Every line is checked, comment lines included, since ConstantsRead drops what
            // follows ';'.
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(ConstantsRead(line).size(), 1u) << name << ": " << line;
            if (code)
                code->Release();
            if (errors)
                errors->Release();
        }
}

TEST(LeavesWind, GustFactorStaysInsideItsRange)
{
    // With both bounds at 0.7 the result is 0.7 whatever the time.
    EXPECT_FLOAT_EQ(GustScale(12.5, 0.2f, 0.7f, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(GustScale(3.0, 0.2f, 0.7f, 0.7f), 0.7f);
    // Without change the noise is read at its origin, where it is zero.
    EXPECT_FLOAT_EQ(GustScale(40.0, 0.0f, 0.6f, 1.0f), 0.6f);
    // With change 0, the result equals the third argument: 0.6 above, 1.0 here.
    EXPECT_FLOAT_EQ(GustScale(40.0, 0.0f, 1.0f, 1.0f), 1.0f);
}

class LeavesTest : public ViewerTest::ViewerFixture {
protected:
    // Puts all nine shader texts into the fixture's storage under their file names; until this is
    // called the manager finds no shader file.
    void StoreShaders()
    {
        for (const char* kind : kShaderKinds)
            for (const char* fog : kFogSuffixes)
                storage.files[std::string(kind) + fog] = ShaderText(std::string(kind) + fog);
    }
    std::vector<float> Constants(UINT start, UINT count)
    {
        // Four floats for each register, read from `start`.
        std::vector<float> values(count * 4);
        device->GetVertexShaderConstantF(start, values.data(), count);
        return values;
    }
};

TEST_F(LeavesTest, AnObjectListedTwiceBecomesLeavesOnceAndTheSecondAttemptLogs)
{
    ScenePack::Scene pack;
    AddTriangleObject(pack, "Fern01");
    // "Fern011" is also in the scene, yet the pattern "Fern01" does not pick it, so a pattern has
    // to match the whole name.
    AddTriangleObject(pack, "Fern011");
    Scene& scene = LoadPack(pack);
    const auto groups = LeavesSetup::MatchGroups(
        scene, LeavesSetup::ParseGroups({"[Tree]", "Fern01", "[Bush]", "Fern01", "[Empty]", "Nothing"}));
    // Two groups, Tree and Bush: "[Empty]" matches no object and is dropped, and so is the unnamed
    // group, which has no lines.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Tree");
    EXPECT_EQ(groups[0].objects.size(), 1u);

    LeavesManager manager(&scene);
    TuningControl tuning;
    TestSupport::LogWatch log;
    // The Tree group turns Fern01 into leaves; when the Bush group tries the same name, the object
    // is no longer in the scene and the attempt is logged.
    LeavesSetup::AddGroupLeaves(manager, groups, tuning);
    EXPECT_EQ(manager.GetLeavesCount(), 1);
    // An object that becomes leaves is no longer found among the scene's geometry objects.
    EXPECT_EQ(scene.FindGeomObject("Fern01"), nullptr);
    EXPECT_NE(scene.FindGeomObject("Fern011"), nullptr);
    EXPECT_NE(log.PlainText().find("Error while adding leaves. No object with name \"Fern01\"\n"), std::string::npos);
    EXPECT_NE(manager.FindLeaves("Fern01"), nullptr);
}

// Lines that are no valid pattern (unbalanced, a backtracking trap, a 50 KB line) are each logged and match
// nothing; the lines around them still pick their objects, and nothing throws or hangs.
TEST_F(LeavesTest, ALineThatIsNoPatternIsLoggedAndTheOthersStillMatch)
{
    ScenePack::Scene pack;
    AddTriangleObject(pack, "Fern01");
    // The long name has no 'z', so the nested-star pattern below can never match it.
    AddTriangleObject(pack, "Bush01_a_long_name_without_the_letter_that_ends_the_trap_pattern");
    Scene& scene = LoadPack(pack);
    TestSupport::LogWatch log;
    const auto groups = LeavesSetup::MatchGroups(
        scene, LeavesSetup::ParseGroups({"[Tree]", "Tree0(1_Leaves", "Fern0[12]", "Stone0[12", "(.*.*.*.*)*z",
                                         std::string(50000, '('), "Bush01.*"}));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].objects.size(), 2u);
    EXPECT_EQ(groups[0].objects[0]->GetName(), "Fern01");
    // Only the first six letters of the long name are compared.
    EXPECT_EQ(groups[0].objects[1]->GetName().substr(0, 6), "Bush01");
    size_t refused = 0;
    for (const std::string& message : log.Messages())
        refused += message.rfind("Error in \"Leaves.txt\": the line \"", 0) == 0;
    EXPECT_EQ(refused, 3u) << log.Text();
    EXPECT_NE(log.Text().find("the line \"Stone0[12\" is no valid name pattern"), std::string::npos);
    // The 50,000-character line must not be copied into the log whole.
    EXPECT_LT(log.Text().size(), 2000u) << "a long line is quoted in part";
}

TEST_F(LeavesTest, AMissingShaderIsLoggedAndTriedAgainAndALoadedOneIsKept)
{
    ScenePack::Scene pack;
    AddTriangleObject(pack, "Fern01");
    Scene& scene = LoadPack(pack);
    LeavesManager manager(&scene);
    Leaves* leaves = manager.AddLeaves("Fern01");
    ASSERT_NE(leaves, nullptr);
    TLeavesFogSettings fog;
    // Mode 2 selects the squared exponential shaders.
    fog.mode = 2;
    {
        TestSupport::LogWatch log;
        // No shader text is stored yet, so the selection logs an error and leaves the shader null.
        manager.SelectShaders(fog);
        EXPECT_NE(log.PlainText().find("Error while initializing leafs. No file with shader.\n"), std::string::npos);
        EXPECT_EQ(leaves->GetVertexShader(), nullptr);
    }
    StoreShaders();
    manager.SelectShaders(fog);
    IDirect3DVertexShader9* loaded = leaves->GetVertexShader();
    ASSERT_NE(loaded, nullptr);
    // With the texts gone, the next selection succeeds only if the loaded shader is kept rather
    // than loaded again, and it logs nothing.
    storage.files.clear();
    TestSupport::LogWatch log;
    manager.SelectShaders(fog);
    EXPECT_EQ(leaves->GetVertexShader(), loaded);
    EXPECT_EQ(log.PlainText(), "");
    // Let go with the device: the leaves fall back to their own vertex format.
    manager.ReleaseShaders();
    EXPECT_EQ(leaves->GetVertexShader(), nullptr);
}

TEST_F(LeavesTest, TheShaderConstantsFollowTheRegisterLayout)
{
    ScenePack::Scene pack;
    AddTriangleObject(pack, "Fern01");
    Scene& scene = LoadPack(pack);
    StoreShaders();
    LeavesManager manager(&scene);
    Leaves* leaves = manager.AddLeaves("Fern01");
    ASSERT_NE(leaves, nullptr);
    TLeavesFogSettings fog;
    // Mode 0 selects linear fog, which uses the start, the end and the density set below.
    fog.mode = 0;
    fog.density = 0.25f;
    fog.linearStart = 100;
    fog.linearEnd = 300;
    manager.SelectShaders(fog);
    leaves->SetWaveFrequency(3.0f);
    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, 1, 2, 3);
    D3DXMatrixScaling(&projection, 2, 4, 8);
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetTransform(D3DTS_VIEW, &view);
    states->SetTransform(D3DTS_PROJECTION, &projection);
    // Uploads the registers that are read back below.
    leaves->SetShaderConstants();

    // Registers 0, 8 and 10 carry the same fixed values that the drawing tests set by hand.
    EXPECT_EQ(Constants(0, 1), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
    EXPECT_EQ(Constants(8, 1), (std::vector<float>{-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f}));
    EXPECT_EQ(Constants(10, 1), (std::vector<float>{1.07f, 0, 0, 0}));
    const std::vector<float> angles = Constants(17, 1);
    EXPECT_FLOAT_EQ(angles[3], 2 * 3.14159265f);
    // Linear start 100 and end 300, then 1 / (300 - 200)... that is, 1 / (end - start) = 1 / 200,
    // and the density 0.25.
    EXPECT_EQ(Constants(20, 1), (std::vector<float>{100, 300, 1.0f / 200, 0.25f}));
    // The wave frequency set above, followed by three fixed values.
    EXPECT_EQ(Constants(25, 1), (std::vector<float>{3.0f, 0.01f, 0.001f, 0.0001f}));
    // Matrices go up transposed: the translation of the view lands in the fourth column.
    const std::vector<float> worldView = Constants(21, 4);
    // Elements 3, 7 and 11 are the ends of the first three rows, which is where the view's
    // translation 1, 2, 3 lands.
    EXPECT_EQ((std::vector<float>{worldView[3], worldView[7], worldView[11]}), (std::vector<float>{1, 2, 3}));
    const std::vector<float> worldViewProjection = Constants(4, 4);
    // View times projection: the x scale is 2, and the translation (1, 2, 3) becomes (1 * 2, 2 *
    // 4, 3 * 8) = (2, 8, 24), read at elements 3, 7 and 11.
    EXPECT_EQ((std::vector<float>{worldViewProjection[0], worldViewProjection[3], worldViewProjection[7],
                                  worldViewProjection[11]}),
              (std::vector<float>{2, 2, 8, 24}));
}

TEST_F(LeavesTest, AGroupWithoutANameBindsKeysWithTwoDotsInARow)
{
    TuningControl tuning;
    const float distort[] = {1, 2, 3, 4};
    for (int index = 0; index < 4; ++index)
        tuning.GetValueRef(std::string("Leaves..WaveDistortX.") + "XYZW"[index]) = distort[index];
    tuning.GetValueRef("Leaves..Wind.ChangeFrequency") = 0.0f;
    tuning.GetValueRef("Leaves..Wind.MaxScale") = 0.7f;
    // With the minimum and maximum both 0.7, the gust scale is 0.7 whatever the time.
    tuning.GetValueRef("Leaves..Wind.MinScale") = 0.7f;
    // A manager without a scene is enough to bind tuning and update the wind.
    LeavesManager manager(nullptr);
    Leaves leaves(&manager);
    LeavesSetup::BindLeavesTuning(&leaves, TObjectGroup{"", {}}, tuning);
    leaves.UpdateWind();
    const D3DXVECTOR4 effective = leaves.GetEffectiveDistortX();
    EXPECT_FLOAT_EQ(effective.x, 0.7f);
    // Each distortion is scaled by the gust: 1 * 0.7 = 0.7 and 4 * 0.7 = 2.8.
    EXPECT_FLOAT_EQ(effective.w, 2.8f);
}

// The manager that reads its own list binds each group under its prefix: the three distortion values each
// fill a whole vector, the ambient colour comes from "Ambient.Leaves." + group, and missing values are made.
TEST_F(LeavesTest, AManagerWithItsOwnListBindsItsGroupsItself)
{
    ScenePack::Scene pack;
    for (const char* name : {"Fern01", "Fern02", "Oak01", "Stone"})
        AddTriangleObject(pack, name);
    Scene& scene = LoadPack(pack);
    // "Stone" is on no line, so it stays an ordinary scene object.
    storage.files["Foliage.txt"] = "[Fern]\nFern0[12]\n[Tree]\nOak01\n";
    TuningControl tuning;
    // One value fills all four components of the Fern leaves' y distortion.
    tuning.GetValueRef("Foliage.Fern.WaveDistort.Y") = 3;
    tuning.GetValueRef("Ambient.Leaves.Tree.G") = 0.5f;
    LeavesManager manager(&scene, &tuning, "Foliage", "Foliage.txt");
    ASSERT_EQ(manager.GetGroups().size(), 2u);
    EXPECT_EQ(manager.GetGroups()[0].name, "Fern");
    EXPECT_EQ(manager.GetLeavesCount(), 3);
    EXPECT_NE(scene.FindGeomObject("Stone"), nullptr);

    const Leaves& fern = *manager.FindLeaves("Fern02");
    EXPECT_EQ(fern.GetWaveDistortX(), D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(fern.GetWaveDistortY(), D3DXVECTOR4(3, 3, 3, 3));
    // With no ambient value tuned for Fern, its ambient is (1, 1, 1, 1).
    EXPECT_EQ(fern.GetAmbient(), D3DXVECTOR4(1, 1, 1, 1));
    const Leaves& oak = *manager.FindLeaves("Oak01");
    // Only the green of the Tree ambient was tuned.
    EXPECT_EQ(oak.GetAmbient(), D3DXVECTOR4(1, 0.5f, 1, 1));
    for (const char* made : {"Foliage.Tree.WaveDirY.W", "Foliage.Tree.Wind.MinScale", "Ambient.Leaves.Fern.B"})
        EXPECT_TRUE(tuning.Exists(made)) << made;
    // A wave frequency that is missing is made with the value 1.
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Foliage.Tree.WaveFrequency"), 1);

    tuning.GetValueRef("Foliage.Tree.WaveDistort.Z") = 2;
    // Writing the value alone is not the test; ChangeValue passes it on, and only the Tree group's
    // leaves take it.
    tuning.ChangeValue("Foliage.Tree.WaveDistort.Z", 2);
    EXPECT_EQ(oak.GetWaveDistortZ(), D3DXVECTOR4(2, 2, 2, 2));
    EXPECT_EQ(fern.GetWaveDistortZ(), D3DXVECTOR4(0, 0, 0, 0));
}

// Leaves drawn with their material's own effect: the wave values go into the technique's variables (the
// missing ones logged), and the fog reaches them as their object's render states.
TEST_F(LeavesTest, EffectDrawnLeavesTakeTheWaveValuesAndTheirObjectTheFog)
{
    // The effect declares two variables for its technique to take from the leaves; the leaves set
    // four more, which are missing from it.
    storage.files["PLAIN.XML"] = "<Effect><Name>BasicSwaying</Name><Condition/><Technique><Name>T</Name><Pass>"
                                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:waveDistortx\"/>"
                                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:waveDirx\"/>"
                                 "</Pass></Technique></Effect>";
    ScenePack::Scene pack;
    AddTriangleObject(pack, "Fern01", "FernMaterial");
    Scene& scene = LoadPack(pack);
    LeavesManager manager(&scene);
    manager.SetUseEffect(true);
    Leaves* leaves = manager.AddLeaves("Fern01");
    ASSERT_NE(leaves, nullptr);
    // The x distortion becomes (2, 2, 2, 2), as checked below.
    leaves->SetWaveDistort(2, 3, 4);
    leaves->SetWaveDirX(D3DXVECTOR4(1, 2, 3, 4));
    leaves->SetWaveFrequency(0.5f);
    leaves->UpdateWind();
    TestSupport::LogWatch log;
    leaves->SetEffectVariables();
    Technique* technique = leaves->GetGeomObject()->GetMesh(0)->GetMaterial()->GetTechnique();
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(*technique->GetVariable("waveDistortx")->GetVector(), D3DXVECTOR4(2, 2, 2, 2));
    // The x direction is scaled by the 0.5 frequency: (1, 2, 3, 4) becomes (0.5, 1, 1.5, 2).
    EXPECT_EQ(*technique->GetVariable("waveDirx")->GetVector(), D3DXVECTOR4(0.5f, 1, 1.5f, 2));
    size_t missing = 0;
    for (const std::string& message : log.Messages())
        missing += message.rfind("Error: Can't find variable \"", 0) == 0;
    // The four values the effect does not declare are each logged once.
    EXPECT_EQ(missing, 4u) << log.Text();

    // Colour, mode 2 and density 0.25; with the effect in use, the fog becomes the object's
    // render-state overrides, and no leaves vertex shader is set.
    manager.SelectShaders(TLeavesFogSettings{0xFF112233, 2, 0.25f, 0, 0});
    // Kept as a reference, so the check after the second selection sees the updated overrides.
    const RenderStateOverrides& overrides = leaves->GetGeomObject()->GetOverrides();
    EXPECT_TRUE(overrides.fogEnableOverride && overrides.fogEnable);
    EXPECT_TRUE(overrides.fogDensityOverride);
    EXPECT_FLOAT_EQ(overrides.fogDensity, 0.25f);
    EXPECT_EQ(overrides.fogColor, D3DCOLOR(0xFF112233));
    EXPECT_EQ(leaves->GetVertexShader(), nullptr);
    // Default settings turn the object's fog off.
    manager.SelectShaders(TLeavesFogSettings{});
    EXPECT_FALSE(overrides.fogEnable);
}

TEST(LeavesProjection, TheClipToTextureBiasHalvesTurnsAndMoves)
{
    const D3DXMATRIX bias = ClipToTextureBias();
    const std::pair<D3DXVECTOR3, D3DXVECTOR2> points[] = {
        {{-1, 1, 0}, {0, 0}}, {{1, -1, 0}, {1, 1}}, {{0, 0, 0.5f}, {0.5f, 0.5f}}};
    for (const auto& [clip, texture] : points) {
        D3DXVECTOR3 mapped;
        D3DXVec3TransformCoord(&mapped, &clip, &bias);
        EXPECT_FLOAT_EQ(mapped.x, texture.x);
        EXPECT_FLOAT_EQ(mapped.y, texture.y);
        EXPECT_FLOAT_EQ(mapped.z, clip.z);
    }
}

TEST_F(LeavesTest, TheLeavesFogTowardsTheScenesOneFogColour)
{
    TuningControl tuning;
    // Only Fog.Color.r, .g and .b feed the colour; "Fog.ColorR" and its 1.0 do not reach it.
    for (const auto& [path, value] : {std::pair{"Fog.Color.r", 0.5f},
                                      {"Fog.Color.g", 0.6f},
                                      {"Fog.Color.b", 0.64f},
                                      {"Fog.ColorR", 1.0f},
                                      {"Fog.Mode", 2.0f}})
        tuning.GetValueRef(path) = value;
    LeavesManager manager(nullptr);
    LeavesSetup::BindFogTuning(manager, tuning);
    // Truncated like FogChannel: 0.5 * 255 gives 127, 0.6 * 255 gives 153, and 0.64 * 255 = 163.2
    // gives 163.
    EXPECT_EQ(manager.GetFogSettings().color, D3DCOLOR_XRGB(127, 153, 163));
    EXPECT_EQ(manager.GetFogSettings().mode, 2);
}

// The leaves' fog mode and the frame's come from one tuned value; beyond the integers it saturates.
TEST_F(LeavesTest, AFogModeBeyondTheIntegersSaturates)
{
    LeavesManager manager(nullptr);
    TuningControl tuning;
    // 3e9 is beyond INT_MAX.
    tuning.GetValueRef("Fog.Mode") = 3e9f;
    LeavesSetup::BindFogTuning(manager, tuning);
    EXPECT_EQ(manager.GetFogSettings().mode, INT_MAX);
    EXPECT_EQ(SceneTuning::ReadFrameValues(tuning).fog.mode, D3DFOGMODE(INT_MAX));
    tuning.GetValueRef("Fog.Mode") = -3e9f;
    // NotifyAll passes the new value on to the manager bound above.
    tuning.NotifyAll();
    EXPECT_EQ(manager.GetFogSettings().mode, INT_MIN);
    // The frame reads INT_MIN as D3DFOG_NONE, while the manager keeps INT_MIN.
    EXPECT_EQ(SceneTuning::ReadFrameValues(tuning).fog.mode, D3DFOG_NONE);
}

TEST_F(LeavesTest, LeavesAreOrderedFarthestFirst)
{
    ScenePack::Scene pack;
    for (const auto& [name, x] : {std::pair{"Near", 5.0f}, {"Far", 50.0f}, {"Middle", 20.0f}}) {
        ScenePack::GeomObject* object = AddTriangleObject(pack, name);
        ScenePack::Scene placed;
        *object->mutable_object() =
            ScenePackWriter::AddGeomObject(&placed, name, ViewerTest::Moved(x), ScenePackWriter::kTopLevelParent)
                ->object();
    }
    Scene& scene = LoadPack(pack);
    // Updated first so the sort keys use the moved world positions.
    scene.GetRoot()->UpdateTransforms();
    const std::unique_ptr<Camera> camera = ViewerTest::MakeCamera("Camera01", 0, 1000);
    scene.SetCurrentCamera(camera.get());
    LeavesManager manager(&scene);
    for (const char* name : {"Near", "Far", "Middle"})
        ASSERT_NE(manager.AddLeaves(name), nullptr) << name;
    // Keys are computed from the current camera before sorting; the result runs from the largest x
    // to the smallest.
    manager.UpdateSortKeys();
    manager.SortByKey();
    std::vector<std::string> order;
    for (int index = 0; index < manager.GetLeavesCount(); ++index)
        order.push_back(manager.GetLeaves(index)->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"Far", "Middle", "Near"}));
    // Cleared before the unique_ptr frees the camera at the end of the test, so the scene no
    // longer points at it.
    scene.SetCurrentCamera(nullptr);
}

}  // namespace
