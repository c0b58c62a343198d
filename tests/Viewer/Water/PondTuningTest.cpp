// The pond's tuning paths: their names per group and option, the shipped tuning text's values reaching the
// effect, the flag threshold, and the registrations surviving neither a second registration twice nor the
// pond.
#include "PondFixture.h"
#include "Utils/TuningControl/StructLoader.h"

namespace WaterTest {
namespace {

// Adds a probe to the pond fixture that nudges one tuning path and checks whether any of the
// pond's outputs move.
class PondTuning : public PondFixture {
protected:
    // Every path whose value the pond's callbacks follow: a change of each that the pond sees.
    bool Follows(const std::string& path)
    {
        // Takes a snapshot of everything the pond's callbacks can change: all parameter vectors,
        // the projection scale, the wireframe flag, the clip plane and the depth factor. It then
        // raises the path by 0.75 and compares. A path at 0, such as Water.WireframeMode, becomes
        // 0.75, which is above the one-half threshold, so the flag test sees it too.
        const float before = tuning.GetValueRef(path);
        const D3DXVECTOR4 scale = pond->GetProjectionScale();
        const std::array<D3DXVECTOR4, kWaterParamCount> values = Values();
        const bool wireframe = pond->IsWireframe();
        const D3DXPLANE clip = pond->GetClipPlane();
        const float depthFactor = pond->GetDepthFactor();
        // The new value is written into the stored value and then announced through ChangeValue,
        // which is what runs the registered callbacks; the other tests set values the same way.
        tuning.GetValueRef(path) = before + 0.75f;
        tuning.ChangeValue(path, before + 0.75f);
        const bool changed = Values() != values || pond->GetProjectionScale() != scale ||
                             pond->IsWireframe() != wireframe || pond->GetClipPlane() != clip ||
                             pond->GetDepthFactor() != depthFactor;
        // Putting back the old value also goes through ChangeValue, so each call of Follows fires
        // a path's callbacks twice and leaves the tuning value where it was.
        tuning.GetValueRef(path) = before;
        tuning.ChangeValue(path, before);
        return changed;
    }
    // Reads one vector per WaterParam index, from 0 up to kWaterParamCount, so comparing two
    // arrays with != covers every parameter at once.
    std::array<D3DXVECTOR4, kWaterParamCount> Values() const
    {
        std::array<D3DXVECTOR4, kWaterParamCount> values;
        for (size_t i = 0; i < kWaterParamCount; ++i)
            values[i] = pond->GetVectorValue(static_cast<WaterParam>(i));
        return values;
    }
    // Loads the shipped tuning text in the struct loader's keep-disabled mode before any pond
    // registration, so the registration finds the file's values in place of its defaults.
    void LoadShippedTuning() { ASSERT_TRUE(tuning.LoadFromFileWithReport(QUILLMERE_TUNING_FILE, kKeepDisabled)); }

    static constexpr int kKeepDisabled = TuningControl::CStructLoader::ModeKeepDisabled;
};

TEST_F(PondTuning, TheShippedTextReachesTheStoredValues)
{
    LoadShippedTuning();
    Scene& scene = PondScene();
    // Turning on the specular light makes the specular paths part of the registration.
    SetUpPond(scene, true);
    EXPECT_TRUE(tuning.Exists("Water.Bump.TexCoord.Correction_X"));
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Water.Bump.TexCoord.Correction_Y"), 0.5f);
    ExpectVector(pond->GetVectorValue(WaterParam::BumpCorrection), D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0));
    EXPECT_FLOAT_EQ(pond->GetFloatValue(WaterParam::FogDensity), 0.00001f);
    EXPECT_FLOAT_EQ(pond->GetFloatValue(WaterParam::FogDensity2), 1e-10f);
    // The stored projection scale is 0.45, but the pond's own scale below is 0.9, twice the stored
    // x and y, while z and w stay 1.
    ExpectVector(pond->GetVectorValue(WaterParam::ProjectionScale), D3DXVECTOR4(0.45f, 0.45f, 1, 1));
    ExpectVector(pond->GetProjectionScale(), D3DXVECTOR4(0.9f, 0.9f, 1, 1));
    ExpectVector(pond->GetVectorValue(WaterParam::FogColor), D3DXVECTOR4(0.5f, 0.6f, 0.64f, 1));
    EXPECT_FLOAT_EQ(pond->GetFloatValue(WaterParam::BumpAttenuationMax), 58000);
    EXPECT_FLOAT_EQ(pond->GetFloatValue(WaterParam::SpecularPower), 1000);
    EXPECT_FLOAT_EQ(pond->GetFloatValue(WaterParam::SpecularIntensityPixel), 1) << "absent from the text: default";
    EXPECT_FLOAT_EQ(pond->GetDepthFactor(), 0.0021999553f);
    // This is the refraction plane that a clip plane shift of 3 gives in the shallow water tests:
    // normal (0, 0, -1) and d = 5 + 3 = 8.
    EXPECT_TRUE(Near(pond->GetClipPlane(), D3DXPLANE(0, 0, -1, kWaterHeight + 3), 4));

