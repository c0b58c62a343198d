// The start-up call of the programs: Direct3DCreate9 hands out the OpenGL implementation, with shaders
// translated.
#include <gtest/gtest.h>

#include <string>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/Direct3DFactory.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/OpenGLBackend.h"

namespace {

TEST(OpenGLBackend, InstallsTheOpenGLDirect3DAndTheShaderTranslator)
{
    // The factory and translator are cleared first, so the checks below pass only if
    // InstallOpenGLBackend sets both; the previous factory is restored at the end for later tests
    // in the process.
    Platform::Direct3DFactory previous = Platform::SetDirect3DFactory(nullptr);
    Platform::GL::SetShaderTranslator(nullptr);

    Platform::InstallOpenGLBackend();
    EXPECT_TRUE(Platform::GL::GetShaderTranslator());
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3D, nullptr);
    D3DADAPTER_IDENTIFIER9 identifier{};
    EXPECT_EQ(direct3D->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    // rfind with position 0 matches only at the start, so this checks that the description begins
    // with "OpenGL".
    EXPECT_EQ(std::string(identifier.Description).rfind("OpenGL", 0), 0u) << identifier.Description;
    // A count of 0 means this test held the only reference.
    EXPECT_EQ(direct3D->Release(), 0u);

    Platform::SetDirect3DFactory(previous);
}

}  // namespace
