// The one call a program makes at start-up, before it creates its Direct3D object: Direct3DCreate9 hands out
// the OpenGL implementation from then on, its shaders translated to GLSL.
#pragma once

namespace Platform {

void InstallOpenGLBackend();

}  // namespace Platform
