// Materials: finding the effect for the maps in use, meta effects compiled per material and shared through
// the cache, multi-light techniques, what a pass sets, copies and the effect-update observers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/EffectStorage.h"
#include "EffectsDeviceFixture.h"
#include "Effects/Material.h"
#include "Effects/EffectView.h"
#include "Graphics/NormalizationCubeMap.h"
#include "MaterialFixture.h"
#include "Support/ImageFiles.h"
#include "Support/LogWatch.h"
#include "Utils/TuningControl/TuningControl.h"

using EffectsTest::EffectText;
using EffectsTest::FloatBits;
using EffectsTest::MaterialFixture;
using TestSupport::LogWatch;

namespace {

// --- The effect search ---

TEST_F(MaterialFixture, TheFirstMatchingEffectWhoseConditionIsExactlyTheUsedMapsIsTaken)
{
    // The search runs under the default "Basic.*" pattern, so OtherBump is skipped by name even
    // though its maps match.
    storage.files["A.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    storage.files["B.XML"] = EffectText("OtherBump", {"Diffuse", "Bump"});
    // BasicBumpLight also asks for a light map, and BasicDiffuse lacks the bump map; the condition
    // must equal the used maps, neither more nor fewer.
    storage.files["C.XML"] = EffectText("BasicBumpLight", {"Diffuse", "Bump", "Light"});
    // Condition order does not matter: Bump then Diffuse still matches, and D.XML is taken ahead
    // of the identical BasicBump2 in E.XML.
    storage.files["D.XML"] = EffectText("BasicBump", {"Bump", "Diffuse"});
    storage.files["E.XML"] = EffectText("BasicBump2", {"Diffuse", "Bump"});
    Material material;
    material.SetMapUsed(kMapDiffuse, true);
    material.SetMapUsed(kMapBump, true);
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetEffectPart().GetEffect().GetName(), "BasicBump");
    EXPECT_EQ(material.GetPassCount(), 1);
}

// FindEffect over the state manager fills in the manager's device only when the part has none yet;
// a part with a device keeps it.
TEST_F(MaterialFixture, ASearchOverTheStateManagerTakesItsDeviceOnlyWhenThePartHasNone)
{
    storage.files["A.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    MaterialEffect fresh(nullptr);
    fresh.SetMapUsed(kMapDiffuse, true);
    fresh.FindEffect(*m_states);
    EXPECT_EQ(fresh.GetDevice(), m_device);
    EXPECT_TRUE(fresh.IsEffectFound());
    EXPECT_EQ(fresh.GetEffect().GetName(), "BasicDiffuse");

    // A device pointer distinct from m_device, so the check after FindEffect shows which device
    // the part kept.
    IDirect3DDevice9* other = reinterpret_cast<IDirect3DDevice9*>(&fresh);
    MaterialEffect placed(nullptr);
    placed.SetDevice(other);
    placed.FindEffect(*m_states);
    EXPECT_EQ(placed.GetDevice(), other);
    // placed flags no maps, and the test expects its search to find no effect.
    EXPECT_FALSE(placed.IsEffectFound());
}

// Diffuse plus Light has no matching effect: the pass count is 0, BeginPass returns E_FAIL, and
// the log names the material, the pattern and the used maps in slot order.
TEST_F(MaterialFixture, WithoutASuitableEffectNothingIsDrawn)
{
    storage.files["A.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    Material material;
    material.SetName("Stone");
    material.SetMapUsed(kMapDiffuse, true);
    material.SetMapUsed(kMapLight, true);
    LogWatch log;
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.BeginPass(m_device, 0, EffectView()), E_FAIL);
    EXPECT_EQ(material.GetTechnique(), nullptr);
    EXPECT_NE(log.PlainText().find("Stone: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse Light\n"),
              std::string::npos)
        << log.PlainText();
}

// An effect that matches but has no technique is also refused, and the log names the effect.
TEST_F(MaterialFixture, AnEffectWithoutTechniquesIsNotDrawn)
{
    storage.files["A.XML"] = "<Effect><Name>Basic</Name><Condition/></Effect>";
    Material material;
    LogWatch log;
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.BeginPass(m_device, 0, EffectView()), E_FAIL);
    EXPECT_NE(log.PlainText().find("Can't find valid technique in selected effect Basic\n"), std::string::npos);
}

// The used flags mark the material dirty only when a flag actually changes; GetPassCount runs the
// search and leaves it clean.
TEST_F(MaterialFixture, SettingTheSameUsedFlagAgainDoesNotMarkTheMaterialDirty)
{
    storage.files["A.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    Material material;
    material.SetMapUsed(kMapDiffuse, true);
    // Runs the effect search so the dirty flag starts cleared.
    material.GetPassCount();
    EXPECT_FALSE(material.IsDirty());
    material.SetMapUsed(kMapDiffuse, true);
    EXPECT_FALSE(material.IsDirty());
    material.SetMapUsed(kMapDiffuse, false);
    EXPECT_TRUE(material.IsDirty());
}

// NeedsTangents runs the effect search before any draw, so it is answered from the chosen effect's
// vertex declaration.
TEST_F(MaterialFixture, AMeshAskingForTangentsBeforeTheFirstDrawLearnsWhatItsEffectNeeds)
{
    storage.files["A.XML"] = "<Effect><Name>BasicBump</Name><Condition/><Technique><Pass><VertexShader>"
                             "<Declaration><Stream><Register Number='0' Type='Float3' Semantics='Position'/>"
                             "<Register Number='1' Type='Float3' Semantics='Tangent'/></Stream></Declaration>"
                             "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code>"
                             "</VertexShader></Pass></Technique></Effect>";
    storage.files["B.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    Material bumped;
    // With no maps this material matches A.XML, whose declaration has a Tangent register.
    EXPECT_TRUE(bumped.NeedsTangents());
    Material plain;
    plain.SetMapUsed(kMapDiffuse, true);
    // The diffuse-only material matches B.XML, which declares no vertex shader.
    EXPECT_FALSE(plain.NeedsTangents());
}

// --- Maps of a scene-pack record ---

TEST_F(MaterialFixture, PackMapsFillTheirSlots)
{
    struct Case {
        // Address-mode flags 2 on Diffuse let a following Alpha map merge into the DiffuseAlpha
        // slot.
        std::vector<std::pair<std::string, int32_t>> maps;  // type name, address-mode flags
        std::vector<int> used;
        std::string log;
    };
    // Merging needs Diffuse with flags 2 listed before Alpha; with Alpha first, or flags 0, both
    // stay in separate slots. Unknown names, including lower-case "diffuse", are logged and
    // skipped while the other maps still load.
    const Case cases[] = {
        {{{"Diffuse", 2}, {"Alpha", 0}}, {kMapDiffuseAlpha}, ""},
        {{{"Alpha", 0}, {"Diffuse", 2}}, {kMapDiffuse, kMapAlpha}, ""},
        {{{"Diffuse", 0}, {"Alpha", 0}}, {kMapDiffuse, kMapAlpha}, ""},
        {{{"DiffuseAlpha", 0}, {"EnvAlpha", 0}, {"Light", 0}}, {kMapLight, kMapDiffuseAlpha, kMapEnvironmentAlpha}, ""},
        {{{"Projection", 0}, {"Diffuse", 0}}, {kMapDiffuse}, "ERROR: material Rock, unknown map id Projection\n"},
        {{{"diffuse", 0}}, {}, "ERROR: material Rock, unknown map id diffuse\n"},
    };
    for (const Case& test : cases) {
        MaterialRecord record = PackRecord("Rock");
        for (const auto& [type, flags] : test.maps)
            record.textureMaps.push_back({type, MapSource(flags)});
        LogWatch log;
        Material material(record, images, &cache);
        std::vector<int> used;
        // Slots are scanned in id order, so the expected lists are in slot order, not pack order.
        for (int slot = 0; slot < kMapIdCount; ++slot) {
            if (material.IsMapUsed(slot))
                used.push_back(slot);
        }
        // The trace names the first map type of the failing case.
        EXPECT_EQ(used, test.used) << test.maps.front().first;
        if (!test.log.empty()) {
            EXPECT_NE(log.PlainText().find(test.log), std::string::npos) << log.PlainText();
        }
    }
}

// Each map kind, whether from the pack or set by the scene, must reach its effect variable, the
// texture bound at stage 0 and the stage's coordinate index.
TEST_F(MaterialFixture, EveryMapKindReachesItsVariableAndItsStage)
{
    struct Case {
        const char* packName;  // null: a map the scene gives the material, not the pack
        MapId id;
        const char* variable;
        Map* (*map)(Material&);
    };
    const Case cases[] = {
        {"Diffuse", kMapDiffuse, "Diffuse", [](Material& m) -> Map* { return m.GetDiffuseMap(); }},
        {"Diffuse2", kMapDiffuse2, "Diffuse2", [](Material& m) -> Map* { return m.GetDiffuse2Map(); }},
        {"Diffuse3", kMapDiffuse3, "Diffuse3", [](Material& m) -> Map* { return m.GetDiffuse3Map(); }},
        {"Bump", kMapBump, "Bump", [](Material& m) -> Map* { return m.GetBumpMap(); }},
        {"Environment", kMapEnvironment, "Environment", [](Material& m) -> Map* { return m.GetEnvironmentMap(); }},
        {"Alpha", kMapAlpha, "Alpha", [](Material& m) -> Map* { return m.GetAlphaMap(); }},
        {"Light", kMapLight, "Light", [](Material& m) -> Map* { return m.GetLightMap(); }},
        {"DiffuseAlpha", kMapDiffuseAlpha, "Diffuse", [](Material& m) -> Map* { return m.GetDiffuseAlphaMap(); }},
        {"EnvAlpha", kMapEnvironmentAlpha, "EnvironmentAlpha",
         [](Material& m) -> Map* { return m.GetEnvironmentAlphaMap(); }},
        {nullptr, kMapProjection, "Projection", [](Material& m) -> Map* { return m.GetProjectionMap(); }},
        {nullptr, kMapSpecular, "Specular", [](Material& m) -> Map* { return m.GetSpecularMap(); }},
    };
    // One effect per slot name, whose only stage reads that map's texture and coordinate set.
    for (const Case& test : cases) {
        // The DiffuseAlpha map reads the "Diffuse" variable, so that case and the Diffuse case
        // write the same Diffuse.XML text.
        const std::string name = test.variable;
        storage.files[name + ".XML"] = "<Effect><Name>Basic" + name + "</Name><Condition><Texture>" + name +
                                       "</Texture></Condition><Technique><Name>T</Name><Pass><Stage>"
                                       "<Texture Value='Variable:" +
                                       name + "'/><TextureStageState State='TexCoordIndex' Value='Variable:" + name +
                                       "TexCoordIndex'/></Stage></Pass></Technique></Effect>";
    }
    // Every map its own image and coordinate set, so no map can stand in for another.
    std::vector<TestSupport::Bytes> bitmaps;
    // Reserving keeps the outer vector from reallocating while images holds pointers into its
    // elements.
    bitmaps.reserve(std::size(cases));
    for (const Case& test : cases) {
        const std::string image = std::string(test.packName ? test.packName : test.variable) + ".bmp";
        SCOPED_TRACE(image);
        // Each image gets its own grey, 0x101010 times the case number, so no texture can pass for
        // another.
        bitmaps.push_back(TestSupport::MakeBmp(4, 4, 0x101010 * static_cast<uint32_t>(bitmaps.size() + 1)));
        images[image] = TextureData{bitmaps.back().data(), static_cast<UINT>(bitmaps.back().size())};
        TextureMapSource source = MapSource(0);
        source.images = {image};
        // The coordinate channel is the case number, 1 to 11, likewise unique.
        source.texCoordChannel = static_cast<int32_t>(bitmaps.size());
        MaterialRecord record = PackRecord("Rock");
        if (test.packName)
            record.textureMaps.push_back({test.packName, source});
        Material material(record, images, &cache);
        if (!test.packName) {
            // Projection and Specular are not pack map names, so they are initialised directly and
            // flagged used by hand.
            test.map(material)->Init(source, images, &cache, "");
            material.SetMapUsed(test.id, true);
        }
        ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
        IDirect3DBaseTexture9* expected = test.map(material)->GetTexture();
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(*material.GetTechnique()->GetVariable(test.variable)->GetTexture(), expected);
        IDirect3DBaseTexture9* bound = nullptr;
        // GetTexture adds a reference, which is released once the pointer has been compared.
        m_device->GetTexture(0, &bound);
        EXPECT_EQ(bound, expected);
        if (bound)
            bound->Release();
        DWORD index = 0;
        m_device->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &index);
        // The stage's coordinate index must equal the one the map reports.
        EXPECT_EQ(index, test.map(material)->GetTexCoordIndex());
    }
}

// The merged DiffuseAlpha slot is searched under the name "Diffuse", so BasicDiffuse matches and
// BasicAlpha does not, while the material still reports alpha.
TEST_F(MaterialFixture, AMergedDiffuseAndAlphaMapIsSearchedAsDiffuse)
{
    storage.files["A.XML"] = EffectText("BasicAlpha", {"Diffuse", "Alpha"});
    storage.files["B.XML"] = EffectText("BasicDiffuse", {"Diffuse"});
    MaterialRecord record = PackRecord("Leaf");
    record.textureMaps = {{"Diffuse", MapSource(2)}, {"Alpha", MapSource(0)}};
    Material material(record, images, &cache);
    material.GetPassCount();
    EXPECT_EQ(material.GetEffectPart().GetEffect().GetName(), "BasicDiffuse");
    EXPECT_TRUE(material.HasAlpha());
}

// --- What a pass sets ---

TEST_F(MaterialFixture, APassSetsTheMaterialAlphaReferenceAndCulling)
{
    // An effect with no condition, so materials without maps find it.
    storage.files["A.XML"] = EffectText("Basic", {});
    Material twoSided;
    twoSided.SetAlphaRef(77);
    ASSERT_EQ(twoSided.BeginPass(m_device, 0, EffectView()), 0);
    // A material built without a record draws two-sided, with culling off and its own alpha
    // reference.
    EXPECT_EQ(m_states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ALPHAREF), 77u);
    D3DMATERIAL9 set{};
    m_device->GetMaterial(&set);
    // The default material's diffuse red is 1.
    EXPECT_EQ(set.Diffuse.r, 1.0f);

    MaterialRecord record = PackRecord("OneSided");
    record.diffuse = {0.25f, 0.5f, 0.75f, 1};
    record.alphaRef = 12;
    Material oneSided(record, images, &cache);
    ASSERT_EQ(oneSided.BeginPass(m_device, 0, EffectView()), 0);
    // A pack record draws one-sided with counter-clockwise culling unless it sets twoSided, and
    // its alpha reference and diffuse colour reach the device.
    EXPECT_EQ(m_states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ALPHAREF), 12u);
    m_device->GetMaterial(&set);
    EXPECT_EQ(set.Diffuse.b, 0.75f);

