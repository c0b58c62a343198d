// A reading of the top level of an HLSL text: its global variables with their types, semantics, registers
// and initialisers, and the technique blocks of effect files. Functions and structures are passed over.
// The compiler uses it to give globals their Direct3D 9 registers, the effect framework to find its
// parameters, samplers and techniques.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Platform::D3DX {

struct HlslGlobal {
    std::string type;  // as written: "float4x3", "sampler2D", "texture", "samplerCUBE" ...
    std::string name;
    unsigned arraySize = 0;  // 0 for a single value
    std::string semantic;    // without the colon; empty when none
    char registerKind = 0;   // 'c', 's', 'b' or 'i' from register(...); 0 when none
    int registerNumber = -1;
    bool rowMajor = false;
    bool isStatic = false;    // static or const: not a parameter
    std::string initializer;  // the text after '=', without the final ';'
    size_t begin = 0;         // byte range of the declaration, through its ';'
    size_t end = 0;
    size_t line = 1;           // line of its first token
    size_t declaratorEnd = 0;  // just past the name and array size, where a register can be added
};

struct HlslTechnique {
    std::string name;
    std::string body;  // the text between the braces
    size_t begin = 0;  // byte range through the closing brace
    size_t end = 0;
    size_t bodyLine = 1;  // line on which the body starts
};

struct HlslTopLevel {
    std::vector<HlslGlobal> globals;
    std::vector<HlslTechnique> techniques;
};

// False with a message (and the 1-based line in errorLine) when the braces or the declarations cannot be
// read.
bool ReadHlslTopLevel(const std::string& source, HlslTopLevel& result, std::string& error, size_t& errorLine);

// Registers that one value of this type takes (a column-major float4x3 three, a row_major one four);
// 0 for types that take no float register (samplers, textures, structures).
unsigned FloatRegisters(const std::string& type, bool rowMajor);
bool IsSamplerType(const std::string& type);
bool IsTextureType(const std::string& type);

// Replaces the bytes of [begin, end) by spaces, keeping line breaks, so that positions of the rest of the
// text stay where they were.
void BlankOut(std::string& text, size_t begin, size_t end);

}  // namespace Platform::D3DX
