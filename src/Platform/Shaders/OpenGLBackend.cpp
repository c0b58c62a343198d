#include "Platform/Shaders/OpenGLBackend.h"

#include "Platform/D3DX/CompileCache.h"
#include "Platform/D3DX/IsolatedWork.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"

namespace Platform {

void InstallOpenGLBackend()
{
    // The compiler's helper process is made now, while the program is small and has one thread.
    D3DX::StartWorkHelper();
    D3DX::EnableCompileCache(D3DX::DefaultCompileCacheFolder());
    Shaders::InstallShaderTranslator();
    GL::InstallOpenGLDirect3D();
}

}  // namespace Platform
