/*
 * Packs SPIR-V words into Direct3D 9 comment blocks and reads them back. EncodeSpirvShader builds
 * one payload stream, a length token followed by three module bytes per token, each token with its
 * high bit set, and spreads it over as many tagged comment blocks as the 15-bit block length
 * allows. IsSpirvShaderCode walks those blocks in order, joins the tokens after their tags and
 * hands the stream to DecodeSpirvPayload, which checks it as a whole.
 */
#include "Platform/D3DX/SpirvComment.h"

#include <algorithm>

namespace Platform::D3DX {

namespace {

constexpr DWORD kHighBit = 0x80000000u;
constexpr size_t kMaxCommentTokens = 0x7FFF;  // the comment length field holds 15 bits
constexpr size_t kMaxModuleBytes = 0xFFFFFF;
constexpr DWORD kCommentOpcode = 0xFFFE;
constexpr DWORD kEndToken = 0x0000FFFF;

}  // namespace

std::vector<DWORD> EncodeSpirvShader(DWORD versionToken, const std::vector<uint32_t>& spirv)
{
    std::vector<DWORD> payload;
    size_t bytes = spirv.size() * 4;
    payload.push_back(kHighBit | DWORD(bytes));
    const auto* data = reinterpret_cast<const uint8_t*>(spirv.data());
    // Eight bytes (two words) give tokens for bytes 0-2, 3-5 and 6-7, so (8 + 2) / 3 = 3 tokens,
    // the last holding only two bytes.
    for (size_t i = 0; i < bytes; i += 3) {
        DWORD token = kHighBit;
        for (size_t k = 0; k < 3 && i + k < bytes; ++k)
            token |= DWORD(data[i + k]) << (8 * k);
        payload.push_back(token);
    }
    std::vector<DWORD> code{versionToken};
    for (size_t start = 0; start < payload.size();) {
        // A block's length counts its tag as well, so at most 0x7FFE payload tokens keep count + 1
        // within the 15-bit field.
        size_t count = std::min(payload.size() - start, kMaxCommentTokens - 1);
        code.push_back(kCommentOpcode | DWORD((count + 1) << 16));
        code.push_back(kSpirvCommentTag);
        code.insert(code.end(), payload.begin() + long(start), payload.begin() + long(start + count));
        start += count;
    }
    code.push_back(kEndToken);
    return code;
}

bool IsSpirvShaderCode(const std::vector<DWORD>& code, DWORD versionToken)
{
    if (code.size() < 2 || code.front() != versionToken || code.back() != kEndToken)
        return false;
    std::vector<DWORD> payload;
    size_t at = 1;
    while (at < code.size() - 1) {
        // The length covers the tag and the payload, so a block spans 1 + length tokens; the bound
        // below keeps that span before the end token.
        const size_t length = code[at] >> 16;
        if ((code[at] & 0xFFFF) != kCommentOpcode || length < 1 || length > kMaxCommentTokens ||
            length > code.size() - 2 - at || code[at + 1] != kSpirvCommentTag)
            return false;
        payload.insert(payload.end(), code.begin() + long(at + 2), code.begin() + long(at + 1 + length));
        at += 1 + length;
    }
    std::vector<uint32_t> spirv;
    return DecodeSpirvPayload(payload, spirv);
}

bool DecodeSpirvPayload(const std::vector<DWORD>& payload, std::vector<uint32_t>& spirv)
{
    if (payload.empty() || (payload[0] & kHighBit) == 0)
        return false;
    size_t bytes = payload[0] & kMaxModuleBytes;
    // The token count must match the length exactly: 8 bytes need a payload of 4 tokens, one for
    // the length and three for the bytes, and any extra or missing token fails.
    if (bytes == 0 || bytes % 4 != 0 || (bytes + 2) / 3 != payload.size() - 1)
        return false;
    spirv.assign(bytes / 4, 0);
    auto* data = reinterpret_cast<uint8_t*>(spirv.data());
    for (size_t i = 0; i < bytes; ++i) {
        DWORD token = payload[1 + i / 3];
        if ((token & kHighBit) == 0)
            return false;
        // Byte i comes from token 1 + i / 3, shifted by 8 * (i % 3): byte 4 is the middle byte of
        // the second data token.
        data[i] = uint8_t(token >> (8 * (i % 3)));
    }
    return true;
}

}  // namespace Platform::D3DX
