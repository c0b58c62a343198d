/*
 * Turns Direct3D 9 shader byte code into a ShaderProgram. ReadShaderCode finds the end token,
 * checks the version token and hands the tokens between them to Reader. Reader walks them once,
 * splitting comment blocks from instructions. For each instruction it works out the
 * parameter-token count (from the token for model 2 and up, from a table for model 1), then
 * decodes the destination, sources and declaration or constant fields. It checks every register
 * against the limits of its kind and every source count against the opcode. The first failure
 * stops the walk with the token index and reason in the caller's error string.
 */
#include "Platform/Shaders/ShaderCode.h"

#include <cstdio>

namespace Platform::Shaders {

namespace {

constexpr DWORD kEndToken = 0x0000FFFF;
// Upper bound on the scan for the end token, in tokens, so a stream without one is refused instead
// of read without end.
constexpr size_t kMaxTokens = 1u << 20;

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Number of parameter tokens of a shader model 1 instruction, which carries no length of its own; -1 for
// an opcode this reader does not know there.
int Model1ParameterCount(uint16_t opcode)
{
    switch (opcode) {
    case kOpNop:
    case kOpPhase:
    case kOpRet:
    case kOpEndLoop:
    case kOpEndRep:
    case kOpElse:
    case kOpEndIf:
    case kOpBreak:
        return 0;
    case kOpTexCoord:
    case kOpTexKill:
    case kOpTex:
    case kOpTexDepth:
    case kOpCall:
    case kOpLabel:
    case kOpIf:
    case kOpRep:
        return 1;
    case kOpMov:
    case kOpRcp:
    case kOpRsq:
    case kOpExp:
    case kOpLog:
    case kOpLit:
    case kOpFrc:
    case kOpExpP:
    case kOpLogP:
    case kOpTexBem:
    case kOpTexBemL:
    case kOpTexReg2AR:
    case kOpTexReg2GB:
    case kOpTexM3x2Pad:
    case kOpTexM3x2Tex:
    case kOpTexM3x3Pad:
    case kOpTexM3x3Tex:
    case kOpTexM3x3VSpec:
    case kOpTexReg2RGB:
    case kOpTexDp3Tex:
    case kOpTexM3x2Depth:
    case kOpTexDp3:
    case kOpTexM3x3:
    case kOpAbs:
    case kOpNrm:
    case kOpMova:
    case kOpDcl:
    case kOpCallNz:
    case kOpLoop:
    case kOpIfc:
    case kOpBreakc:
        return 2;
    case kOpAdd:
    case kOpSub:
    case kOpMul:
    case kOpDp3:
    case kOpDp4:
    case kOpMin:
    case kOpMax:
    case kOpSlt:
    case kOpSge:
    case kOpDst:
    case kOpM4x4:
    case kOpM4x3:
    case kOpM3x4:
    case kOpM3x3:
    case kOpM3x2:
    case kOpTexM3x3Spec:
    case kOpPow:
    case kOpBem:
        return 3;
    case kOpMad:
    case kOpLrp:
    case kOpCnd:
    case kOpCmp:
    case kOpCrs:
    case kOpSgn:
    case kOpSinCos:
    case kOpDp2Add:
        return 4;
    case kOpDef:
    case kOpDefI:
        return 5;
    case kOpDefB:
        return 2;
    default:
        return -1;
    }
}

// Accepts the opcode ranges of the Opcode enum: 0 to defi, texcoord to breakp, and phase. Any
// other value, such as one between defi and texcoord, is refused before its length is looked at.
bool IsKnownOpcode(uint16_t opcode)
{
    return opcode <= kOpDefI || (opcode >= kOpTexCoord && opcode <= kOpBreakP) || opcode == kOpPhase;
}

// The register kind is split across the token: bits 28-30 give its low three bits and bits 11-12
// its top two. Sampler (10) is therefore 2 in bits 28-30 with bit 11 set, since (token >> 8) &
// 0x18 gives 8, and 8 | 2 is 10. The number is the low 11 bits, so at most 2047.
Register DecodeRegister(DWORD token)
{
    Register reg;
    reg.type = RegisterType(((token >> 28) & 0x7) | ((token >> 8) & 0x18));
    reg.number = token & 0x7FF;
    return reg;
}

// Holds a cursor into the token stream and appends into the caller's program and error. m_length
// excludes the end token, so every bounds check below stops before it.
class Reader {
public:
    Reader(const DWORD* code, size_t length, ShaderProgram& program, std::string& error)
        : m_code(code), m_length(length), m_program(program), m_error(error)
    {}

