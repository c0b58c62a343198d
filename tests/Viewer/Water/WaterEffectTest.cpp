// The water effect: the defines of the pond's options, the file compiling under each of them with exactly
// the parameters its defines declare, and a file that does not compile.
#include <set>

#include "PondFixture.h"
#include "Support/LogWatch.h"

namespace WaterTest {
namespace {

using TestSupport::LogWatch;

// The four switches the sweep below combines; each one adds one define to the pond and some
// parameters to the compiled effect.
struct Options {
    bool specularTexture, specularLight, refraction, reflectionDepth;
};

Options OptionsOf(int mask)
{
    // Bit 0 is the specular texture, bit 1 the specular light, bit 2 refraction and bit 3 the
    // reflection depth, so mask 5 turns on the specular texture and refraction.
    return {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
}

// The semantics the file declares under the options; every other one of the pond's must find nothing.
std::set<WaterParam> DeclaredParams(const Options& options)
{
    // Declared under every option set, so each of the 16 masks must find a handle for all of
    // these.
    std::set<WaterParam> declared = {WaterParam::TextureDiffuse,
                                     WaterParam::TextureBump,
                                     WaterParam::TextureEnvironment,
                                     WaterParam::TextureReflection,
                                     WaterParam::MatrixWorldViewProjection,
                                     WaterParam::MatrixWorld,
                                     WaterParam::EyePosition,
                                     WaterParam::BumpTexCoordDispl1,
                                     WaterParam::BumpTexCoordDispl2,
                                     WaterParam::BumpTexCoordDispl3,
                                     WaterParam::BumpTexCoordTile,
                                     WaterParam::ReflectIntensityPixel,
                                     WaterParam::ReflectShadeColor,
                                     WaterParam::FresnelPow,
                                     WaterParam::ProjectionScale,
                                     WaterParam::ProjectionShift,
                                     WaterParam::FogColor,
                                     WaterParam::FogDensity2,
                                     WaterParam::ReflectionContrast,
                                     WaterParam::ReflectionBrightness,
                                     WaterParam::PlanarVsCubemapFactor,
                                     WaterParam::RefractShadeColor};
    // Refraction is the option that adds the most, five parameters.
    if (options.refraction)
        declared.insert({WaterParam::TextureDepth, WaterParam::TextureRefraction, WaterParam::RefractIntensityPixel,
                         WaterParam::RefractFogColor, WaterParam::RefractAttenuation});
    if (options.specularTexture)
        declared.insert(WaterParam::TextureSpecular);
    if (options.reflectionDepth)
        declared.insert(WaterParam::TextureReflectionDepth);
    if (options.specularLight)
        declared.insert(
            {WaterParam::LightPosition, WaterParam::LightColor, WaterParam::SpecularPower, WaterParam::SpecularLevel});
    return declared;
}

// The order here is fixed, while the test turns the options on in a different order. The vector
// comparison therefore needs the pond to list its defines in this order whatever order its setters
// ran in.
std::vector<std::string> ExpectedDefines(const Options& options)
{
    std::vector<std::string> defines;
    if (options.specularTexture)
        defines.push_back("USE_SPECULAR_PLANAR_TEXTURE");
    if (options.specularLight)
        defines.push_back("USE_SPECULAR_LIGHTSOURCE");
    if (options.refraction)
        defines.push_back("USE_REFRACTION_TEXTURE");
    if (options.reflectionDepth)
        defines.push_back("USE_REFLECTION_DEPTH_TEXTURE");
    return defines;
}

UINT PassCount(ID3DXEffect* effect)
{
    // Zero-initialised, so if GetTechniqueDesc writes nothing, Passes reads 0 and the pass-count
    // check fails.
    D3DXTECHNIQUE_DESC description{};
    effect->GetTechniqueDesc(effect->GetTechniqueByName("main"), &description);
    return description.Passes;
}

class WaterEffect : public PondFixture {};

TEST_F(WaterEffect, EveryOptionSetCompilesWithTheParametersOfItsDefines)
{
    Scene& scene = PondScene();
    // Masks 0..15 are every combination of the four bits.
    for (int mask = 0; mask < 16; ++mask) {
        const Options options = OptionsOf(mask);
        SCOPED_TRACE("options " + std::to_string(mask));
        // A fresh pond for each mask, so no option from the previous mask carries over.
        pond = std::make_unique<CWaterfallPond>();
        if (options.specularLight)
            pond->EnableSpecularLight();
        pond->SetEffectFileName("QuillishWater.fx");
        if (options.reflectionDepth)
            pond->EnableReflectionDepth();
        pond->SetWaterObject(*scene.FindGeomObject("Water01"));
        if (options.specularTexture)
            pond->SetSpecularTexture(nullptr);
        pond->SetRefraction(options.refraction);
        EXPECT_EQ(pond->GetDefines(), ExpectedDefines(options));

        // Made before Rebuild, so it captures only this mask's compile messages.
        LogWatch log;
        // On failure, ASSERT ends the whole test at the first failing mask, with the compiler's
        // errors in the message.
        ASSERT_EQ(pond->Rebuild(), D3D_OK) << pond->GetCompileErrors();
        EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << log.Text();
        ASSERT_NE(pond->GetEffect(), nullptr);
        const std::set<WaterParam> declared = DeclaredParams(options);
        // Checks both ways: a declared semantic must have a handle, and any other index below
        // kWaterParamCount must have none.
        for (size_t i = 0; i < kWaterParamCount; ++i) {
            const auto param = static_cast<WaterParam>(i);
            EXPECT_EQ(pond->GetHandle(param) != nullptr, declared.count(param) != 0) << WaterParamSemantic(param);
        }
        // The specular light is the only option that adds a second pass.
        EXPECT_EQ(PassCount(pond->GetEffect()), options.specularLight ? 2u : 1u);
    }
}

TEST_F(WaterEffect, ABrokenFileLogsOnceARebuildAndTheDepthPassStillRuns)
{
    // The vertex shader returns an undeclared q, so compiling this file always fails.
    storage.files["Broken.fx"] = "float4 Broken(float4 p : POSITION) : POSITION { return q; }\n"
                                 "technique main { pass p0 { VertexShader = compile vs_1_1 Broken(); } }\n";
    Scene& scene = PondScene({{"Stone", Translation(0, 0, 2)}});
    SetUpPond(scene);
    pond->SetEffectFileName("Broken.fx");
    pond->AddDepthObject(scene.FindGeomObject("Stone"));

    // Two rounds with OnLostDevice between them. The second round again expects one failure line,
    // so losing the device makes the next Render try the compile again. Two Renders per round
    // logging only once means the failure is not logged every frame.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        LogWatch log;
        // Limits the counts below to this round's two frames.
        device->ClearCalls();
        pond->Render();
        pond->Render();
        int failures = 0;
        for (const std::string& message : log.Messages())
            failures += message.rfind("FAILED to compile effect Broken.fx (", 0) == 0;
        EXPECT_EQ(failures, 1) << log.Text();
        EXPECT_EQ(pond->GetEffect(), nullptr);
        EXPECT_FALSE(pond->GetCompileErrors().empty());
        // Both frames clear and draw the depth texture; the surface is never drawn.
        size_t depthClears = 0, surfaceFormats = 0;
        for (const auto& call : device->Calls()) {
            // A Clear whose fourth argument is 0xFFFFFFFF counts as a clear of the depth texture,
            // and SetFVF with kSurfaceFvf as the surface being set up for drawing.
            depthClears += call.method == "Clear" && call.Arg(3) == 0xFFFFFFFF;
            surfaceFormats += call.method == "SetFVF" && call.Arg(0) == kSurfaceFvf;
        }
        EXPECT_EQ(depthClears, 2u);
        EXPECT_EQ(surfaceFormats, 0u);
        // One indexed draw per frame, the stone going into the depth texture, even though the
        // effect is missing.
        EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 2u);
        pond->OnLostDevice();
    }
}

TEST_F(WaterEffect, AMissingFileIsReportedAsAFailedCompile)
{
    Scene& scene = PondScene();
    SetUpPond(scene);
    pond->SetEffectFileName("Absent.fx");
    LogWatch log;
    // A missing file takes the same failing Rebuild path and the same log prefix as a file that
    // does not compile.
    EXPECT_TRUE(FAILED(pond->Rebuild()));
    EXPECT_EQ(pond->GetEffect(), nullptr);
    EXPECT_NE(log.Text().find("FAILED to compile effect Absent.fx ("), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace WaterTest
