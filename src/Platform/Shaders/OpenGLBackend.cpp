#include "Platform/Shaders/OpenGLBackend.h"

#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"

namespace Platform {

void InstallOpenGLBackend()
{
    Shaders::InstallShaderTranslator();
    GL::InstallOpenGLDirect3D();
}

}  // namespace Platform