    // Compiled, the effect receives what was stored.
    ASSERT_EQ(pond->Rebuild(), D3D_OK);
    // Reads the value back from the compiled effect through the parameter's handle; 1e-10 checks
    // that a value this small reaches the effect unchanged.
    float sent = 0;
    pond->GetEffect()->GetFloat(pond->GetHandle(WaterParam::FogDensity2), &sent);
    EXPECT_FLOAT_EQ(sent, 1e-10f);
}

TEST_F(PondTuning, LowQualityReadsItsOwnAttenuationPaths)
{
    LoadShippedTuning();
    Scene& scene = PondScene();
    // Low quality is set before the registration, so the attenuation is bound to the LowQuality
    // paths; the file's 100000 reaches BumpAttenuationMax, and changing the HiQuality path moves
    // nothing.
    pond->SetLowQuality(1);
    SetUpPond(scene);
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Water.Bump.Attenuation_LowQuality.Min"), 0);
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Water.Bump.Attenuation_LowQuality.Max"), 100000);
    EXPECT_FLOAT_EQ(pond->GetFloatValue(WaterParam::BumpAttenuationMax), 100000);
    EXPECT_TRUE(Follows("Water.Bump.Attenuation_LowQuality.Max"));
    EXPECT_FALSE(Follows("Water.Bump.Attenuation_HiQuality.Max"));
}

TEST_F(PondTuning, EachGroupFollowsItsPathsAndOnlyThem)
{
    Scene& scene = PondScene();
    // Specular is on, so Water.Specular.Intensity can be among the followed paths.
    SetUpPond(scene, true);
    const char* const followed[] = {"Water.Bump.TexCoord.Tile",
                                    "Water.Bump.TexCoord.Correction_Y",
                                    "Fog.WaterDensity",
                                    "Fog.Color.r",
                                    "Fog.Color.b",
                                    "Water.WireframeMode",
                                    "Water.Refraction.Intensity",
                                    "Water.Refraction.DepthFactor",
                                    "Water.Refraction.FogColor.R",
                                    "Water.Refraction.ShadeColor.G",
                                    "Water.Refraction.Attenuation",
                                    "Water.Reflection.FresnelPow",
                                    "Water.Reflection.Color.B",
                                    "Water.Reflection.PlanarVsCubemapFactor",
                                    "Water.ProjectionScale.Y",
                                    "Water.Specular.Intensity",
                                    "Water.ClipPlaneShift"};
    for (const char* path : followed)
        EXPECT_TRUE(Follows(path)) << path;
    // These are near misses of followed paths: a flat "Fog.ColorR" beside "Fog.Color.r", the alpha
    // components of colours whose R, G and B are followed, ProjectionShift beside ProjectionScale,
    // and a froth path.
    const char* const inert[] = {"Fog.ColorR", "Water.Refraction.FogColor.A", "Water.Reflection.Color.A",
                                 "Water.ProjectionShift.X", "Water.Froth.Width"};
    for (const char* path : inert)
        EXPECT_FALSE(Follows(path)) << path;
}

TEST_F(PondTuning, SimpleDiffuseRegistersNoRefractionReflectionOrProjection)
{
    Scene& scene = PondScene();
    // The second option selects the simple diffuse water. Only RegisterTuning runs here, with no
    // SetUpPond, so the scene is loaded but never used.
    pond->SetOptions(true, true);
    pond->RegisterTuning("Water", &tuning);
    for (const char* path : {"Water.Refraction.Intensity", "Water.Refraction.ShadeColor.R",
                             "Water.Reflection.Intensity", "Water.ProjectionScale.X", "Water.Specular.Power"})
        EXPECT_FALSE(tuning.Exists(path)) << path;
    for (const char* path : {"Water.Diffuse.Texture.Tiling_X", "Water.Diffuse.Alpha", "Water.Bump.TexCoord.Tile",
                             "Fog.Color.g", "Water.ClipPlaneShift"})
        EXPECT_TRUE(tuning.Exists(path)) << path;
    (void)scene;
}

TEST_F(PondTuning, TheWireframeFlagIsSetAboveOneHalf)
{
    Scene& scene = PondScene();
    SetUpPond(scene);
    // 0.5 itself does not set the flag, 0.51 does, and going back to 0 clears it again, so the
    // flag follows every change in both directions.
    for (const auto& [value, expected] : {std::pair{0.5f, false}, {0.51f, true}, {0.0f, false}}) {
        tuning.GetValueRef("Water.WireframeMode") = value;
        tuning.ChangeValue("Water.WireframeMode", value);
        EXPECT_EQ(pond->IsWireframe(), expected) << value;
    }
}

TEST_F(PondTuning, ARebuildRegistersNoSecondCallbackAndAGonePondIsNotCalled)
{
    Scene& scene = PondScene();
    SetUpPond(scene);
    int calls = 0;
    // The test's own callback on a pond path counts its calls; it is called once when it is
    // registered.
    tuning.Register("Water.Reflection.FresnelPow", [&](float) { ++calls; });
    const size_t bindings = pond->GetTuningBindingCount();
    // A lost device followed by renders makes the pond rebuild and register again; the binding
    // count must stay where it was.
    pond->OnLostDevice();
    pond->Render();
    pond->Render();
    EXPECT_EQ(pond->GetTuningBindingCount(), bindings) << "the rebuilds bound no path twice";
    EXPECT_TRUE(Follows("Water.Reflection.FresnelPow"));
    // 3 = 1 at registration + 2 from the raise and the restore in Follows.
    EXPECT_EQ(calls, 3) << "registration and the two changes of Follows";

    // Options switched on after the first registration get their paths at the next rebuild.
    EXPECT_FALSE(tuning.Exists("Water.Specular.Power"));
    // The specular option is switched on only after the first registration; its paths appear only
    // once a later Render has rebuilt.
    pond->EnableSpecularLight();
    pond->SetLightSystem(&lights);
    pond->Render();
    EXPECT_TRUE(tuning.Exists("Water.Specular.Power"));

    // After the pond is gone, a change to one of its paths must reach no callback of the pond; the
    // test's own count stays at 3.
    pond.reset();
    tuning.GetValueRef("Water.ClipPlaneShift") = 7;
    tuning.ChangeValue("Water.ClipPlaneShift", 7);  // reaches no pond: under the sanitizers, no use after free
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace WaterTest
