// The engine values that effects ask for by variable name: their list, the matrices, the light forms with
// and without a registered light list, colours of render states, the texture factor and the
// normalization cube map.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "Effects/EffectView.h"
#include "Graphics/NormalizationCubeMap.h"
#include "MaterialFixture.h"
#include "Support/LogWatch.h"

using EffectsTest::MaterialFixture;

namespace {

// A light list of the lights given, as the scene's light manager would list them.
class FakeLights : public ILightList {
public:
    // GetActiveLight indexes this vector without a bound check, so callers must keep the index
    // below GetActiveLightCount; lights come back in the order they were pushed.
    std::vector<EffectLight> lights;
    int GetActiveLightCount() const override { return static_cast<int>(lights.size()); }
    EffectLight GetActiveLight(int index) const override { return lights[static_cast<size_t>(index)]; }
};

// AddEffect always writes A.XML, so a second call in one test replaces the first effect rather
// than adding another.
class AutoVariables : public MaterialFixture {
protected:
    // An effect whose one pass reads the variables; names given as "Name[4]" are vector arrays of 4.
    void AddEffect(const std::vector<std::string>& names, const std::string& condition = "<Condition/>")
    {
        // Gets one VertexShaderConstant element per requested name, all inside the single pass, in
        // the order given.
        std::string pass;
        for (const std::string& name : names) {
            // Only the one character after the bracket is read as the array size:
            // "LightPosition[4]" gives ArraySize '4' and the variable "LightPosition", while
            // "[10]" would be read as 1.
            const size_t bracket = name.find('[');
            if (bracket == std::string::npos)
                pass += "<VertexShaderConstant Type='Float4' Value='Variable:" + name + "'/>";
            else
                pass += "<VertexShaderConstant Type='Float4Array' ArraySize='" + name.substr(bracket + 1, 1) +
                        "' Value='Variable:" + name.substr(0, bracket) + "'/>";
        }
        // The default empty condition asks for no maps, so a Material with no maps set matches
        // this effect under its default "Basic.*" pattern.
        storage.files["A.XML"] = "<Effect><Name>Basic</Name>" + condition + "<Technique><Name>T</Name><Pass>" + pass +
                                 "</Pass></Technique></Effect>";
    }
    // Dereferences both the technique and the variable, so call it only once the effect was found
    // and its pass names the variable.
    EffectVariable& Variable(Material& material, const std::string& name)
    {
        return *material.GetTechnique()->GetVariable(name);
    }
    // Copies the variable's vector array; a null array gives an empty vector, so a missing array
    // fails the size assertions instead of being read.
    static std::vector<D3DXVECTOR4> Array(const EffectVariable& variable)
    {
        const auto* data = reinterpret_cast<const D3DXVECTOR4*>(variable.GetVectorArray());
        return data ? std::vector<D3DXVECTOR4>(data, data + variable.GetVectorCount()) : std::vector<D3DXVECTOR4>{};
    }
    // Every light shares these colours, attenuations and direction; only the x position, range and
    // smoothing differ, which is what the light-array test tells apart.
    static EffectLight Light(float x, float range, float smooth)
    {
        EffectLight light;
        light.light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
        light.light.Specular = {1, 0.5f, 0.25f, 1};
        light.light.Ambient = {0.1f, 0.2f, 0.3f, 1};
        light.light.Attenuation0 = 1;
        light.light.Attenuation1 = 0.5f;
        light.light.Direction = {0, -1, 0};
        light.worldPosition = D3DXVECTOR4(x, 0, 0, 1);
        light.range = range;
        light.attenuationSmooth = smooth;
        return light;
    }
};

// "Unknown" is no engine name and is dropped, and the two known names come back sorted,
// EyePosition before WorldMatrix, not in pass order.
TEST_F(AutoVariables, OnlyTheNamesAPassUsesAreListedInNameOrder)
{
    AddEffect({"WorldMatrix", "Unknown", "EyePosition"});
    Material material;
    ASSERT_NE(material.GetTechnique(), nullptr);
    const std::vector<AutoVariable>& list = material.GetEffectPart().GetAutoVariables();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, kAutoEyePosition);
    EXPECT_EQ(list[1].kind, kAutoWorldMatrix);
    // The entry points at the technique's own variable object, the one later read back through
    // GetVariable.
    EXPECT_EQ(list[1].variable, material.GetTechnique()->GetVariable("WorldMatrix"));
}

