// A headless device with the shader translator installed, and helpers to assemble and compile shaders.
#pragma once

#include "../OpenGL/DeviceFixture.h"

#include "Platform/D3DX/D3DXShader.h"
#include "Platform/Shaders/ShaderTranslator.h"

#include <string>
#include <vector>

namespace Platform::GL::Testing {

class ShaderTest : public DeviceTest {
protected:
    // Runs once per suite, and installs the translator before the device fixture's own suite
    // set-up runs.
    static void SetUpTestSuite()
    {
        Shaders::InstallShaderTranslator();
        DeviceTest::SetUpTestSuite();
    }

    // Assembles the text; fails the test with the assembler's messages when that fails.
    std::vector<DWORD> Assemble(const std::string& text)
    {
        Ref<ID3DXBuffer> code, errors;
        HRESULT hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, code.out(), errors.out());
        // On failure the message is the assembler's error text, or empty when no errors buffer
        // came back.
        EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        // A failed assembly gives an empty vector, which callers guard against before indexing
        // tokens.
        if (!code)
            return {};
        auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size is in bytes, and dividing by the 4 bytes of a DWORD gives the token
        // count: a 20-byte buffer gives five tokens.
        return std::vector<DWORD>(tokens, tokens + code->GetBufferSize() / 4);
    }

    // Works like Assemble, but runs the HLSL compiler with the given entry point and profile, and
    // returns an empty vector when compiling fails.
    std::vector<DWORD> Compile(const std::string& text, const char* entry, const char* profile)
    {
        Ref<ID3DXBuffer> code, errors;
        HRESULT hr = D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, entry, profile, 0, code.out(),
                                       errors.out(), nullptr);
        EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (!code)
            return {};
        auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        return std::vector<DWORD>(tokens, tokens + code->GetBufferSize() / 4);
    }

    // Records a test failure unless creation returns D3D_OK, and may then return an empty Ref,
    // which callers check with ASSERT_TRUE.
    Ref<IDirect3DVertexShader9> VertexShader(const std::vector<DWORD>& code)
    {
        Ref<IDirect3DVertexShader9> shader;
        EXPECT_EQ(device->CreateVertexShader(code.data(), shader.out()), D3D_OK);
        return shader;
    }

    Ref<IDirect3DPixelShader9> PixelShader(const std::vector<DWORD>& code)
    {
        Ref<IDirect3DPixelShader9> shader;
        EXPECT_EQ(device->CreatePixelShader(code.data(), shader.out()), D3D_OK);
        return shader;
    }

    // Each call writes exactly one four-float register.
    void SetVertexConstant(UINT reg, float x, float y, float z, float w)
    {
        const float value[4] = {x, y, z, w};
        device->SetVertexShaderConstantF(reg, value, 1);
    }
    void SetPixelConstant(UINT reg, float x, float y, float z, float w)
    {
        const float value[4] = {x, y, z, w};
        device->SetPixelShaderConstantF(reg, value, 1);
    }
    // Rows 0..3 of a matrix as four vertex constants, transposed as shaders read them with m4x4.
    void SetVertexMatrix(UINT reg, const D3DMATRIX& m)
    {
        float rows[16];
        // Element (r, c) takes m.m[c][r], so constant reg+r holds column r of the matrix; m._41
        // (m.m[3][0]) lands in rows[3], the w of constant reg, where m4x4's dot product with a
        // position of w 1 adds it.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r * 4 + c] = m.m[c][r];
        device->SetVertexShaderConstantF(reg, rows, 4);
    }
};

// A cube map whose faces are solid colours.
inline Ref<IDirect3DCubeTexture9> MakeCube(IDirect3DDevice9* device, const uint32_t (&faces)[6])
{
    Ref<IDirect3DCubeTexture9> cube;
    // Four by four texels per face, one level, in the managed pool, so LockRect below can write
    // each face directly.
    EXPECT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out(), nullptr), D3D_OK);
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT locked;
        // The cast turns index 0..5 into the face enum, so faces[] follows that enum's order.
        EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = faces[f];
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    return cube;
}

}  // namespace Platform::GL::Testing
