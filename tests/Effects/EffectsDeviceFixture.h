// A recording device behind a fresh state manager, and shaders and declarations made on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"

namespace EffectsTest {

// Gives each test a recording device installed through the test support, plus the device state
// manager instance fetched after that install.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = TestSupport::InstallRecordingDevice();
        // An assertion in SetUp ends the test before its body runs if no device was installed.
        ASSERT_NE(m_device, nullptr);
        m_states = CDeviceStateManager::GetInstance();
    }
    void TearDown() override
    {
        // The shaders and declaration are unbound first so the device holds no reference to them
        // when the fixture's own references are released below. Managers are destroyed next, and
        // ExpectReleased then checks the device.
        m_device->SetPixelShader(nullptr);
        m_device->SetVertexShader(nullptr);
        m_device->SetVertexDeclaration(nullptr);
        for (IUnknown* object : m_objects)
            object->Release();
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(m_device);
    }

    // Shaders and a declaration that live until the end of the test (the fixture holds one reference).
    IDirect3DPixelShader9* PixelShader()
    {
        // The smallest token stream the device accepts here: a version token followed by the end
        // token.
        const DWORD code[] = {D3DPS_VERSION(2, 0), D3DSIO_END};
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(m_device->CreatePixelShader(code, &shader), D3D_OK);
        m_objects.push_back(shader);
        return shader;
    }
    IDirect3DVertexShader9* VertexShader()
    {
        const DWORD code[] = {D3DVS_VERSION(2, 0), D3DSIO_END};
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(m_device->CreateVertexShader(code, &shader), D3D_OK);
        m_objects.push_back(shader);
        return shader;
    }
    IDirect3DVertexDeclaration9* Declaration()
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        m_objects.push_back(declaration);
        return declaration;
    }

    // The names of the recorded calls, in order, keeping only the methods listed.
    std::vector<std::string> CallNames(const std::vector<std::string>& methods) const
    {
        // The outer loop runs over the recorded calls, so names come out in call order, not in the
        // order of `methods`. For example, calls SetVertexShader then SetPixelShader give that
        // order even when the list names the pixel shader first.
        std::vector<std::string> names;
        for (const Platform::SRecordedCall& call : m_device->Calls()) {
            for (const std::string& method : methods) {
                if (call.method == method)
                    names.push_back(method);
            }
        }
        return names;
    }

    Platform::CRecordingDevice* m_device = nullptr;
    CDeviceStateManager* m_states = nullptr;

private:
    // One reference for each object the helpers created, dropped in TearDown.
    std::vector<IUnknown*> m_objects;
};

}  // namespace EffectsTest
