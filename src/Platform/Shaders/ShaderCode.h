// Reading Direct3D 9 shader byte code: the version token, instructions with their destination and source
// parameters, declarations, constant definitions and comment blocks, up to the end token.
//
// Byte code is outside input. The reader checks every token it takes against the end of the stream and
// every register against the limits of its kind, and reports the first problem as text instead of
// returning a program; nothing past the end token is read.
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Shaders {

// Register kinds as the parameter tokens encode them.
enum RegisterType : uint8_t {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegAddress = 3,  // a0 in vertex shaders, tN in pixel shaders
    kRegRastOut = 4,
    kRegAttrOut = 5,
    kRegTexCrdOut = 6,  // also the o registers of vs_3_0
    kRegConstInt = 7,
    kRegColorOut = 8,
    kRegDepthOut = 9,
    kRegSampler = 10,
    kRegConst2 = 11,
    kRegConst3 = 12,
    kRegConst4 = 13,
    kRegConstBool = 14,
    kRegLoop = 15,
    kRegTempFloat16 = 16,
    kRegMiscType = 17,
    kRegLabel = 18,
    kRegPredicate = 19,
};

enum Opcode : uint16_t {
    kOpNop = 0,
    kOpMov,
    kOpAdd,
    kOpSub,
    kOpMad,
    kOpMul,
    kOpRcp,
    kOpRsq,
    kOpDp3,
    kOpDp4,
    kOpMin,
    kOpMax,
    kOpSlt,
    kOpSge,
    kOpExp,
    kOpLog,
    kOpLit,
    kOpDst,
    kOpLrp,
    kOpFrc,
    kOpM4x4,
    kOpM4x3,
    kOpM3x4,
    kOpM3x3,
    kOpM3x2,
    kOpCall,
    kOpCallNz,
    kOpLoop,
    kOpRet,
    kOpEndLoop,
    kOpLabel,
    kOpDcl,
    kOpPow,
    kOpCrs,
    kOpSgn,
    kOpAbs,
    kOpNrm,
    kOpSinCos,
    kOpRep,
    kOpEndRep,
    kOpIf,
    kOpIfc,
    kOpElse,
    kOpEndIf,
    kOpBreak,
    kOpBreakc,
    kOpMova,
    kOpDefB,
    kOpDefI,
    kOpTexCoord = 64,
    kOpTexKill,
    kOpTex,
    kOpTexBem,
    kOpTexBemL,
    kOpTexReg2AR,
    kOpTexReg2GB,
    kOpTexM3x2Pad,
    kOpTexM3x2Tex,
    kOpTexM3x3Pad,
    kOpTexM3x3Tex,
    kOpReserved0,
    kOpTexM3x3Spec,
    kOpTexM3x3VSpec,
    kOpExpP,
    kOpLogP,
    kOpCnd,
    kOpDef,
    kOpTexReg2RGB,
    kOpTexDp3Tex,
    kOpTexM3x2Depth,
    kOpTexDp3,
    kOpTexM3x3,
    kOpTexDepth,
    kOpCmp,
    kOpBem,
    kOpDp2Add,
    kOpDsx,
    kOpDsy,
    kOpTexLdd,
    kOpSetP,
    kOpTexLdl,
    kOpBreakP,
    kOpPhase = 0xFFFD,
    kOpComment = 0xFFFE,
    kOpEnd = 0xFFFF,
};

// Source modifiers.
enum SourceModifier : uint8_t {
    kSrcNone = 0,
    kSrcNeg,
    kSrcBias,
    kSrcBiasNeg,
    kSrcSign,
    kSrcSignNeg,
    kSrcComp,
    kSrcX2,
    kSrcX2Neg,
    kSrcDz,
    kSrcDw,
    kSrcAbs,
    kSrcAbsNeg,
    kSrcNot,
};

struct Register {
    RegisterType type = kRegTemp;
    uint32_t number = 0;
};

struct DestParam {
    Register reg;
    uint8_t writeMask = 0xF;  // bit 0 = x
    bool saturate = false;
    int shift = 0;  // pixel shader 1.x result scale: 1 = _x2, -1 = _d2 ...
};

struct SourceParam {
    Register reg;
    uint8_t swizzle[4] = {0, 1, 2, 3};
    SourceModifier modifier = kSrcNone;
    bool relative = false;  // indexed by an address or loop register
    Register relativeReg;   // a0 or aL
    uint8_t relativeComponent = 0;
};

struct Instruction {
    Opcode opcode = kOpNop;
    uint8_t control = 0;  // comparison of ifc/breakc/setp, texld flavour
    bool coissue = false;
    bool predicated = false;
    bool hasDest = false;
    DestParam dest;
    std::vector<SourceParam> sources;
    // dcl: usage (D3DDECLUSAGE), its index and the sampler's texture type (2 = 2D, 3 = cube, 4 = volume).
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    uint8_t samplerType = 0;
    // def, defi, defb: the four values as raw bits.
    uint32_t values[4] = {};
};

struct CommentBlock {
    uint32_t fourCC = 0;      // the first token of the block
    std::vector<DWORD> data;  // the tokens after it
};

struct ShaderProgram {
    bool pixel = false;
    int major = 0;
    int minor = 0;
    std::vector<Instruction> instructions;
    std::vector<CommentBlock> comments;
};

// Reads the byte code up to its end token. False with the reason in error when it is malformed or
// names something this reader does not know.
bool ReadShaderCode(const DWORD* code, ShaderProgram& program, std::string& error);

// The byte code's length in tokens up to and including the end token, at most `limit`; 0 when no end
// token appears within it.
size_t ShaderCodeLength(const DWORD* code, size_t limit);

}  // namespace Platform::Shaders