    record.twoSided = true;
    Material packTwoSided(record, images, &cache);
    ASSERT_EQ(packTwoSided.BeginPass(m_device, 0, EffectView()), 0);
    EXPECT_EQ(m_states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
}

// --- Meta effects ---

TEST_F(MaterialFixture, TheMixModeOfTheUserDataChoosesTheMetaEffectAndItsNumber)
{
    // MatDiffMix prints a technique named "Mix" plus the mix number, so the technique name shows
    // which number the compile saw.
    AddMixEffects();
    struct Case {
        const char* metadata;
        const char* technique;  // "-" for no technique
        bool hasValue;
    };
    // An unknown mode such as SCREEN still selects the meta effect, with number 0; a missing key
    // or text that is not JSON falls back to BasicPlain and stores no value.
    const Case cases[] = {
        {R"({"diffuseMixMode":"OVERLAY"})", "Mix2", true},
        {R"({"diffuseMixMode":"ADD"})", "Mix3", true},
        {R"({"diffuseMixMode":"SCREEN"})", "Mix0", true},
        {R"({"other":1})", "Plain", false},
        {"not json", "Plain", false},
    };
    for (const Case& test : cases) {
        MaterialRecord record = PackRecord("M");
        record.metadata = test.metadata;
        Material material(record, images, &cache);
        ASSERT_NE(material.GetTechnique(), nullptr) << test.metadata;
        EXPECT_EQ(material.GetTechnique()->GetName(), test.technique) << test.metadata;
        EXPECT_EQ(material.GetValues().count("MatDiffMixType"), test.hasValue ? 1u : 0u) << test.metadata;
    }
}

// Compiled meta effects are cached by file and value set: a second material with the same number
// reuses the entry, yet draws its own technique copy.
TEST_F(MaterialFixture, MaterialsWithTheSameMixNumberShareOneCompilation)
{
    AddMixEffects();
    EffectManager* manager = EffectManager::GetMainInstance();
    auto make = [this](const char* mode) {
        MaterialRecord record = PackRecord("M");
        record.metadata = std::string(R"({"diffuseMixMode":")") + mode + "\"}";
        auto material = std::make_unique<Material>(record, images, &cache);
        material->GetPassCount();
        return material;
    };
    auto first = make("OVERLAY");
    // The cache key is the effect file plus the value map, here MatDiffMixType 2 for OVERLAY.
    const Effect* cached = manager->FindConcreteEffect("MIX.XML", {{"MatDiffMixType", 2}});
    ASSERT_NE(cached, nullptr);
    auto second = make("OVERLAY");
    EXPECT_EQ(manager->FindConcreteEffect("MIX.XML", {{"MatDiffMixType", 2}}), cached) << "no second entry";
    EXPECT_EQ(second->GetTechnique()->GetName(), "Mix2");
    EXPECT_NE(second->GetTechnique(), first->GetTechnique()) << "each material draws its own copy";
    // MULTIPLY's number 1 is compiled only once a material asks for it.
    EXPECT_EQ(manager->FindConcreteEffect("MIX.XML", {{"MatDiffMixType", 1}}), nullptr);
    auto third = make("MULTIPLY");
    EXPECT_NE(manager->FindConcreteEffect("MIX.XML", {{"MatDiffMixType", 1}}), nullptr);

    // The number reaches the value's variable before each pass.
    ASSERT_EQ(third->BeginPass(m_device, 0, EffectView()), 0);
    // BeginPass copies the stored number into the bound variable.
    EXPECT_EQ(third->GetValues().at("MatDiffMixType").variable->GetDWORD(), 1u);
}

// The meta text reads DiffuseTexCoordIndex, so a new coordinate channel on the diffuse map must
// trigger one recompile and no more.
TEST_F(MaterialFixture, AChangedTextureCoordinateIndexRecompilesTheMetaEffectOnce)
{
    storage.files["A.XML"] = "<Effect><Name>BasicCoords</Name><Condition><Texture>Diffuse</Texture></Condition>"
                             "<lua>print('<Technique><Name>Coords' .. Variable.DiffuseTexCoordIndex .. "
                             "'</Name><Pass/></Technique>')</lua></Effect>";
    Material material;
    material.SetMapUsed(kMapDiffuse, true);
    ASSERT_NE(material.GetTechnique(), nullptr);
    // The map's default coordinate index is 0.
    EXPECT_EQ(material.GetTechnique()->GetName(), "Coords0");

    TextureMapSource second;
    second.texCoordChannel = 1;
    material.GetDiffuseMap()->Init(second, images, &cache, "");
    // The first BeginPass after the change leaves the material dirty, and GetTechnique then yields
    // the Coords1 compile.
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    EXPECT_TRUE(material.IsDirty());
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetTechnique()->GetName(), "Coords1");
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    // On the next pass the stored index matches the compiled one, so the material stays clean.
    EXPECT_FALSE(material.IsDirty()) << "the new index is the compiled one";
}

