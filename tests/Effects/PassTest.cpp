/*
 * Checks Pass::Apply against the recording device fixture: each test builds a Pass, applies it,
 * then reads back the state cache (m_states) and the calls the device recorded (m_device). The
 * fixture helpers first set every texture stage to modulate and clear the recorded calls, so what
 * the checks see comes from Apply alone. They then list which stages Apply disabled and which
 * stages got no texture. The last test covers the vertex semantic flags, which need no device.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Effects/Pass.h"
#include "EffectsDeviceFixture.h"

namespace {

// Shared variable with no value set, built with "Test" as its second constructor argument.
EffectVariablePtr Variable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "Test");
}

// The value is set before any pass reads it, so the first Apply already sees it.
EffectVariablePtr DWORDVariable(const char* name, DWORD value)
{
    EffectVariablePtr variable = Variable(name);
    variable->SetDWORD(value);
    return variable;
}

class PassApply : public EffectsTest::DeviceFixture {
protected:
    // Every stage modulating, so that the stage a pass disables shows in the cache.
    void EnableEveryStage()
    {
        // Stages 0 to 7 are the whole range the tests look at; both checks below walk the same
        // eight.
        for (DWORD stage = 0; stage < 8; ++stage) {
            m_states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            m_states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        }
        // Setting the stage states may itself record calls, so the log is cleared here and later
        // counts hold only what Apply sent.
        m_device->ClearCalls();
    }
    // A stage counts as disabled only when both its colour and alpha operations are
    // D3DTOP_DISABLE, so a stage with just one of them off is left out.
    std::vector<DWORD> DisabledStages() const
    {
        std::vector<DWORD> stages;
        for (DWORD stage = 0; stage < 8; ++stage) {
            if (m_states->GetTextureStageState(stage, D3DTSS_COLOROP) == D3DTOP_DISABLE &&
                m_states->GetTextureStageState(stage, D3DTSS_ALPHAOP) == D3DTOP_DISABLE)
                stages.push_back(stage);
        }
        return stages;
    }
    // The stages that SetTexture was given no texture for.
    std::vector<DWORD> UnboundStages() const
    {
        std::vector<DWORD> stages;
        // Arg(0) is the stage and Arg(1) the texture pointer; stages come back in call order, and
        // a stage unbound twice would be listed twice.
        for (const Platform::SRecordedCall& call : m_device->CallsTo("SetTexture")) {
            if (call.Arg(1) == 0)
                stages.push_back(static_cast<DWORD>(call.Arg(0)));
        }
        return stages;
    }
};

}  // namespace

// With nothing named, stage 0 is the stage after the highest one, so it alone is disabled and
// unbound, and both shaders are set to null exactly once.
TEST_F(PassApply, AnEmptyPassDisablesStageZeroAndUnbindsBothShaders)
{
    EnableEveryStage();
    Pass().Apply();
    EXPECT_EQ(DisabledStages(), std::vector<DWORD>{0});
    EXPECT_EQ(UnboundStages(), std::vector<DWORD>{0});
    ASSERT_EQ(m_device->CountCalls("SetPixelShader"), 1u);
    EXPECT_EQ(m_device->LastCall("SetPixelShader")->Arg(0), 0u);
    ASSERT_EQ(m_device->CountCalls("SetVertexShader"), 1u)
        << "a fixed-function pass must not draw through a stale shader";
    EXPECT_EQ(m_device->LastCall("SetVertexShader")->Arg(0), 0u);
    EXPECT_EQ(m_device->CountCalls("SetVertexDeclaration"), 0u);
    EXPECT_EQ(m_device->CountCalls("SetTransform"), 0u);
    EXPECT_EQ(m_device->CountCalls("SetPixelShaderConstantF"), 0u);
}

// The disabled stage is one past the highest stage any entry names: for states on 0 and 1 the
// highest is 1, so stage 2 is disabled and unbound. A state on 7 leaves no ninth stage, so nothing
// changes. A null texture on 5 unbinds 5 itself as well as 6.
TEST_F(PassApply, TheStageAfterTheHighestNamedStageIsDisabled)
{
    struct Case {
        const char* what;
        void (*fill)(Pass&);
        std::vector<DWORD> disabled;
        std::vector<DWORD> unbound;
    };
    const Case cases[] = {
        {"stage states on 0 and 1",
         [](Pass& pass) {
             pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE, nullptr);
             pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE, nullptr);
         },
         {2},
         {2}},
        {"a stage state on 7",
         [](Pass& pass) { pass.AddTextureStageState(7, D3DTSS_COLOROP, D3DTOP_MODULATE, nullptr); },
         {},
         {}},
        {"a sampler state on 3",
         [](Pass& pass) { pass.AddSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_POINT, nullptr); },
         {4},
         {4}},
        {"a texture on 5 without texture", [](Pass& pass) { pass.AddTexture(5, nullptr); }, {6}, {5, 6}},
    };
    // Each case restores every stage and clears the log, so nothing from the previous case leaks
    // into the checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnableEveryStage();
        Pass pass;
        c.fill(pass);
        pass.Apply();
        EXPECT_EQ(DisabledStages(), c.disabled);
        EXPECT_EQ(UnboundStages(), c.unbound);
    }
}

// Each state takes its value from its variable at Apply time, not from the literal given when it
// was added. An entry added with no variable gets an anonymous one that holds the literal.
TEST_F(PassApply, StatesReadTheirVariablesWhenApplied)
{
    EffectVariablePtr zEnable = DWORDVariable("ZEnable", D3DZB_FALSE);
    EffectVariablePtr magFilter = DWORDVariable("Filter", D3DTEXF_POINT);
    Pass pass;
    pass.AddRenderState(D3DRS_ZENABLE, D3DZB_TRUE, zEnable);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CW, nullptr);
    pass.AddSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC, magFilter);
    pass.AddTransform(D3DTS_WORLD, nullptr);
    EXPECT_EQ(pass.GetRenderStates()[1].variable->GetName(), "LocalRenderState");
    EXPECT_EQ(pass.GetRenderStates()[1].variable->GetOwnerName(), "");
    EXPECT_EQ(pass.GetTransforms()[0].variable->GetName(), "LocalTransformationVariable");

    // World is set to a scale first, so the identity checked after Apply can only come from the
    // pass's own transform variable.
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    m_states->SetTransform(D3DTS_WORLD, &scale);
    pass.Apply();
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
    EXPECT_EQ(m_states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(m_states->GetSamplerState(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_POINT));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(*m_states->GetTransform(D3DTS_WORLD), identity);

    // Changing the variables after the first Apply is enough; the next Apply picks up the new
    // values without the entries being added again.
    zEnable->SetDWORD(D3DZB_TRUE);
    magFilter->SetDWORD(D3DTEXF_LINEAR);
    pass.Apply();
    EXPECT_EQ(m_states->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(m_states->GetSamplerState(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));
}

// The pixel shader is chosen by comparing each entry's value with its variable. With Quality at 2,
// first (wanting 1) does not match and second, which has no variable, is set. With Quality at 1,
// first is set.
TEST_F(PassApply, ThePixelShaderIsChosenByVariableValueAndItsConstantsGoFirst)
{
    IDirect3DPixelShader9* first = PixelShader();
    IDirect3DPixelShader9* second = PixelShader();
    EffectVariablePtr choice = DWORDVariable("Quality", 2);
    EffectVariable colour("Colour", "");
    colour.SetVector(D3DXVECTOR4(1, 2, 3, 4));
    Pass pass;
    pass.AddPixelShaderConstant(3, Pass::Float4, colour);
    pass.AddPixelShader(first, 1, choice);
    pass.AddPixelShader(second, 0, nullptr);
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].variable->GetName(), "Colour") << "the literal is copied whole";

    pass.Apply();
    // Only the two listed call names are kept, in recorded order, which shows the constant goes
    // out before the shader.
    EXPECT_EQ(CallNames({"SetPixelShaderConstantF", "SetPixelShader"}),
              (std::vector<std::string>{"SetPixelShaderConstantF", "SetPixelShader"}));
    EXPECT_EQ(m_device->LastCall("SetPixelShader")->Pointer(0), second);
    const Platform::SRecordedCall* constant = m_device->LastCall("SetPixelShaderConstantF");
    // Start register 3, data from argument 1, and a count of one register for a Float4.
    EXPECT_EQ(constant->Arg(0), 3u);
    EXPECT_EQ(constant->Arg(2), 1u);
    EXPECT_EQ(constant->Record<D3DXVECTOR4>(1), D3DXVECTOR4(1, 2, 3, 4));

    // Cleared so LastCall below can only be the call from the second Apply.
    m_device->ClearCalls();
    choice->SetDWORD(1);
    pass.Apply();
    EXPECT_EQ(m_device->LastCall("SetPixelShader")->Pointer(0), first);
}

// Quality 5 matches neither entry, so the pixel shader is set to null and the constant is never
// sent.
TEST_F(PassApply, WithoutAMatchingPixelShaderNoneIsSetAndNoConstantSent)
{
    EffectVariablePtr choice = DWORDVariable("Quality", 5);
    Pass pass;
    pass.AddPixelShaderConstant(0, Pass::Float4, EffectVariable("C", ""));
    pass.AddPixelShader(PixelShader(), 1, choice);
    pass.AddPixelShader(PixelShader(), 2, choice);
    pass.Apply();
    ASSERT_EQ(m_device->CountCalls("SetPixelShader"), 1u);
    EXPECT_EQ(m_device->LastCall("SetPixelShader")->Arg(0), 0u);
    EXPECT_EQ(m_device->CountCalls("SetPixelShaderConstantF"), 0u);
}

// A vertex shader makes Apply reset every stage's coordinate index to the stage's own number and
// turn texture transforms off. This overrides the index 3 and COUNT2 the pass gave stage 1.
// Constants go first, then the shader, then the declaration.
TEST_F(PassApply, AVertexShaderResetsTheCoordinatesOfEveryStage)
{
    IDirect3DVertexShader9* shader = VertexShader();
    IDirect3DVertexDeclaration9* declaration = Declaration();
    Pass pass;
    pass.AddTextureStageState(1, D3DTSS_TEXCOORDINDEX, 3, nullptr);
    pass.AddTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, nullptr);
    pass.AddVertexShaderConstant(0, Pass::Float4, EffectVariable("C", ""));
    pass.AddVertexShader(shader, declaration, 0, nullptr);
    pass.Apply();
    for (DWORD stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(m_states->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX), stage);
        EXPECT_EQ(m_states->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS), DWORD(D3DTTFF_DISABLE));
    }
    EXPECT_EQ(CallNames({"SetVertexShaderConstantF", "SetVertexShader", "SetVertexDeclaration"}),
              (std::vector<std::string>{"SetVertexShaderConstantF", "SetVertexShader", "SetVertexDeclaration"}));
    EXPECT_EQ(m_device->LastCall("SetVertexShader")->Pointer(0), shader);
    EXPECT_EQ(m_device->LastCall("SetVertexDeclaration")->Pointer(0), declaration);
}

// Register counts traced from the cases: Float4 gives 1, Matrix gives 4, a MatrixArray of 3 gives
// 3 × 4 = 12, a MatrixArray4x3 of 6 gives 6, a Float4Array of 2 gives 2. Any array of count 0
// sends no call.
TEST_F(PassApply, ConstantsSendAsManyRegistersAsTheirKindAndCountGive)
{
    // Zeroed room for six 4x4 matrices, the most any case hands over.
    const float data[6 * 16] = {};
    struct Case {
        Pass::ShaderConstantKind kind;
        DWORD count;  // elements handed to the variable
        std::vector<uint64_t> registers;
    };
    const Case cases[] = {
        {Pass::Float4, 0, {1}},     {Pass::Matrix, 0, {4}},         {Pass::MatrixArray, 3, {12}},
        {Pass::MatrixArray, 0, {}}, {Pass::MatrixArray4x3, 6, {6}}, {Pass::Float4Array, 2, {2}},
        {Pass::Float4Array, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " count " << c.count);
        EffectVariablePtr variable = Variable("Constant");
        // Capacity 6 covers the largest count any case sets.
        variable->SetArrayCapacity(6);
        // Matrix arrays are filled as matrices and the other array kinds as vector arrays; the
        // single Float4 and Matrix kinds get no data.
        if (c.kind == Pass::MatrixArray)
            variable->SetMatrixArray(data, c.count);
        else if (c.kind != Pass::Float4 && c.kind != Pass::Matrix)
            variable->SetVectorArray(data, c.count);
        Pass pass;
        pass.AddVertexShaderConstant({8, c.kind, variable, 20});
        pass.AddVertexShader(VertexShader(), Declaration(), 0, nullptr);
        // Making the shader and declaration may record calls, so the log is cleared just before
        // Apply.
        m_device->ClearCalls();
        pass.Apply();
        std::vector<uint64_t> registers;
        for (const Platform::SRecordedCall& call : m_device->CallsTo("SetVertexShaderConstantF")) {
            // Every call starts at register 8, the first field of the constant added above.
            EXPECT_EQ(call.Arg(0), 8u);
            registers.push_back(call.Arg(2));
        }
        EXPECT_EQ(registers, c.registers);
    }
}

// A shaded pass sends the clip plane in clip space and a fixed-function pass sends it back in
// world space. Each does so only when the device holds the other form, and only while plane 0 is
// enabled.
TEST_F(PassApply, TheClipPlaneFollowsTheKindOfPipeline)
{
    Pass fixedFunction;
    Pass shaded;
    shaded.AddVertexShader(VertexShader(), Declaration(), 0, nullptr);
    const float plane[4] = {0, 0, 1, -2};

    fixedFunction.Apply();
    EXPECT_EQ(m_device->CountCalls("SetClipPlane"), 0u) << "clip plane 0 is not enabled";

    D3DXMATRIX view;
    // A view translation makes the clip-space plane differ from the world plane, so the check
    // below can tell the two apart.
    D3DXMatrixTranslation(&view, 0, 0, 5);
    m_states->SetTransform(D3DTS_VIEW, &view);
    m_states->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    m_device->SetClipPlane(0, plane);
    m_states->SetWorldClipPlaneOnDevice(true);
    // Applied once with plane 0 enabled so the device is known to hold the world-space plane
    // before the log is cleared.
    fixedFunction.Apply();
    m_device->ClearCalls();

    shaded.Apply();
    ASSERT_EQ(m_device->CountCalls("SetClipPlane"), 1u);
    const D3DXPLANE clipSpace = m_states->GetClipSpaceClipPlane();
    EXPECT_NE(clipSpace, D3DXPLANE(plane));
    EXPECT_EQ(m_device->LastCall("SetClipPlane")->Record<D3DXPLANE>(1), clipSpace);
    // The cache now records that the device holds the clip-space plane.
    EXPECT_FALSE(m_states->IsWorldClipPlaneOnDevice());

    m_device->ClearCalls();
    shaded.Apply();
    EXPECT_EQ(m_device->CountCalls("SetClipPlane"), 0u) << "the device holds the clip-space plane already";

    // Going back to fixed function restores the plane exactly as it was passed to the device.
    fixedFunction.Apply();
    ASSERT_EQ(m_device->CountCalls("SetClipPlane"), 1u);
    EXPECT_EQ(m_device->LastCall("SetClipPlane")->Record<D3DXPLANE>(1), D3DXPLANE(plane));
    EXPECT_TRUE(m_states->IsWorldClipPlaneOnDevice());
}

// AddRef returns the new count: fixture, pass, copy and this AddRef make 4. After the copy is
// destroyed and Clear runs, only the fixture and this AddRef are left, giving 2.
TEST_F(PassApply, ShaderChoicesHoldOneReferenceEachAndClearReleasesThem)
{
    IDirect3DPixelShader9* shader = PixelShader();
    Pass pass;
    pass.AddPixelShader(shader, 0, nullptr);
    {
        Pass copy(pass);
        EXPECT_EQ(shader->AddRef(), 4u) << "the fixture, the pass, its copy and this AddRef";
        // Balances the AddRef above so the counts after the scope start from the fixture and pass
        // alone.
        shader->Release();
    }
    pass.Clear();
    EXPECT_EQ(shader->AddRef(), 2u);
    shader->Release();
    EXPECT_TRUE(pass.GetPixelShaders().empty());
}

// Names set a flag only on an exact, case-sensitive match, so "tangent" and "Bogus" each set
// Position instead. An empty list sets no flag. Flags build up across SetSemantics calls until
// Clear, and NeedsTangents always agrees with the Tangent flag.
TEST(PassSemantics, NamesSetTheirFlagsExactlyAndOthersCountAsPosition)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<Pass::VertexSemantic> set;
    };
    const Case cases[] = {
        {{"Tangent"}, {Pass::Tangent}},
        {{"tangent"}, {Pass::Position}},
        {{"Normal", "Bogus"}, {Pass::Position, Pass::Normal}},
        {{"TexCoord", "Binormal"}, {Pass::TexCoord, Pass::Binormal}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Pass pass;
        pass.SetSemantics(c.names);
        std::vector<Pass::VertexSemantic> set;
        for (Pass::VertexSemantic semantic :
             {Pass::Position, Pass::Normal, Pass::TexCoord, Pass::Tangent, Pass::Binormal}) {
            if (pass.HasSemantic(semantic))
                set.push_back(semantic);
        }
        EXPECT_EQ(set, c.set) << testing::PrintToString(c.names);
        EXPECT_EQ(pass.NeedsTangents(), pass.HasSemantic(Pass::Tangent));
    }

    Pass pass;
    pass.SetSemantics({"Tangent"});
    pass.SetSemantics({"Normal"});
    EXPECT_TRUE(pass.NeedsTangents()) << "flags already set stay set";
    pass.Clear();
    EXPECT_FALSE(pass.HasSemantic(Pass::Tangent));
}
