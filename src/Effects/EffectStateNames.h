// The Direct3D state and value names that effect descriptions write: short upper-case names without the
// constant's prefix and underscores ("ColorOp" is D3DTSS_COLOROP, "PointSizeMin" D3DRS_POINTSIZE_MIN),
// compared without regard to case.
//
// Every lookup returns the value, or 0 on failure with `expected` set to the form the text should have had
// (the table's names joined by ", " in byte order, or a number form); `expected` is left empty on success.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/D3D9/D3D9.h"

DWORD TextureStageStateFromName(const std::string& name, std::string& expected);
DWORD SamplerStateFromName(const std::string& name, std::string& expected);
DWORD RenderStateFromName(const std::string& name, std::string& expected);
DWORD TransformFromName(const std::string& name, std::string& expected);

// The literal value of a state: a value name, an integer, TRUE or FALSE, or the bit pattern of a float, as
// the state takes. A state without a table yields 0 and no error.
DWORD TextureStageStateValue(DWORD state, const std::string& text, std::string& expected);
DWORD SamplerStateValue(DWORD state, const std::string& text, std::string& expected);
DWORD RenderStateValue(DWORD state, const std::string& text, std::string& expected);

// Vertex declaration types and usages.
DWORD DeclarationTypeFromName(const std::string& name, std::string& expected);
DWORD DeclarationUsageFromName(const std::string& name, std::string& expected);
// Bytes of a declaration type of the table; 0 for any other.
int DeclarationTypeSize(DWORD type);

// The number forms of effect descriptions. Each is true when a number was read; text after it is ignored.
// An optional sign and a decimal, "0x" hexadecimal or leading-zero octal number:
bool ReadInteger(const std::string& text, int64_t& value);
// "0x" and hexadecimal digits:
bool ReadHexadecimal(const std::string& text, DWORD& value);
bool ReadUnsignedDecimal(const std::string& text, DWORD& value);
bool ReadDecimal(const std::string& text, int& value);
bool ReadFloat(const std::string& text, float& value);
