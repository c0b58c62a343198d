/*
 * Adjusts shader sources before assembly and the DWORD code after it, as the AssemblyPlan from
 * PlanAssembly directs. PlanAssembly runs first, rewriting the version token in place; the caller
 * then assembles once, or twice through WithMatrix3x3As with the results merged by
 * RestoreMatrix3x3. vs_1_1 texts go through CheckVertex11ReadPorts and InstructionLine for errors
 * and then LowerToVertexShader11, and ps_3_0 texts through RestoreInputUsages. Every code pass
 * skips the version token at index 0, takes the opcode from an instruction token's low 16 bits and
 * its parameter count from its length field, and stops at the end token.
 */
#include "Platform/D3DX/AssemblyVersions.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>
#include <utility>

namespace Platform::D3DX {

namespace {

// Every walk over the code stops at this token, and the lowered vs_1_1 code gets a fresh one.
constexpr DWORD kEndToken = 0x0000FFFF;
constexpr DWORD kCommentOpcode = 0xFFFE;
constexpr DWORD kDclOpcode = 0x1F;
constexpr DWORD kDefOpcode = 0x51;
// Set on a source parameter reached through an address register; the token naming that register
// follows it.
constexpr DWORD kRelativeBit = 1u << 13;

// Where the version token starts: after blanks and comment lines; npos when the text has none.
size_t VersionStart(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        i = text.find_first_not_of(" \t\r\n", i);
        if (i == std::string::npos)
            return std::string::npos;
        if (text.compare(i, 2, "//") != 0 && text[i] != ';')
            return i;
        // Jumps to the end of a comment line. A last comment line without a newline makes find
        // return npos, which ends the loop.
        i = text.find('\n', i);
    }
    return std::string::npos;
}

// "vs.1.1" and "vs_1_1" alike as "vs_1_1"; empty when the six characters are no version.
std::string NormalVersion(const std::string& text, size_t at)
{
    // The token must be six characters: "vs.1.1" and "vs_1_1" fit, while "vs_1_10" is refused
    // below because a name character follows.
    if (at == std::string::npos || at + 6 > text.size())
        return {};
    std::string version = text.substr(at, 6);
    for (char& c : version)
        c = c == '.' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    if (at + 6 < text.size() && (std::isalnum(static_cast<unsigned char>(text[at + 6])) || text[at + 6] == '_'))
        return {};
    return version;
}

constexpr DWORD kTexM3x3TexOpcode = 0x4A;
constexpr DWORD kTexM3x3VSpecOpcode = 0x4D;
constexpr DWORD kTexM3x3Opcode = 0x56;

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Where `word` (lower case) stands on its own in the text, in any case, from the last to the first.
std::vector<size_t> FindWordBackwards(const std::string& text, const std::string& word)
{
    // A lower-cased copy of the same length keeps each found position valid in the original text.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    std::vector<size_t> found;
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !IsNameCharacter(lower[at - 1])) && (end == lower.size() || !IsNameCharacter(lower[end])))
            found.push_back(at);
    }
    // Last first, so that each replacement changes only the text behind the positions still to be
    // replaced, even when the replacement has another length.
    std::reverse(found.begin(), found.end());
    return found;
}

std::string ReplaceWord(std::string text, const std::string& word, const std::string& replacement)
{
    for (size_t at : FindWordBackwards(text, word))
        text.replace(at, word.size(), replacement);
    return text;
}

bool IsPixel1Version(const std::string& version)
{
    return version == "ps_1_1" || version == "ps_1_2" || version == "ps_1_3";
}

// Opcodes of vs_1_1: nop to m3x2, dcl, expp, logp and def.
bool IsVertex11Opcode(DWORD opcode)
{
    return opcode <= 0x18 || opcode == kDclOpcode || opcode == 0x4E || opcode == 0x4F || opcode == kDefOpcode;
}

// The length of the instruction whose token is at `code[i]`, in parameter tokens.
size_t InstructionLength(DWORD token)
{
    const DWORD opcode = token & 0xFFFF;
    // A comment's length sits in bits 16 to 30, every other instruction's in bits 24 to 27.
    return opcode == kCommentOpcode ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
}

DWORD RegisterType(DWORD parameter)
{
    // Bits 28 to 30 give the low three bits of the type, and bits 11 and 12 give its upper two.
    return ((parameter >> 28) & 7) | ((parameter >> 8) & 0x18);
}

constexpr DWORD kInputRegister = 1;
constexpr DWORD kConstantRegister = 2;

// A register one read port serves: its type and number, and whether it is reached through a0.
struct SRegisterRead {
    DWORD type = 0;
    DWORD number = 0;
    bool relative = false;
    bool operator==(const SRegisterRead&) const = default;
};

std::string RegisterName(const SRegisterRead& read)
{
    const std::string letter = read.type == kInputRegister ? "v" : "c";
    return read.relative ? letter + "[a0.x + " + std::to_string(read.number) + "]"
                         : letter + std::to_string(read.number);
}

