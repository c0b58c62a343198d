// How compiled HLSL travels in Direct3D 9 byte code.
//
// D3DXCompileShader hands back a token stream that CreateVertexShader and CreatePixelShader accept like any
// other: the version token of the profile (vs_3_0 gives 0xFFFE0300), one or more comment blocks carrying
// the SPIR-V module, and the end token. Each comment block starts with the tag kSpirvCommentTag; the
// tokens after the tags of all blocks, taken in order, form one stream whose first token holds the
// module's length in bytes and whose further tokens hold the module three bytes each (low byte first).
// Every token of that stream has its high bit set, so none of them can be taken for the end token by a
// reader that looks for the end of the code without walking its instructions.
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <cstdint>
#include <vector>

namespace Platform::D3DX {

// "QSPV" read as a little-endian token.
constexpr DWORD kSpirvCommentTag = 0x56505351;

// Byte code of the given version token carrying the SPIR-V words.
std::vector<DWORD> EncodeSpirvShader(DWORD versionToken, const std::vector<uint32_t>& spirv);

// Whether `code` is byte code as EncodeSpirvShader writes it for that version token: the version token,
// tagged comment blocks whose payload is a whole module, and the end token as its last token.
bool IsSpirvShaderCode(const std::vector<DWORD>& code, DWORD versionToken);

// Joins the payloads of the comment blocks tagged kSpirvCommentTag (their tokens after the tag, in
// order) back into the SPIR-V words. False when the payload is malformed.
bool DecodeSpirvPayload(const std::vector<DWORD>& payload, std::vector<uint32_t>& spirv);

}  // namespace Platform::D3DX