TEST_F(MaterialFixture, AMetaTextThatKeepsReadingNewNamesIsStoppedWithAnError)
{
    // Each run starts a fresh Lua state, but the processor time differs between runs, so every run asks
    // for a name the material has not seen.
    storage.files["A.XML"] = "<Effect><Name>BasicEndless</Name><Condition><Texture>Diffuse</Texture></Condition>"
                             "<lua>local unused = Variable['Name' .. string.format('%.6f', os.clock())]; "
                             "print('<Technique><Name>Endless</Name><Pass/></Technique>')</lua></Effect>";
    LogWatch log;
    Material material;
    material.SetMapUsed(kMapDiffuse, true);
    // Asking for the technique runs the search and the repeated meta runs; the cap of 64 runs ends
    // them with a logged error.
    material.GetTechnique();
    EXPECT_NE(log.PlainText().find("Error: meta effect A.XML still reads new names after 64 runs\n"), std::string::npos)
        << log.PlainText();
}

// --- Multi-light techniques ---

TEST_F(MaterialFixture, AnOmniPassTechniqueDrawsItsPassesOncePerEnabledLight)
{
    // BasicOmni's OmniPass technique has two passes, each reading LightPosition; AmbientOne
    // supplies the ambient pass.
    AddOmniEffects(2);
    Material material;
    material.SetAmbientEffectPattern("Ambient.*");
    const DWORD slots[] = {1, 4, 6};
    for (DWORD slot : slots)
        EnableLight(slot, static_cast<float>(slot));
    // Later passes get this depth bias, stored as float bits.
    SetMultipassDepthBias(0.25f);

    // Seven passes: one ambient pass plus two passes for each of the three enabled lights.
    ASSERT_EQ(material.GetPassCount(), 7);
    MaterialEffect& part = material.GetEffectPart();
    // The ambient pass counts as light 0, the first enabled slot.
    const int expectedSlots[] = {1, 1, 1, 4, 4, 6, 6};
    const int expectedPassIndex[] = {0, 0, 1, 0, 1, 0, 1};
    for (int pass = 0; pass < 7; ++pass) {
        EXPECT_EQ(part.GetLightSlotForPass(pass), expectedSlots[pass]) << pass;
        EXPECT_EQ(part.GetTechniquePassIndex(pass), expectedPassIndex[pass]) << pass;
        ASSERT_EQ(material.BeginPass(m_device, pass, EffectView()), 0);
        // Only the ambient pass writes depth; light passes are drawn over it with z writes off and
        // the bias applied.
        EXPECT_EQ(m_states->GetRenderState(D3DRS_ZWRITEENABLE), pass == 0 ? DWORD(TRUE) : DWORD(FALSE)) << pass;
        EXPECT_EQ(m_states->GetRenderState(D3DRS_DEPTHBIAS), pass == 0 ? 0u : FloatBits(0.25f)) << pass;
        if (pass > 0) {
            const D3DXVECTOR4 position = *material.GetTechnique()->GetVariable("LightPosition")->GetVector();
            // EnableLight put each light at x equal to its slot, so the position shows which light
            // the pass lit; w comes back 0.
            EXPECT_EQ(position, D3DXVECTOR4(static_cast<float>(expectedSlots[pass]), 0, 0, 0)) << pass;
        }
    }
    // The depth bias outlives the material, so it is put back to 0.001 for later tests.
    SetMultipassDepthBias(0.001f);
}