// The transforms go in through the state manager before the material exists; BeginPass takes them
// from there.
TEST_F(AutoVariables, MatricesComeFromTheCachedTransforms)
{
    AddEffect({"WorldMatrix", "WorldViewMatrix", "InverseTransposeWorldMatrix", "ViewMatrix"});
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    D3DXMATRIX view;
    D3DXMatrixScaling(&view, 2, 2, 2);
    m_states->SetTransform(D3DTS_WORLD, &world);
    m_states->SetTransform(D3DTS_VIEW, &view);
    Material material;
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    D3DXMATRIX expected;
    // The world, world-view and view matrices are all expected transposed.
    EXPECT_EQ(*Variable(material, "WorldMatrix").GetMatrix(), *D3DXMatrixTranspose(&expected, &world));
    // D3DX multiplies row vectors, so world * view applies the translation (1, 2, 3) first and
    // then the uniform scale of 2.
    const D3DXMATRIX worldView = world * view;
    EXPECT_EQ(*Variable(material, "WorldViewMatrix").GetMatrix(), *D3DXMatrixTranspose(&expected, &worldView));
    // The inverse transpose, transposed once more like the other matrices, is just the inverse, so
    // it is compared with the plain inverse.
    EXPECT_EQ(*Variable(material, "InverseTransposeWorldMatrix").GetMatrix(),
              *D3DXMatrixInverse(&expected, nullptr, &world));
    EXPECT_EQ(*Variable(material, "ViewMatrix").GetMatrix(), *D3DXMatrixTranspose(&expected, &view));
}

