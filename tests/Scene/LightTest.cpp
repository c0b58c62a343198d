/*
 * Tests how the light manager hands out hardware light slots, and how lights are built from pack
 * records. SetUp installs a recording device; TearDown destroys the managers and then checks that
 * the device was released. Each light comes from a scene record, hangs under a root object and is
 * registered with the manager. SetupLights and Renumber then give slots to enabled lights, and the
 * matching device lights are switched through the device state manager singleton.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Light.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "SceneTestSupport.h"
#include "Support/RecordingDeviceFixture.h"

using namespace SceneTest;

namespace {

class LightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnableDebugTimer();
        m_pDevice = TestSupport::InstallRecordingDevice();
        ASSERT_NE(m_pDevice, nullptr);
    }
    void TearDown() override
    {
        TestSupport::DestroyManagers();
        // This check runs after the managers are destroyed, so any device reference they still
        // hold counts against it.
        TestSupport::ExpectReleased(m_pDevice);
    }

    // Enabled point lights at x = 0, 1, 2 …, registered with the manager and updated.
    void AddLights(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Each light gets its own scene record. Light i sits at x = i, which is what the slot
            // tests later read back as Position.x.
            ScenePack::Scene scene;
            auto light = CreatePackLight(
                *ScenePackWriter::AddLight(&scene, "Light" + std::to_string(i), Translation(float(i), 0, 0)));
            light->Enable();
            m_Root.AddChild(light.get());
            m_Manager.AddLight(light.get(), true);
            m_Lights.push_back(std::move(light));
        }
        // SetupLights reads world positions, so the tree must be updated after the lights are
        // attached.
        m_Root.UpdateTransforms();
    }

    Platform::CRecordingDevice* m_pDevice = nullptr;
    // Members are destroyed in reverse order, so the lights go before the manager and the root
    // that hold raw pointers to them.
    Object m_Root{"SceneRoot"};
    CLightManager m_Manager;
    std::vector<std::unique_ptr<Light>> m_Lights;
};

}  // namespace

TEST_F(LightTest, NineLightsShareTheEightSlots)
{
    // Eight slots fill in registration order. Lights 0 to 7 take slots 0 to 7, and the ninth gets
    // -1.
    AddLights(9);
    m_Manager.SetupLights();
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    ASSERT_EQ(m_Manager.GetActiveLights().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_Lights[size_t(i)]->GetSlot(), i);
        EXPECT_TRUE(states->IsLightEnabled(DWORD(i)));
        D3DLIGHT9 set;
        // A zero return means the state manager holds a light for that slot.
        ASSERT_EQ(states->GetLight(DWORD(i), &set), 0);
        EXPECT_EQ(set.Position.x, float(i));
    }
    EXPECT_EQ(m_Lights[8]->GetSlot(), -1);
    EXPECT_EQ(states->GetEnabledLightCount(), 8u);
}

TEST_F(LightTest, ADisabledLightLosesItsSlotAndKeepsItsLastPlace)
{
    AddLights(3);
    m_Manager.SetupLights();
    Light& middle = *m_Lights[1];
    // The light is disabled before it moves to x = 50. The updated world position stays at x = 1,
    // so a disabled light's transform is not refreshed.
    middle.Disable();
    middle.SetLocalMatrix(Translation(50, 0, 0));
    m_Root.UpdateTransforms();
    m_Manager.SetupLights();

    EXPECT_EQ(middle.GetWorldPosition(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(middle.GetSlot(), -1);
    // Slots are packed again: the third light drops from 2 to 1, and device slot 2 turns off.
    EXPECT_EQ(m_Lights[2]->GetSlot(), 1);
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    EXPECT_TRUE(states->IsLightEnabled(1));
    EXPECT_FALSE(states->IsLightEnabled(2));
    // The stale slot of the disabled light switches nothing: slot 1 now belongs to the third light.
    middle.SetHardwareEnabled(false);
    EXPECT_TRUE(states->IsLightEnabled(1));

    for (auto& light : m_Lights)
        light->Disable();
    m_Manager.SetupLights();
    EXPECT_TRUE(m_Manager.GetActiveLights().empty());
    EXPECT_EQ(states->GetEnabledLightCount(), 0u);
}

TEST_F(LightTest, LightsShineAlongTheirNodesNegativeZ)
{
    ScenePack::Scene scene;
    D3DXMATRIX turned;
    D3DXMatrixRotationX(&turned, D3DX_PI / 2);
    ScenePack::Light* record = ScenePackWriter::AddLight(&scene, "Sun", turned, ScenePack::Light::DIRECTIONAL);
    record->add_excludedobject("Pond");
    const std::unique_ptr<Light> sunPack = CreatePackLight(*record);
    Light& sun = *sunPack;
    EXPECT_EQ(sun.GetType(), Object::kLight);
    EXPECT_EQ(sun.GetShaderRange(), 0.0f);
    EXPECT_TRUE(sun.IsObjectExcluded("Pond"));
    // Exclusion names match case-sensitively.
    EXPECT_FALSE(sun.IsObjectExcluded("pond"));
    sun.Enable();
    m_Root.AddChild(&sun);
    m_Root.UpdateTransforms();
    // The node's z axis turned onto -y: the light shines along +y.
    EXPECT_NEAR(sun.GetDirection().x, 0.0f, 1e-6f);
    EXPECT_NEAR(sun.GetDirection().y, 1.0f, 1e-6f);
    EXPECT_NEAR(sun.GetDirection().z, 0.0f, 1e-6f);

    ScenePack::Light* pointRecord = ScenePackWriter::AddLight(&scene, "Glow", Identity());
    // A point record gets a shader range of 800, while the directional light above got 0. A
    // freshly created light is not enabled.
    EXPECT_EQ(CreatePackLight(*pointRecord)->GetShaderRange(), 800.0f);
    EXPECT_FALSE(CreatePackLight(*pointRecord)->IsEnabled());
}

TEST_F(LightTest, RenumberingCountsOnlyEnabledLights)
{
    AddLights(3);
    m_Lights[0]->Disable();
    // Renumber alone, without SetupLights, numbers only the enabled lights. Light 0 gets -1, and
    // lights 1 and 2 get 0 and 1.
    m_Manager.Renumber();
    EXPECT_EQ(m_Lights[0]->GetSlot(), -1);
    EXPECT_EQ(m_Lights[1]->GetSlot(), 0);
    EXPECT_EQ(m_Lights[2]->GetSlot(), 1);
}
