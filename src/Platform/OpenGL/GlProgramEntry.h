// What the renderer keeps of each linked program: its uniform locations and the versions of the state
// groups it last received. Shared by the renderer's own source files only.
#pragma once

#include "Platform/OpenGL/FixedFunction.h"

#include <epoxy/gl.h>

#include <cstdint>

namespace Platform::GL {

// A program never sent a constant file.
constexpr uint64_t kNeverSent = ~0ull;

// One register file of shader constants as a program declares it.
struct GlConstantUniform {
    GLint location = -1;
    UINT registers = 0;          // the array's active elements
    bool ranged = false;         // elements have consecutive locations, so a range can be sent alone
    uint64_t sent = kNeverSent;  // the last change of the file the program has
};

struct GlProgramEntry {
    GLuint program = 0;
    uint64_t versions[16] = {};
    bool fixedVertex = false;
    bool fixedPixel = false;
    // Fixed-function vertex uniforms, with the active elements of the arrays.
    GLint worldView = -1, normalMatrix = -1, projection = -1, textureMatrix = -1, screenToClip = -1, pixelOffset = -1,
          clipPlane = -1;
    UINT worldViewCount = 0, normalCount = 0, textureMatrixCount = 0;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, globalAmbient = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1, fogParams = -1;
    // Fixed-function pixel uniforms.
    GLint textureFactor = -1, stageConstant = -1, bumpMatrix = -1, bumpLuminance = -1, fogColor = -1, alphaRef = -1,
          fogFromDepth = -1;
    // Shader program uniforms for what Direct3D applies around the shaders.
    GLint clipPlaneClip = -1;
    // Points, in every program.
    GLint pointSize = -1, pointScale = -1;
    // The geometry stage's: the viewport's size in pixels, and the line of a strip that ends in its last pixel.
    GLint viewportSize = -1, lastLine = -1;
    // Replacement shader constants, by the renderer's constant file index.
    GlConstantUniform constants[6];
    // The GL location that feeds each vertex input slot (AttributeLocation), -1 for a slot the program
    // does not read.
    GLint attributes[kAttrCount] = {};
};

}  // namespace Platform::GL