// With no enabled light only the ambient pass remains, and it writes depth.
TEST_F(MaterialFixture, WithoutLightsAnOmniPassMaterialDrawsItsAmbientPassesOnly)
{
    AddOmniEffects(2);
    Material material;
    material.SetAmbientEffectPattern("Ambient.*");
    EXPECT_EQ(material.GetPassCount(), 1);
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    // AmbientOne's pass sets no stage states, yet stage 0 takes its second colour argument from
    // the texture factor.
    EXPECT_EQ(m_states->GetTextureStageState(0, D3DTSS_COLORARG2), DWORD(D3DTA_TFACTOR));
}

// An OmniPass technique with no passes is refused even with a light enabled: no passes are counted
// and BeginPass fails.
TEST_F(MaterialFixture, AnOmniPassTechniqueWithoutPassesIsRefused)
{
    AddOmniEffects(0);
    Material material;
    material.SetAmbientEffectPattern("Ambient.*");
    EnableLight(0, 1);
    LogWatch log;
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.BeginPass(m_device, 0, EffectView()), E_FAIL);
}

TEST_F(MaterialFixture, AnAmbientEffectWithoutTechniquesCountsAsNotFound)
{
    AddOmniEffects(1);
    // 0.XML holds an ambient-named effect without techniques.
    storage.files["0.XML"] = "<Effect><Name>AmbientEmpty</Name><Condition/></Effect>";
    Material material;
    material.SetName("Lit");
    material.SetAmbientEffectPattern("Ambient.*");
    EnableLight(2, 1);
    LogWatch log;
    // The ambient effect counts as not found, so only the one light pass is drawn, and the log
    // says so with an empty map list.
    EXPECT_EQ(material.GetPassCount(), 1) << "the light pass only";
    EXPECT_NE(log.PlainText().find("Lit: FAILED to find suitable ambient effect \"Ambient.*\" with maps:\n"),
              std::string::npos)
        << log.PlainText();
}