    bool Run()
    {
        while (m_position < m_length) {
            DWORD token = m_code[m_position];
            uint16_t opcode = uint16_t(token & 0xFFFF);
            // Comments are kept apart from instructions, so they never reach ValidateCounts.
            // ShaderTranslator looks in them for a compiled program.
            if (opcode == kOpComment) {
                if (!ReadComment(token))
                    return false;
                continue;
            }
            if (!ReadInstruction(token))
                return false;
        }
        return true;
    }

private:
    bool Fail(const std::string& reason)
    {
        m_error = "invalid shader code at token " + std::to_string(m_position) + ": " + reason;
        return false;
    }

    bool ReadComment(DWORD token)
    {
        // Bits 16-30 give the number of tokens after the header. Since m_position < m_length, the
        // subtraction below cannot wrap. For example, with m_length 9 and the header at 8, a
        // length of 1 is refused.
        size_t words = (token >> 16) & 0x7FFF;
        if (words > m_length - m_position - 1)
            return Fail("a comment runs past the end");
        CommentBlock block;
        // An empty comment is still recorded, with fourCC 0 and no data.
        if (words > 0) {
            block.fourCC = m_code[m_position + 1];
            block.data.assign(m_code + m_position + 2, m_code + m_position + 1 + words);
        }
        m_program.comments.push_back(std::move(block));
        m_position += 1 + words;
        return true;
    }

    bool ReadInstruction(DWORD token)
    {
        Instruction instruction;
        instruction.opcode = Opcode(token & 0xFFFF);
        instruction.control = uint8_t((token >> 16) & 0xFF);
        instruction.predicated = (token >> 28) & 1;
        instruction.coissue = (token >> 30) & 1;
        if ((token & 0x80000000u) != 0)
            return Fail("an instruction token with its high bit set");
        if (!IsKnownOpcode(instruction.opcode))
            return Fail("unknown instruction " + Hex(token));
        size_t count;
        // Model 2 and up store the parameter-token count in bits 24-27. Model 1 has no such field,
        // so the count comes from the opcode.
        if (m_program.major >= 2) {
            count = (token >> 24) & 0xF;
        } else {
            int fixed = Model1ParameterCount(instruction.opcode);
            // Pixel shader 1.4 names the coordinates of texld and texcrd as a source.
            bool withSource = instruction.opcode == kOpTex || instruction.opcode == kOpTexCoord;
            if (withSource && m_program.pixel && m_program.minor == 4)
                fixed = 2;
            if (fixed < 0)
                return Fail("an instruction that shader model 1 does not have");
            count = size_t(fixed);
        }
        size_t start = m_position + 1;
        // start is at most m_length here, so this bound cannot wrap. m_position moves past the
        // instruction before Decode runs, so any Fail raised inside Decode reports the index after
        // the instruction.
        if (count > m_length - start)
            return Fail("an instruction runs past the end");
        m_position = start + count;
        const DWORD* p = m_code + start;
        const DWORD* end = p + count;
        if (!Decode(instruction, p, end))
            return false;
        m_program.instructions.push_back(std::move(instruction));
        return true;
    }

