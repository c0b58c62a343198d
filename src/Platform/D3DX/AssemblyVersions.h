// What the shader assembler needs around MojoShader's assembler so that every version the effects use
// comes out as Direct3D 9 byte code:
//  - vs.1.0 runs as vs_1_1 and ps.1.0 as ps_1_1, as Direct3D 9 runs them;
//  - vs_1_1 is assembled as vs_2_0 and lowered back, because the assembler cannot write (and reads past
//    its own buffers on) the model 1 form of relative addressing c[a0.x + n];
//  - ps_3_0 input declarations get the usage their dcl_ line names, which the assembler drops;
//  - ps_1_1 to ps_1_3 write "texcoord", which the assembler knows only by its ps_1_4 name "texcrd"
//    (the same instruction);
//  - the assembler refuses every ps_1_2/ps_1_3 "texm3x3", taking it for a texture read that needs a
//    volume or cube map. Such texts are assembled twice, with the instruction written as the two reads of
//    the same shape, texm3x3tex and texm3x3vspec; where the two codes differ stood a texm3x3.
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <string>
#include <vector>

namespace Platform::D3DX {

// How a source is handed to the assembler and its code put right afterwards.
struct AssemblyPlan {
    bool lowerToVertex11 = false;  // assembled as vs_2_0, lowered to vs_1_1
    bool pixel30 = false;          // ps_3_0: input usages restored from the text
    bool matrix3x3 = false;        // texm3x3 in the text: assembled in its two stand-in forms
};

// Rewrites the version token at the start of the text (same length, so positions in errors stay right).
AssemblyPlan PlanAssembly(std::string& text);

// The text with each texm3x3 written as `standIn`.
std::string WithMatrix3x3As(const std::string& text, const char* standIn);

// Puts texm3x3 back where `code` (assembled with texm3x3tex) and `other` (with texm3x3vspec) differ.
// False when they differ anywhere else.
bool RestoreMatrix3x3(std::vector<DWORD>& code, const std::vector<DWORD>& other);

// Checks vs_2_0 code assembled from a vs_1_1 text against vs_1_1's read ports: an instruction reads at most
// one constant register and one input register, each as often as it likes. False with the offending
// instruction's number (from 0, comments not counted) and a message naming the two registers.
bool CheckVertex11ReadPorts(const std::vector<DWORD>& code, size_t& instruction, std::string& error);

// The line (from 1) of the text that holds instruction number `instruction` (from 0, as counted above),
// reckoned from the text's own lines: one instruction a line after the version. 0 when the text cannot
// tell, as when preprocessor lines stand in it.
size_t InstructionLine(const std::string& text, size_t instruction);

// Turns vs_2_0 code assembled from a vs_1_1 text into vs_1_1 code: no instruction lengths, relative
// addresses without their register token. False with a message for an instruction vs_1_1 does not have
// or an address register other than a0.x.
bool LowerToVertexShader11(std::vector<DWORD>& code, std::string& error);

// Gives each ps_3_0 input declaration the usage and index of its "dcl_<usage><index> vN" line.
void RestoreInputUsages(std::vector<DWORD>& code, const std::string& text);

}  // namespace Platform::D3DX