// The first register of `type` an instruction reads besides `first`, if any; its sources are the tokens
// after the destination, each relative one followed by its address token.
bool SecondRead(const std::vector<DWORD>& code, size_t begin, size_t end, DWORD type, SRegisterRead& first,
                SRegisterRead& second)
{
    bool seen = false;
    // Starts one past `begin`, which the caller points at the destination, so only sources are
    // compared. c0 read twice counts as one register, while c0 and c[a0.x + 0] count as two.
    for (size_t p = begin + 1; p < end; ++p) {
        const DWORD parameter = code[p];
        const SRegisterRead read{RegisterType(parameter), parameter & 0x7FF, (parameter & kRelativeBit) != 0};
        if (read.relative)
            ++p;
        if (read.type != type)
            continue;
        if (!seen) {
            first = read;
            seen = true;
        } else if (!(read == first)) {
            second = read;
            return true;
        }
    }
    return false;
}

}  // namespace

AssemblyPlan PlanAssembly(std::string& text)
{
    AssemblyPlan plan;
    size_t at = VersionStart(text);
    std::string version = NormalVersion(text, at);
    // vs_2_0 is as long as the token it replaces. The resulting code must go through
    // LowerToVertexShader11.
    if (version == "vs_1_0" || version == "vs_1_1") {
        text.replace(at, 6, "vs_2_0");
        plan.lowerToVertex11 = true;
    } else if (version == "ps_1_0") {
        text.replace(at, 6, "ps_1_1");
        // Updating `version` lets ps_1_0 texts get the ps 1.x rewrites below.
        version = "ps_1_1";
    } else if (version == "ps_3_0") {
        plan.pixel30 = true;
    }
    if (IsPixel1Version(version)) {
        // Padded to eight characters so every column after it stays where it was.
        text = ReplaceWord(std::move(text), "texcoord", "texcrd  ");
        // Searched after the texcoord rewrite. The flag tells the caller to assemble
        // WithMatrix3x3As twice and merge the two results.
        plan.matrix3x3 = !FindWordBackwards(text, "texm3x3").empty();
    }
    return plan;
}

std::string WithMatrix3x3As(const std::string& text, const char* standIn)
{
    return ReplaceWord(text, "texm3x3", standIn);
}

bool RestoreMatrix3x3(std::vector<DWORD>& code, const std::vector<DWORD>& other)
{
    if (code.size() != other.size())
        return false;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] == other[i])
            continue;
        // A difference is accepted only as texm3x3tex in `code` against texm3x3vspec in `other`,
        // at an instruction token whose upper 16 bits agree. Any other mismatch means the two
        // assemblies did not line up.
        if ((code[i] & 0xFFFF) != kTexM3x3TexOpcode || (other[i] & 0xFFFF) != kTexM3x3VSpecOpcode ||
            (code[i] & ~0xFFFFu) != (other[i] & ~0xFFFFu))
            return false;
        code[i] = (code[i] & ~0xFFFFu) | kTexM3x3Opcode;
    }
    return true;
}

bool CheckVertex11ReadPorts(const std::vector<DWORD>& code, size_t& instruction, std::string& error)
{
    instruction = 0;
    // This walk reads each instruction's length field, so it must see the code before
    // LowerToVertexShader11 clears those fields.
    for (size_t i = 1; i < code.size() && code[i] != kEndToken; ++i) {
        const DWORD opcode = code[i] & 0xFFFF;
        // Clamped, so a truncated last instruction stops at the end of the code instead of reading
        // past it.
        const size_t length = std::min(InstructionLength(code[i]), code.size() - i - 1);
        const size_t end = i + 1 + length;
        // def parameters carry float bits that could pass for register reads.
        if (opcode != kCommentOpcode && opcode != kDefOpcode && opcode != kDclOpcode) {
            // Constants are checked before inputs. Example: add r0, c0, c1 fails as "reads c0 and
            // c1", while mul r0, c0, c0 passes.
            for (const auto& [type, kind] : {std::pair{kConstantRegister, "constant"}, {kInputRegister, "input"}}) {
                SRegisterRead first, second;
                if (SecondRead(code, i + 1, end, type, first, second)) {
                    error = std::string("vs_1_1 reads one ") + kind + " register per instruction, this one reads " +
                            RegisterName(first) + " and " + RegisterName(second);
                    return false;
                }
            }
        }
        // dcl and def count as instructions, as their lines do in InstructionLine.
        if (opcode != kCommentOpcode)
            ++instruction;
        i = end - 1;
    }
    return true;
}

size_t InstructionLine(const std::string& text, size_t instruction)
{
    std::istringstream lines(text);
    std::string line;
    bool versionSeen = false;
    size_t counted = 0;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        // min picks whichever comment sign comes first; with neither, npos keeps the whole line.
        const size_t comment = std::min(line.find(';'), line.find("//"));
        const std::string code = line.substr(0, comment);
        const size_t first = code.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        // A preprocessor line can add or remove instructions, so the count could no longer match
        // the text.
        if (code[first] == '#')
            return 0;
        if (!versionSeen) {
            versionSeen = true;
            continue;
        }
        if (counted++ == instruction)
            return number;
    }
    return 0;
}