    // p advances through the parameter tokens of one instruction. dcl and the def family use their
    // own layouts and return directly. Every other opcode reads a destination if it has one, then
    // an optional predicate, then the sources up to end.
    bool Decode(Instruction& in, const DWORD* p, const DWORD* end)
    {
        switch (in.opcode) {
        case kOpDcl: {
            if (end - p < 2)
                return Fail("a declaration without its register");
            // The usage token comes before the register token: usage is in bits 0-4, its index in
            // bits 16-19 and the sampler texture type in bits 27-30.
            in.usage = uint8_t(p[0] & 0x1F);
            in.usageIndex = uint8_t((p[0] >> 16) & 0xF);
            in.samplerType = uint8_t((p[0] >> 27) & 0xF);
            ++p;
            return ReadDest(in, p, end) && ExpectEnd(p, end);
        }
        case kOpDef:
        case kOpDefI:
        case kOpDefB: {
            if (!ReadDest(in, p, end))
                return false;
            size_t values = in.opcode == kOpDefB ? 1 : 4;
            // The value tokens must exactly fill the rest of the instruction, 4 for def and defi
            // and 1 for defb. They are copied as raw bits, with no conversion to float or int.
            if (size_t(end - p) != values)
                return Fail("a constant definition of the wrong size");
            for (size_t i = 0; i < values; ++i)
                in.values[i] = p[i];
            return true;
        }
        default:
            break;
        }
        if (HasDest(in.opcode) && !ReadDest(in, p, end))
            return false;
        // The predicate register sits between the destination and the sources. It is read only to
        // step past it and is not kept in sources, so ValidateCounts sees just the ordinary
        // sources.
        if (in.predicated) {
            SourceParam predicate;
            if (!ReadSource(predicate, p, end))
                return false;
        }
        while (p < end) {
            SourceParam source;
            if (!ReadSource(source, p, end))
                return false;
            in.sources.push_back(source);
        }
        return ValidateCounts(in);
    }

    static bool HasDest(Opcode op)
    {
        switch (op) {
        case kOpNop:
        case kOpPhase:
        case kOpCall:
        case kOpCallNz:
        case kOpLoop:
        case kOpRet:
        case kOpEndLoop:
        case kOpLabel:
        case kOpRep:
        case kOpEndRep:
        case kOpIf:
        case kOpIfc:
        case kOpElse:
        case kOpEndIf:
        case kOpBreak:
        case kOpBreakc:
        case kOpBreakP:
            return false;
        case kOpTexKill:
            return true;  // texkill names its register as a destination
        default:
            return true;
        }
    }

    // expected counts sources only, not the destination or the predicate. For example, mad has 3,
    // and model 2 and up texld has 2 (coordinates and sampler). Any opcode not listed, including
    // the reserved one, is refused here.
    bool ValidateCounts(const Instruction& in)
    {
        size_t expected;
        switch (in.opcode) {
        case kOpNop:
        case kOpPhase:
        case kOpRet:
        case kOpEndLoop:
        case kOpEndRep:
        case kOpElse:
        case kOpEndIf:
        case kOpBreak:
        case kOpTexKill:
        case kOpTexDepth:
        case kOpTexCoord:
            // In ps_1_4, texcrd names its coordinates as a source. In every other version texcoord
            // has none.
            expected = in.opcode == kOpTexCoord && m_program.major == 1 && m_program.minor == 4 ? 1 : 0;
            break;
        case kOpTex:
            // texld has 2 sources from model 2 on, 1 in ps_1_4 and 0 in ps_1_1 to 1_3, where tex
            // names only its destination.
            expected = m_program.major >= 2 ? 2 : (m_program.minor == 4 ? 1 : 0);
            break;
        case kOpCall:
        case kOpLabel:
        case kOpIf:
        case kOpRep:
        case kOpBreakP:
        case kOpMov:
        case kOpRcp:
        case kOpRsq:
        case kOpExp:
        case kOpLog:
        case kOpLit:
        case kOpFrc:
        case kOpExpP:
        case kOpLogP:
        case kOpTexBem:
        case kOpTexBemL:
        case kOpTexReg2AR:
        case kOpTexReg2GB:
        case kOpTexM3x2Pad:
        case kOpTexM3x2Tex:
        case kOpTexM3x3Pad:
        case kOpTexM3x3Tex:
        case kOpTexM3x3VSpec:
        case kOpTexReg2RGB:
        case kOpTexDp3Tex:
        case kOpTexM3x2Depth:
        case kOpTexDp3:
        case kOpTexM3x3:
        case kOpAbs:
        case kOpNrm:
        case kOpMova:
        case kOpDsx:
        case kOpDsy:
            expected = 1;
            break;
        case kOpCallNz:
        case kOpLoop:
        case kOpIfc:
        case kOpBreakc:
        case kOpAdd:
        case kOpSub:
        case kOpMul:
        case kOpDp3:
        case kOpDp4:
        case kOpMin:
        case kOpMax:
        case kOpSlt:
        case kOpSge:
        case kOpDst:
        case kOpM4x4:
        case kOpM4x3:
        case kOpM3x4:
        case kOpM3x3:
        case kOpM3x2:
        case kOpTexM3x3Spec:
        case kOpPow:
        case kOpBem:
        case kOpSetP:
        case kOpCrs:
        case kOpTexLdl:
            expected = 2;
            break;
        case kOpMad:
        case kOpLrp:
        case kOpCnd:
        case kOpCmp:
        case kOpDp2Add:
            expected = 3;
            break;
        case kOpSinCos:
            // sincos takes one source in model 3, and three in model 2, where the last two are
            // constant registers.
            expected = m_program.major >= 3 ? 1 : 3;
            break;
        case kOpSgn:
            expected = 3;
            break;
        case kOpTexLdd:
            expected = 4;
            break;
        default:
            return Fail("an instruction this reader does not handle");
        }
        if (in.sources.size() != expected)
            return Fail("an instruction with the wrong number of parameters");
        return true;
    }

