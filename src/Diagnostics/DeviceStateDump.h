// A snapshot of the Direct3D device's fixed-function state for debugging one drawn pass: text files of the
// render states, the texture-stage states, the matrices, the material and the shaders, and the bound
// textures as BMP pictures, all in one folder. Values are read from the device of the state manager;
// the matrices are those the state manager holds. Failures are skipped silently: a file that cannot be
// created is missing, and the dump goes on.
#pragma once

#include <cstdio>
#include <string>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

// Creates `folder` (an existing one is fine) and writes every file below into it, overwriting.
void DumpDeviceState(const std::string& folder);

// The steps of the dump, each usable by itself: "RenderStates.txt", "TextureStageStates.txt",
// "Matrices.txt", the "Texture_*.bmp" pictures, "Material.txt" and "Shaders.txt".
void WriteRenderStates(const std::string& path);
void WriteTextureStageStates(const std::string& path);
void WriteMatrices(const std::string& path);
void WriteTextures(const std::string& folder);
void WriteMaterial(const std::string& path);
void WriteShaders(const std::string& path);

// Texts of single values; a state outside the dumped set is "Undefined: <number>", a value missing from
// its state's table an empty text.
std::string RenderStateName(DWORD state);
std::string RenderStateValueText(DWORD state, DWORD value);
std::string TextureStageStateName(DWORD state);
std::string TextureStageStateValueText(DWORD value, DWORD state);
std::string SamplerStateName(DWORD state);
std::string SamplerStateValueText(DWORD value, DWORD state);
std::string TransformStateName(DWORD type);
// 4 rows of 4 values "%f " each, each row closed by a line feed.
void WriteMatrix(FILE* file, const D3DXMATRIX& matrix);
// The 16 values as "%f" joined by ", ", with a line feed instead after every fourth.
std::string MatrixText(const D3DXMATRIX& matrix);

// One state read from the device and its value text.
std::string RenderStateText(IDirect3DDevice9* device, DWORD state);
std::string TextureStageStateText(IDirect3DDevice9* device, DWORD stage, DWORD state);
DWORD GetTextureStageStateValue(IDirect3DDevice9* device, DWORD stage, DWORD state);
// Saves the whole surface as a BMP picture.
HRESULT SaveSurfaceAsBmp(const std::string& path, IDirect3DSurface9* surface);