// Three lights go into arrays of four: position, diffuse and range arrays pad the slot past the
// last light, while the parameter and range-value arrays stop at what fits or what is listed.
TEST_F(AutoVariables, LightArraysArePaddedBeyondTheListedLights)
{
    AddEffect({"LightPosition[4]", "LightMaterialDiffuse[4]", "LightRange[4]", "ShaderLightParameters[2]",
               "LightRangeValues[4]"});
    FakeLights lights;
    lights.lights = {Light(1, 10, 2), Light(2, 20, 4), Light(3, 30, 5)};
    EffectView view;
    // Setting this pointer switches the material to the array forms fed from the list; the list
    // lives on the stack for the whole test.
    view.lights = &lights;
    Material material;
    ASSERT_EQ(material.BeginPass(m_device, 0, view), 0);

    const std::vector<D3DXVECTOR4> positions = Array(Variable(material, "LightPosition"));
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[2], D3DXVECTOR4(3, 0, 0, 1));
    // An unused position slot holds FLT_MAX in x, y and z and 0 in w.
    EXPECT_EQ(positions[3], D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0));
    const std::vector<D3DXVECTOR4> diffuse = Array(Variable(material, "LightMaterialDiffuse"));
    ASSERT_EQ(diffuse.size(), 4u);
    EXPECT_EQ(diffuse[0], D3DXVECTOR4(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(diffuse[3], D3DXVECTOR4(0, 0, 0, 0));
    const std::vector<D3DXVECTOR4> ranges = Array(Variable(material, "LightRange"));
    ASSERT_EQ(ranges.size(), 4u);
    // Range is repeated in x, y and z with w 0, so the second light's range 20 gives (20, 20, 20,
    // 0); the padded slot is all zeros.
    EXPECT_EQ(ranges[1], D3DXVECTOR4(20, 20, 20, 0));
    EXPECT_EQ(ranges[3], D3DXVECTOR4(0, 0, 0, 0));
    const std::vector<D3DXVECTOR4> parameters = Array(Variable(material, "ShaderLightParameters"));
    // Only two of the three lights fit the two-element array.
    ASSERT_EQ(parameters.size(), 2u) << "as many as fit";
    EXPECT_EQ(parameters[0], D3DXVECTOR4(-0.1f, -0.5f, 6, 1.0f / 6));
    const std::vector<D3DXVECTOR4> rangeValues = Array(Variable(material, "LightRangeValues"));
    // Room for four, but only the three listed lights are written, so the array reports three
    // vectors.
    ASSERT_EQ(rangeValues.size(), 3u);
    // The first two components are the light's Attenuation0 of 1 and Attenuation1 of 0.5.
    EXPECT_EQ(rangeValues[0], D3DXVECTOR4(1, 0.5f, 0, 0.08f));
}

// With no light list and no enabled light, the colour forms are still written while position and
// range values keep what was there before the pass.
TEST_F(AutoVariables, SingleLightValuesWithoutAnEnabledLight)
{
    AddEffect({"LightPosition", "LightRangeValues", "LightMaterialDiffuse", "LightMaterialSpecular"});
    Material material;
    ASSERT_NE(material.GetTechnique(), nullptr);
    // Marker values that would be overwritten if BeginPass wrote position or range values without
    // a light.
    Variable(material, "LightPosition").SetVector(D3DXVECTOR4(7, 7, 7, 7));
    Variable(material, "LightRangeValues").SetVector(D3DXVECTOR4(8, 8, 8, 8));
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    EXPECT_EQ(*Variable(material, "LightMaterialDiffuse").GetVector(), D3DXVECTOR4(0, 0, 0, 1));
    EXPECT_EQ(*Variable(material, "LightMaterialSpecular").GetVector(), D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(*Variable(material, "LightPosition").GetVector(), D3DXVECTOR4(7, 7, 7, 7));
    EXPECT_EQ(*Variable(material, "LightRangeValues").GetVector(), D3DXVECTOR4(8, 8, 8, 8));

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Position = {4, 5, 6};
    light.Diffuse = {0.5f, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    // The only enabled light sits in slot 3, so the single-light values follow whichever slot is
    // enabled, not just slot 0.
    m_states->SetLight(3, &light);
    m_states->LightEnable(3, TRUE);
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    // The point light's position comes back with w 0.
    EXPECT_EQ(*Variable(material, "LightPosition").GetVector(), D3DXVECTOR4(4, 5, 6, 0));
    EXPECT_EQ(*Variable(material, "LightMaterialDiffuse").GetVector(), D3DXVECTOR4(0.5f, 1, 1, 1));
    EXPECT_EQ(*Variable(material, "LightMaterialSpecular").GetVector(), D3DXVECTOR4(0, 0, 0, 0))
        << "a default material has no specular colour";
}

// The condition asks for a diffuse map, so the material must flag one as used before this effect
// can be found.
TEST_F(AutoVariables, RenderStateColoursCameraAndTextureFactor)
{
    AddEffect({"Ambient", "AmbientColor", "FogDensity", "EyePosition", "TextureFactor", "DepthBias"},
              "<Condition><Texture>Diffuse</Texture></Condition>");
    m_states->SetRenderState(D3DRS_AMBIENT, 0xFF204060);
    // The render state holds the float's raw bits; it is read back as 0.5 in all four components.
    m_states->SetRenderState(D3DRS_FOGDENSITY, EffectsTest::FloatBits(0.5f));
    EffectView view;
    view.eyePosition = D3DXVECTOR4(1, 2, 3, 0);
    Material material;
    material.SetMapUsed(kMapDiffuse, true);
    ASSERT_EQ(material.BeginPass(m_device, 0, view), 0);
    EXPECT_EQ(Variable(material, "Ambient").GetDWORD(), 0xFF204060u);
    // 0xFF204060 splits as A 0xFF, R 0x20, G 0x40, B 0x60, giving (32, 64, 96, 255) each times
    // 1/255, with alpha last.
    EXPECT_EQ(*Variable(material, "AmbientColor").GetVector(),
              D3DXVECTOR4(32 * 0.003921569f, 64 * 0.003921569f, 96 * 0.003921569f, 255 * 0.003921569f));
    EXPECT_EQ(*Variable(material, "FogDensity").GetVector(), D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(*Variable(material, "EyePosition").GetVector(), D3DXVECTOR4(1, 2, 3, 0));
    // With the diffuse map's default opacity the factor is 0xFF000000: opacity lands in the alpha
    // byte and the colour bytes stay zero.
    EXPECT_EQ(Variable(material, "TextureFactor").GetDWORD(), 0xFF000000u);
    EXPECT_EQ(*Variable(material, "DepthBias").GetVector(), D3DXVECTOR4(0, 0, 0, 0));

    // Opacity 0x40 shows up as the factor's alpha byte, 0x40000000, on the next pass.
    material.GetDiffuseMap()->SetOpacity(0x40);
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    EXPECT_EQ(Variable(material, "TextureFactor").GetDWORD(), 0x40000000u);
}

// The cube map is made on the first BeginPass that binds it; texture memory grows by six faces of
// 256 by 256 texels at four bytes, 1,572,864 bytes.
TEST_F(AutoVariables, TheNormalizationCubeMapHoldsEveryDirectionNormalised)
{
    storage.files["A.XML"] = "<Effect><Name>Basic</Name><Condition/><Technique><Pass><Stage>"
                             "<Texture Value='Variable:NormalizationCubeMap'/></Stage></Pass></Technique></Effect>";
    const DWORD createdBefore = m_states->GetCreatedTextureMemory();
    Material material;
    ASSERT_EQ(material.BeginPass(m_device, 0, EffectView()), 0);
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(*material.GetTechnique()->GetVariable("NormalizationCubeMap")->GetTexture(), cube);
    EXPECT_EQ(m_states->GetCreatedTextureMemory() - createdBefore, 6u * 256 * 256 * 4);

    // Texels as (row, column) of a 256 x 256 face and the direction they must hold: the face centres, and
    // on every face the texel at u = 0.5, v = -0.5, where a face flipped or turned either way shows.
    struct Texel {
        D3DCUBEMAP_FACES face;
        int row, column;
        D3DXVECTOR3 direction;
    };
    // Row 64 and column 192 give face coordinates u = 192/256*2-1 = 0.5 and v = 64/256*2-1 = -0.5.
    const Texel texels[] = {
        {D3DCUBEMAP_FACE_POSITIVE_X, 128, 128, {1, 0, 0}},
        {D3DCUBEMAP_FACE_NEGATIVE_X, 128, 128, {-1, 0, 0}},
        {D3DCUBEMAP_FACE_POSITIVE_Y, 128, 128, {0, 1, 0}},
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 128, 128, {0, 0, -1}},
        {D3DCUBEMAP_FACE_POSITIVE_X, 64, 192, {1, 0.5f, -0.5f}},
        {D3DCUBEMAP_FACE_NEGATIVE_X, 64, 192, {-1, 0.5f, 0.5f}},
        {D3DCUBEMAP_FACE_POSITIVE_Y, 64, 192, {0.5f, 1, -0.5f}},
        {D3DCUBEMAP_FACE_NEGATIVE_Y, 64, 192, {0.5f, -1, 0.5f}},
        {D3DCUBEMAP_FACE_POSITIVE_Z, 64, 192, {0.5f, 0.5f, 1}},
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 64, 192, {-0.5f, 0.5f, -1}},
    };
    for (const Texel& texel : texels) {
        SCOPED_TRACE(testing::Message() << "face " << texel.face << " row " << texel.row << " column " << texel.column);
        D3DLOCKED_RECT locked{};
        // Locks face level 0 read-only; the texel is copied out and the face unlocked before any
        // value is checked.
        ASSERT_EQ(cube->LockRect(texel.face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* row =
            reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + texel.row * locked.Pitch);
        const DWORD value = row[texel.column];
        cube->UnlockRect(texel.face, 0);
        const float length = std::sqrt(texel.direction.x * texel.direction.x + texel.direction.y * texel.direction.y +
                                       texel.direction.z * texel.direction.z);
        const float components[3] = {texel.direction.x, texel.direction.y, texel.direction.z};
        for (int c = 0; c < 3; ++c) {
            // Each unit component n is stored as (n*0.5+0.5)*255: for (1, 0.5, -0.5), of length
            // about 1.2247, x is about 231.6, y 179.6 and z 75.4, each allowed to be off by 1.
            const float expected = (components[c] / length * 0.5f + 0.5f) * 255;
            // Shifts of 16, 8 and 0 take x, y and z from the red, green and blue bytes of the
            // 32-bit texel.
            EXPECT_NEAR(float((value >> (16 - 8 * c)) & 0xFF), expected, 1.0f) << "component " << c;
        }
    }

    // A second material gets the same texture back; the fixture's TearDown releases it so each
    // test starts without one.
    Material second;
    ASSERT_EQ(second.BeginPass(m_device, 0, EffectView()), 0);
    EXPECT_EQ(GetNormalizationCubeMap(), cube) << "one cube map for the process";
}

}  // namespace