    // The limits are the largest register count of each kind over the accepted versions, so a
    // number equal to the limit fails. Kinds not listed, among them float16 temps, are refused as
    // unknown.
    bool CheckRegister(const Register& reg)
    {
        uint32_t limit;
        switch (reg.type) {
        case kRegTemp:
            limit = 32;
            break;
        case kRegInput:
            limit = 16;
            break;
        case kRegConst:
            limit = 256;
            break;
        case kRegConst2:
        case kRegConst3:
        case kRegConst4:
            return Fail("constant banks beyond the first");
        case kRegAddress:
            // Type 3 is a0 in vertex shaders but t0 to t7 in pixel shaders, which is why the two
            // differ.
            limit = m_program.pixel ? 8 : 1;
            break;
        case kRegRastOut:
            limit = 3;
            break;
        case kRegAttrOut:
            limit = 2;
            break;
        case kRegTexCrdOut:
            // The output kind covers the 12 o registers of vs_3_0 and the 8 texture-coordinate
            // outputs before it.
            limit = m_program.major >= 3 ? 12 : 8;
            break;
        case kRegConstInt:
        case kRegConstBool:
        case kRegSampler:
            limit = 16;
            break;
        case kRegColorOut:
            limit = 4;
            break;
        case kRegDepthOut:
        case kRegLoop:
        case kRegPredicate:
            limit = 1;
            break;
        case kRegMiscType:
            limit = 2;
            break;
        case kRegLabel:
            limit = 2048;
            break;
        default:
            return Fail("an unknown register kind");
        }
        if (reg.number >= limit)
            return Fail("a register number out of range");
        return true;
    }

    bool ReadDest(Instruction& in, const DWORD*& p, const DWORD* end)
    {
        if (p >= end)
            return Fail("a missing destination");
        DWORD token = *p++;
        // Parameter tokens always have bit 31 set, while instruction tokens never do. This bit
        // keeps a count that is too long from reading the next instruction's token as a parameter.
        if ((token & 0x80000000u) == 0)
            return Fail("a parameter token without its high bit");
        in.hasDest = true;
        in.dest.reg = DecodeRegister(token);
        in.dest.writeMask = uint8_t((token >> 16) & 0xF);
        in.dest.saturate = (token >> 20) & 1;
        // The shift is a 4-bit two's-complement field: 1 gives _x2, 2 gives _x4, and 15 gives 15 -
        // 16 = -1, which is _d2.
        int shift = int((token >> 24) & 0xF);
        in.dest.shift = shift >= 8 ? shift - 16 : shift;
        if ((token >> 13) & 1) {
            // Relative addressing of outputs (vs_3_0) carries a register token we do not support.
            return Fail("relative addressing of a destination");
        }
        return CheckRegister(in.dest.reg);
    }