// The ambient meta effect reads LightTexCoordIndex, so materials with different light-map channels
// get their own compiles.
TEST_F(MaterialFixture, TheAmbientMetaEffectIsCompiledForEachMaterialWithoutChangingTheCatalogue)
{
    storage.files["A.XML"] = "<Effect><Name>BasicLit</Name><Condition><Texture>Light</Texture></Condition>"
                             "<Technique><Name>OmniPass</Name><Pass/></Technique></Effect>";
    storage.files["B.XML"] = "<Effect><Name>AmbientCoords</Name><Condition><Texture>Light</Texture></Condition>"
                             "<lua>print('<Technique><Name>Ambient' .. Variable.LightTexCoordIndex .. "
                             "'</Name><Pass/></Technique>')</lua></Effect>";
    // Each material flags a light map, whose channel is set through Init from the fixture's images
    // and cache.
    auto lit = [this](int32_t channel) {
        auto material = std::make_unique<Material>();
        material->SetAmbientEffectPattern("Ambient.*");
        material->SetMapUsed(kMapLight, true);
        TextureMapSource source;
        source.texCoordChannel = channel;
        material->GetLightMap()->Init(source, images, &cache, "");
        return material;
    };
    auto first = lit(1);
    auto second = lit(2);
    ASSERT_NE(first->GetAmbientTechnique(), nullptr);
    ASSERT_NE(second->GetAmbientTechnique(), nullptr);
    EXPECT_EQ(first->GetAmbientTechnique()->GetName(), "Ambient1");
    EXPECT_EQ(second->GetAmbientTechnique()->GetName(), "Ambient2");
    Effect* catalogued = EffectManager::GetMainInstance()->FindEffect({"Light"}, "Ambient.*");
    ASSERT_NE(catalogued, nullptr);
    // Compiling per material leaves the catalogued meta effect with no techniques.
    EXPECT_EQ(catalogued->GetTechniqueCount(), 0) << "the catalogue's meta effect stays uncompiled";
}