bool LowerToVertexShader11(std::vector<DWORD>& code, std::string& error)
{
    if (code.empty()) {
        error = "no code";
        return false;
    }
    // The vs_1_1 version token takes the place of the vs_2_0 one.
    std::vector<DWORD> lowered{0xFFFE0101};
    size_t i = 1;
    while (i < code.size() && code[i] != kEndToken) {
        DWORD token = code[i];
        DWORD opcode = token & 0xFFFF;
        size_t length = opcode == kCommentOpcode ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        // Checked before copying, so a length field running past the code becomes an error rather
        // than an out-of-range read.
        if (length > code.size() - i - 1) {
            error = "truncated code";
            return false;
        }
        if (opcode == kCommentOpcode) {
            // Comments are copied whole, length field included.
            lowered.insert(lowered.end(), code.begin() + long(i), code.begin() + long(i + 1 + length));
            i += 1 + length;
            continue;
        }
        if (!IsVertex11Opcode(opcode)) {
            error = "instruction " + std::to_string(opcode) + " is not available in vs_1_1";
            return false;
        }
        // vs_1_1 instruction tokens carry no length, so bits 24 to 27 are cleared.
        lowered.push_back(token & ~DWORD(0x0F000000));
        size_t end = i + 1 + length;
        for (size_t p = i + 1; p < end; ++p) {
            DWORD parameter = code[p];
            lowered.push_back(parameter);
            // Only sources after the destination are checked, and never those of def, whose float
            // values may have bit 13 set.
            bool addressed = opcode != kDefOpcode && opcode != kDclOpcode && p > i + 1 && (parameter & kRelativeBit);
            if (!addressed)
                continue;
            // vs_1_1 addresses through a0.x only, which its code leaves implied.
            DWORD relative = p + 1 < end ? code[++p] : 0;
            // A relative bit with no token after it inside the instruction reads as 0 and fails
            // below. The address token is consumed and never copied, while the source keeps its
            // relative bit.
            DWORD type = ((relative >> 28) & 7) | ((relative >> 8) & 0x18);
            if (type != 3 || (relative & 0x7FF) != 0 || ((relative >> 16) & 3) != 0) {
                error = "vs_1_1 addresses constants through a0.x only";
                return false;
            }
        }
        i = end;
    }
    lowered.push_back(kEndToken);
    code = std::move(lowered);
    return true;
}

void RestoreInputUsages(std::vector<DWORD>& code, const std::string& text)
{
    // Each dcl usage word, mapped to the value stored in the declaration's usage token.
    static const std::pair<const char*, DWORD> kUsages[] = {
        {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},     {"psize", 4},
        {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
        {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13}};
    // The lazy name and the optional digits split "texcoord1" into texcoord and 1. "positiont"
    // still matches whole because the match must reach whitespace, and a suffix such as _centroid
    // is ignored.
    static const std::regex kDeclaration(R"(^\s*dcl_([a-z]+?)(\d*)(?:_[a-z_]+)?\s+v(\d+))",
                                         std::regex::icase | std::regex::multiline);
    std::map<DWORD, DWORD> usageOfRegister;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kDeclaration); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
        auto usage = std::find_if(std::begin(kUsages), std::end(kUsages), [&](auto& u) { return name == u.first; });
        // Unknown usages, and indexes or registers of more than two digits, are skipped, which
        // also keeps stoul in range.
        if (usage == std::end(kUsages) || (*it)[2].length() > 2 || (*it)[3].length() > 2)
            continue;
        DWORD index = (*it)[2].length() > 0 ? DWORD(std::stoul((*it)[2])) : 0;
        // Bit 31 set, the usage in the low bits, the index from bit 16. Example: dcl_texcoord1 v2
        // maps register 2 to 0x80010005. A later line for the same register overwrites an earlier
        // one.
        usageOfRegister[DWORD(std::stoul((*it)[3]))] = 0x80000000u | usage->second | (index << 16);
    }
    for (size_t i = 1; i < code.size() && code[i] != kEndToken;) {
        DWORD opcode = code[i] & 0xFFFF;
        size_t length = opcode == kCommentOpcode ? (code[i] >> 16) & 0x7FFF : (code[i] >> 24) & 0xF;
        // A dcl keeps its usage token at i + 1 and its register at i + 2. Only input registers
        // (type 1) named by a dcl line get their usage token replaced.
        if (opcode == kDclOpcode && length == 2 && i + 2 < code.size()) {
            DWORD reg = code[i + 2];
            DWORD type = ((reg >> 28) & 7) | ((reg >> 8) & 0x18);
            auto found = usageOfRegister.find(reg & 0x7FF);
            if (type == 1 && found != usageOfRegister.end())
                code[i + 1] = found->second;
        }
        i += 1 + length;
    }
}

}  // namespace Platform::D3DX
