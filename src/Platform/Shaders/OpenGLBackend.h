// The one call a program makes at start-up, first thing and before it creates its Direct3D object:
// Direct3DCreate9 hands out the OpenGL implementation from then on, its shaders translated to GLSL, with
// the compilations of earlier runs taken from the user's cache folder.
#pragma once

namespace Platform {

void InstallOpenGLBackend();

}  // namespace Platform