// --- Copies, observers and helpers ---

TEST_F(MaterialFixture, ACopyUnderANewNameHasItsOwnMapsAndTechnique)
{
    storage.files["A.XML"] = EffectText("Special", {"Diffuse"});
    Material source;
    source.SetName("Source");
    source.SetEffectPattern("Special");
    source.SetMapUsed(kMapDiffuse, true);
    ASSERT_NE(source.GetTechnique(), nullptr);

    // The copy takes the new name and its own map objects, and its map list points at its own
    // maps, not the source's.
    Material copy(source, "Copy");
    EXPECT_EQ(copy.GetName(), "Copy");
    EXPECT_TRUE(copy.IsMapUsed(kMapDiffuse));
    EXPECT_NE(copy.GetDiffuseMap(), source.GetDiffuseMap());
    EXPECT_EQ(copy.GetEffectPart().GetMapList()[kMapDiffuse].map, copy.GetDiffuseMap());
    ASSERT_NE(copy.GetTechnique(), nullptr);
    // The copy draws its own technique of the same effect.
    EXPECT_NE(copy.GetTechnique(), source.GetTechnique());
    EXPECT_EQ(copy.GetEffectPart().GetEffect().GetName(), "Special");
}

// Each material, copies included, stays registered with the effect manager until destroyed.
TEST_F(MaterialFixture, MaterialsAreListedWithTheEffectManagerForTheirLifetime)
{
    EffectManager* manager = EffectManager::GetMainInstance();
    const size_t before = manager->GetObserverCount();
    {
        Material material;
        EXPECT_EQ(manager->GetObserverCount(), before + 1);
        Material copy(material, "Copy");
        EXPECT_EQ(manager->GetObserverCount(), before + 2);
    }
    EXPECT_EQ(manager->GetObserverCount(), before);
}