    bool ReadSource(SourceParam& source, const DWORD*& p, const DWORD* end)
    {
        if (p >= end)
            return Fail("a missing source");
        DWORD token = *p++;
        if ((token & 0x80000000u) == 0)
            return Fail("a parameter token without its high bit");
        source.reg = DecodeRegister(token);
        // Two bits per output component, starting at bit 16. The identity .xyzw is 0xE4 in bits
        // 16-23, which decodes to 0, 1, 2, 3.
        for (int i = 0; i < 4; ++i)
            source.swizzle[i] = uint8_t((token >> (16 + 2 * i)) & 3);
        source.modifier = SourceModifier((token >> 24) & 0xF);
        // Values 0 to 13 are the SourceModifier entries. Anything above kSrcNot has no meaning
        // here.
        if (source.modifier > kSrcNot)
            return Fail("an unknown source modifier");
        // Bit 13 marks an indexed source. Model 2 and up follow it with an extra token naming a0
        // or aL and the component used. Model 1 has no such token, so a0.x is implied, taking
        // relativeComponent's default of 0.
        if ((token >> 13) & 1) {
            source.relative = true;
            if (m_program.major >= 2) {
                if (p >= end)
                    return Fail("a relative address without its register");
                DWORD relative = *p++;
                source.relativeReg = DecodeRegister(relative);
                source.relativeComponent = uint8_t((relative >> 16) & 3);
                if (source.relativeReg.type != kRegAddress && source.relativeReg.type != kRegLoop)
                    return Fail("a relative address through a register that cannot hold one");
            } else {
                source.relativeReg = Register{kRegAddress, 0};
            }
            if (source.reg.type != kRegConst && source.reg.type != kRegInput && source.reg.type != kRegTexCrdOut)
                return Fail("relative addressing of a register that cannot be indexed");
        }
        return CheckRegister(source.reg);
    }

    // Used after a dcl to insist that nothing follows its register token.
    static bool ExpectEnd(const DWORD* p, const DWORD* end) { return p == end; }

    const DWORD* m_code;
    size_t m_length;
    size_t m_position = 1;
    ShaderProgram& m_program;
    std::string& m_error;
};

}  // namespace

// Returns the index of the first end token plus one. For example, {version, x, end} gives 3.
// Because the scan stops at limit, code must be readable for that many tokens or up to its end
// token, whichever comes first.
size_t ShaderCodeLength(const DWORD* code, size_t limit)
{
    for (size_t i = 0; i < limit; ++i)
        if (code[i] == kEndToken)
            return i + 1;
    return 0;
}

bool ReadShaderCode(const DWORD* code, ShaderProgram& program, std::string& error)
{
    // The program is reset first so no earlier content leaks in. On a failure it still holds the
    // instructions and comments read before the failing token.
    program = ShaderProgram{};
    if (code == nullptr) {
        error = "no shader code";
        return false;
    }
    size_t length = ShaderCodeLength(code, kMaxTokens);
    // A length of 0 means no end token was found. A length of 1 means the end token stands where
    // the version should be.
    if (length < 2) {
        error = "the shader code has no end token after its version";
        return false;
    }
    DWORD version = code[0];
    uint32_t kind = version >> 16;
    // The high word is 0xFFFE for vertex code and 0xFFFF for pixel code. The version is in the low
    // word, so 0xFFFF0104 reads as ps_1_4.
    if (kind != 0xFFFE && kind != 0xFFFF) {
        error = "the shader code does not start with a version token";
        return false;
    }
    program.pixel = kind == 0xFFFF;
    program.major = int((version >> 8) & 0xFF);
    program.minor = int(version & 0xFF);
    // Only the versions listed in ShaderTranslator.h are accepted: vs_1_0 and 1_1, ps_1_0 to 1_4,
    // and 2_0 and 3_0 of both. Extended models such as ps_2_x are refused here.
    bool known = program.pixel
                     ? ((program.major == 1 && program.minor <= 4) || (program.major == 2 && program.minor == 0) ||
                        (program.major == 3 && program.minor == 0))
                     : ((program.major == 1 && program.minor <= 1) || (program.major == 2 && program.minor == 0) ||
                        (program.major == 3 && program.minor == 0));
    if (!known) {
        error = "unsupported shader version " + Hex(version);
        return false;
    }
    // The stream ends at the first end token: nothing after it is read, even when an instruction before it
    // claims more tokens (such code is refused).
    Reader reader(code, length - 1, program, error);
    return reader.Run();
}

}  // namespace Platform::Shaders