// Notify with an effect of the material's name marks it dirty and drops its value bindings; any
// other name changes nothing.
TEST_F(MaterialFixture, ARecompiledEffectOfTheMaterialMarksItDirtyAndUnbindsItsValues)
{
    AddMixEffects();
    MaterialRecord record = PackRecord("M");
    record.metadata = R"({"diffuseMixMode":"OVERLAY"})";
    Material material(record, images, &cache);
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    ASSERT_NE(material.GetValues().at("MatDiffMixType").variable, nullptr);

    auto other = std::make_shared<Effect>();
    other->SetName("Unrelated");
    // An unrelated effect name leaves the material clean.
    EffectManager::GetMainInstance()->Notify(other);
    EXPECT_FALSE(material.IsDirty());

    auto same = std::make_shared<Effect>();
    same->SetName(material.GetEffectPart().GetEffect().GetName());
    EffectManager::GetMainInstance()->Notify(same);
    EXPECT_TRUE(material.IsDirty());
    // The binding is cleared until the next pass.
    EXPECT_EQ(material.GetValues().at("MatDiffMixType").variable, nullptr);
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    // BeginPass rebinds the value, and the OVERLAY number 2 reaches the new technique's variable.
    EXPECT_EQ(material.GetTechnique()->GetVariable("MatDiffMixType")->GetDWORD(), 2u);
}

// ParamZ='Z' ties the constant's z component to the tuning name "P.Z", prefix included.
TEST_F(MaterialFixture, TunedVariablesFollowTheMaterialsCurrentTechnique)
{
    storage.files["A.XML"] =
        "<Effect><Name>Basic</Name><Condition/>"
        "<Technique><Name>First</Name><Pass>"
        "<VertexShaderConstant Type='Float4' Value='Variable:Colour' ParamZ='Z'/></Pass></Technique>"
        "<Technique><Name>Second</Name><Pass>"
        "<VertexShaderConstant Type='Float4' Value='Variable:Colour' ParamZ='Z'/></Pass></Technique>"
        "</Effect>";
    TuningControl tuning;
    Material material;
    material.RegisterTuning(tuning, "P.");
    Technique* first = material.GetTechnique();
    ASSERT_NE(first, nullptr);
    tuning.ChangeValue("P.Z", 0.5f);
    // The tuned value lands only in z; the other components stay 0.
    EXPECT_EQ(*first->GetVariable("Colour")->GetVector(), D3DXVECTOR4(0, 0, 0.5f, 0));

    // After switching techniques, tuning reaches the new technique and leaves the old one at 0.5.
    ASSERT_TRUE(material.SelectTechniqueByName("Second"));
    tuning.ChangeValue("P.Z", 2.0f);
    Technique* second = material.GetTechnique();
    EXPECT_EQ(second->GetName(), "Second");
    EXPECT_EQ(*second->GetVariable("Colour")->GetVector(), D3DXVECTOR4(0, 0, 2.0f, 0));
    EXPECT_EQ(*first->GetVariable("Colour")->GetVector(), D3DXVECTOR4(0, 0, 0.5f, 0));
}

TEST_F(MaterialFixture, MapNamesAndHelpers)
{
    // These names follow MapId order, so each index is the expected id.
    const char* names[] = {"Diffuse", "Diffuse2",     "Diffuse3", "Bump",       "Environment", "Alpha",
                           "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (int id = 0; id < kMapIdCount; ++id)
        EXPECT_EQ(MapIdFromName(names[id]), id);
    // "EnvironmentAlpha" is a variable name, not a map name, so the lookup returns kMapIdCount as
    // not found.
    EXPECT_EQ(MapIdFromName("EnvironmentAlpha"), kMapIdCount);

    // The blank material has zero diffuse and ambient and draws two-sided.
    std::unique_ptr<Material> blank(CreateBlankMaterial());
    EXPECT_EQ(blank->GetD3DMaterial().Diffuse.r, 0.0f);
    EXPECT_EQ(blank->GetD3DMaterial().Ambient.a, 0.0f);
    EXPECT_TRUE(blank->IsTwoSided());

    Material material;
    material.SetName("Bark");
    material.SetMapUsed(kMapLight, true);
    material.SetMapUsed(kMapEnvironmentAlpha, true);
    material.SetMapUsed(kMapDiffuse, true);
    LogWatch log;
    material.DumpMaps();
    // DumpMaps lists used maps in slot order, not the order they were flagged.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Material: Bark", "Maps: Diffuse, EnvAlpha, Light"}));
    // The mask sets bits 0, 6 and 8 for Diffuse, Light and EnvAlpha, 1 + 64 + 256 = 0x141; the
    // second number is the 11 slots.
    EXPECT_EQ(material.GetUsedMapMask(), (std::pair<uint32_t, uint32_t>{0x141, 11}));

    const std::vector<MapSlot>& slots = material.GetEffectPart().GetMapList();
    ASSERT_EQ(slots.size(), 11u);
    // The merged slot carries the variable name "Diffuse", and EnvAlpha's slot is named
    // "EnvironmentAlpha".
    EXPECT_EQ(slots[kMapDiffuseAlpha].name, "Diffuse");
    EXPECT_EQ(slots[kMapDiffuseAlpha].map, material.GetDiffuseAlphaMap());
    EXPECT_EQ(slots[kMapEnvironmentAlpha].name, "EnvironmentAlpha");
    // Both the effect and ambient patterns default to "Basic.*".
    EXPECT_EQ(material.GetEffectPart().GetEffectPattern(), "Basic.*");
    EXPECT_EQ(material.GetEffectPart().GetAmbientEffectPattern(), "Basic.*");
}

}  // namespace
