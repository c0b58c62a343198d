/*
 * Compiles Direct3D 9 HLSL shaders with glslang into SPIR-V wrapped with the profile's version
 * token, and also preprocesses HLSL. CompileHlsl first rewrites the source's top level: untyped
 * samplers are typed by use, integer and boolean globals are moved into float registers, and a
 * register is written for every global that lacks one. It then reads the includes through the
 * caller's handler and takes the outcome from a per-process map, the disk cache or a helper
 * process that runs CompileWithGlslang. Requests reach the helper as CWorkFields, and outcomes
 * come back packed by PackCompileOutcome. One mutex serialises PreprocessHlsl and the outcome
 * lookup.
 */
#include "Platform/D3DX/HlslCompiler.h"

#include "Platform/D3DX/CompileCache.h"
#include "Platform/D3DX/IsolatedWork.h"
#include "Platform/D3DX/SpirvComment.h"
#include "Platform/Win32/ResultCodes.h"

#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <cctype>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

namespace Platform::D3DX {

namespace {

// One mutex for the whole process, built on first use by the function-local static.
std::mutex& CompilerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// call_once runs InitializeProcess a single time per process, even when callers race. Both the
// in-process preprocessor and the helper's side call this before using glslang.
void StartGlslang()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// #include through the caller's handler only.
class Includer : public glslang::TShader::Includer {
public:
    explicit Includer(ID3DXInclude* handler) : m_handler(handler) {}

    IncludeResult* includeLocal(const char* name, const char*, size_t) override { return Open(D3DXINC_LOCAL, name); }
    IncludeResult* includeSystem(const char* name, const char*, size_t) override { return Open(D3DXINC_SYSTEM, name); }
    // Closes through the handler only when one exists, then deletes the result Open allocated.
    void releaseInclude(IncludeResult* result) override
    {
        if (result == nullptr)
            return;
        if (m_handler != nullptr)
            m_handler->Close(result->userData);
        delete result;
    }

private:
    // The handler is asked with no parent data. Any failure or null data returns nullptr, which
    // glslang takes as an include it cannot open. The handler's pointer is kept as the result's
    // userData so that releaseInclude can pass it to Close, and until then glslang reads the
    // handler's bytes in place.
    IncludeResult* Open(D3DXINCLUDE_TYPE type, const char* name)
    {
        if (m_handler == nullptr)
            return nullptr;
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (FAILED(m_handler->Open(type, name, nullptr, &data, &bytes)) || data == nullptr)
            return nullptr;
        return new IncludeResult(name, static_cast<const char*>(data), bytes, const_cast<void*>(data));
    }

    ID3DXInclude* m_handler;
};

// The texts of a source's includes by kind and name, read through the caller's handler in this process
// before the compilation goes to the helper process, which never calls back into the program.
using IncludedTexts = std::map<std::pair<D3DXINCLUDE_TYPE, std::string>, std::string>;

// The files a text includes: "#include "name"" (local) and "#include <name>" (system). Read with plain
// string search: a regular expression recurses per character and long lines would exhaust the stack.
std::vector<std::pair<D3DXINCLUDE_TYPE, std::string>> IncludeLines(const std::string& text)
{
    // Example: the line "  #  include <common.h>" gives (D3DXINC_SYSTEM, "common.h"), and #include
    // "a.fx" gives a local "a.fx". A line with no closing quote or bracket is skipped. Lines
    // inside comments or disabled #if blocks are listed too, since nothing here reads those.
    std::vector<std::pair<D3DXINCLUDE_TYPE, std::string>> names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line.compare(at, 7, "include") != 0)
            continue;
        at = line.find_first_not_of(" \t", at + 7);
        if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
            continue;
        const size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
        if (end != std::string::npos)
            names.emplace_back(line[at] == '"' ? D3DXINC_LOCAL : D3DXINC_SYSTEM, line.substr(at + 1, end - at - 1));
    }
    return names;
}

// Reads what the source includes, and what those include, at most 64 files.
IncludedTexts FetchIncludes(const std::string& source, ID3DXInclude* handler)
{
    // Without a handler nothing is read, so the helper compiles with no include texts.
    IncludedTexts texts;
    if (handler == nullptr)
        return texts;
    // Depth-first: the last name found is read first, and each file's own includes are pushed on
    // the same stack.
    std::vector<std::pair<D3DXINCLUDE_TYPE, std::string>> pending = IncludeLines(source);
    // The limit counts files read, not names tried, so names that fail to open do not use it up.
    while (!pending.empty() && texts.size() < 64) {
        const auto wanted = pending.back();
        pending.pop_back();
        LPCVOID data = nullptr;
        UINT bytes = 0;
        // A name already read, or one the handler cannot open, is skipped, so a file included
        // twice is read once.
        if (texts.count(wanted) != 0 ||
            FAILED(handler->Open(wanted.first, wanted.second.c_str(), nullptr, &data, &bytes)) || data == nullptr)
            continue;
        std::string& text = texts[wanted];
        // The bytes are copied before Close, so the handler's buffer need not outlive this loop.
        text.assign(static_cast<const char*>(data), bytes);
        handler->Close(data);
        for (auto& more : IncludeLines(text))
            pending.push_back(std::move(more));
    }
    return texts;
}

// #include in the helper process, from the texts read beforehand.
class FetchedIncluder : public glslang::TShader::Includer {
public:
    // Only a reference is kept, so the texts must outlive the compilation.
    explicit FetchedIncluder(const IncludedTexts& texts) : m_texts(texts) {}

    IncludeResult* includeLocal(const char* name, const char*, size_t) override { return Find(D3DXINC_LOCAL, name); }
    IncludeResult* includeSystem(const char* name, const char*, size_t) override { return Find(D3DXINC_SYSTEM, name); }
    void releaseInclude(IncludeResult* result) override { delete result; }

private:
    // Results point into the map's strings and carry no userData, so release only deletes them. A
    // name not fetched beforehand gives nullptr.
    IncludeResult* Find(D3DXINCLUDE_TYPE type, const char* name)
    {
        const auto found = m_texts.find({type, name});
        return found == m_texts.end() ? nullptr
                                      : new IncludeResult(name, found->second.data(), found->second.size(), nullptr);
    }

    const IncludedTexts& m_texts;
};

// Turns the defines into #define lines for glslang's preamble: {"LIGHTS", "4"} gives "#define
// LIGHTS 4\n". A define is dropped when its name is empty or holds anything but letters, digits
// and underscores, or when its value holds a newline.
std::string Preamble(const HlslCompileRequest& request)
{
    std::string preamble;
    for (const auto& [name, value] : request.defines) {
        bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        if (!plain || value.find('\n') != std::string::npos)
            continue;
        preamble += "#define " + name + " " + value + "\n";
    }
    return preamble;
}

// Line N of the text is element N - 1, which is how FormatLog indexes it.
std::vector<std::string> SourceLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// glslang's log as Direct3D error lines with a line and a column.
std::string FormatLog(const std::string& log, const std::string& name, const std::string& source)
{
    // kError matches "ERROR: name:12: message" and kParseColumn matches "...(12): error at column
    // 5, ...". The first pass collects such columns by line number before any message is
    // formatted.
    static const std::regex kError(R"(^(?:ERROR|WARNING): ([^:]*):(\d+): (.*)$)");
    static const std::regex kParseColumn(R"(^[^(]*\((\d+)\): error at column (\d+), .*$)");
    std::vector<std::string> lines = SourceLines(source);
    std::map<int, int> columns;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kParseColumn))
            columns[std::stoi(m[1])] = std::stoi(m[2]);
    }
    std::string result;
    std::istringstream again(log);
    while (std::getline(again, line)) {
        std::smatch m;
        // ERROR lines without a location become name-level errors. glslang's closing count of
        // compilation errors and other unmatched lines are dropped.
        if (!std::regex_match(line, m, kError)) {
            if (line.rfind("ERROR: ", 0) == 0 && line.find("compilation errors") == std::string::npos)
                result += name + ": error X3000: " + line.substr(7) + "\n";
            continue;
        }
        // Warnings are matched but never reported.
        if (line.rfind("WARNING", 0) == 0)
            continue;
        // The column is found in three ways, in turn. First, the message's first quoted token is
        // searched in that source line, so "'foo' : undeclared identifier" on "  x = foo;" gives
        // column 7. Next comes a column glslang's parser reported for the line, and last the
        // line's first non-blank character. A line number outside the source leaves column 1
        // unless the parser gave one.
        int number = std::stoi(m[2]);
        std::string message = m[3];
        int column = 1;
        std::string text = number >= 1 && size_t(number) <= lines.size() ? lines[size_t(number) - 1] : "";
        size_t open = message.find('\''), close = open == std::string::npos ? open : message.find('\'', open + 1);
        size_t at = std::string::npos;
        if (close != std::string::npos && close > open + 1)
            at = text.find(message.substr(open + 1, close - open - 1));
        if (at != std::string::npos)
            column = int(at) + 1;
        else if (columns.count(number))
            column = columns[number];
        else if (size_t first = text.find_first_not_of(" \t"); first != std::string::npos)
            column = int(first) + 1;
        // Trailing blanks of glslang's messages carry nothing.
        while (!message.empty() && message.back() == ' ')
            message.pop_back();
        result +=
            name + "(" + std::to_string(number) + "," + std::to_string(column) + "): error X3000: " + message + "\n";
    }
    // Callers that report a failure always get at least one error line.
    if (result.empty())
        result = name + ": error X3000: compilation failed\n";
    return result;
}

// Hands glslang one named source string plus the preamble, which callers keep alive until glslang
// is done with them. Input is HLSL and output is SPIR-V 1.0 for an OpenGL client. HLSL I/O
// mapping, with automatic locations and bindings, places whatever the source leaves unplaced.
void Configure(glslang::TShader& shader, EShLanguage stage, const HlslCompileRequest& request, const char* const* text,
               const char* const* names, const std::string& preamble)
{
    shader.setStringsWithLengthsAndNames(text, nullptr, names, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(request.entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
}

// Replaces the integer and boolean globals by their float registers (see IntegerDeclaration) and reads
// the top level again, so that register assignment sees the registers.
bool LowerIntegerGlobals(std::string& source, HlslTopLevel& topLevel, const std::string& name, std::string& errors)
{
    // Globals are replaced from the last one back, so the offsets of earlier globals stay valid in
    // lowered. Static globals are left as they are. Example: "int count : register(c3);" becomes
    // "float4 qmValue_count : register(c3); static int count = (int)qmValue_count.x;".
    std::string lowered = source;
    bool changed = false;
    for (auto it = topLevel.globals.rbegin(); it != topLevel.globals.rend(); ++it) {
        const HlslGlobal& g = *it;
        char kind;
        unsigned components;
        if (g.isStatic || !IntegerShape(g.type, kind, components))
            continue;
        // Only a c register or none is accepted; an i or b register fails the whole compilation
        // with this error line.
        if (g.registerNumber >= 0 && g.registerKind != 'c') {
            errors = name + "(" + std::to_string(g.line) + ",1): error X3000: " + g.name +
                     ": integer and boolean registers are not supported; use a c register\n";
            return false;
        }
        std::string replacement = IntegerDeclaration(g, g.registerNumber);
        // The replacement keeps every newline of the old text, so later lines keep their numbers
        // and error lines still point into the request's source.
        for (size_t i = g.begin; i < g.end; ++i)
            if (source[i] == '\n')
                replacement += '\n';
        lowered.replace(g.begin, g.end - g.begin, replacement);
        changed = true;
    }
    if (!changed)
        return true;
    std::string scanError;
    size_t scanLine = 0;
    HlslTopLevel again;
    // When the lowered text cannot be read again, the source and top level stay unchanged and
    // compilation goes on with the original text.
    if (ReadHlslTopLevel(lowered, again, scanError, scanLine)) {
        source = lowered;
        topLevel = again;
    }
    return true;
}

// The lookup function that reads an untyped `sampler` first decides its kind, as Direct3D's compiler does:
// texCUBE makes it a cube sampler and tex3D a volume sampler. glslang would read every one as 2D. Reads
// the top level again when a type changed.
void TypeSamplersByUse(std::string& source, HlslTopLevel& topLevel)
{
    std::string typed = source;
    bool changed = false;
    for (auto it = topLevel.globals.rbegin(); it != topLevel.globals.rend(); ++it) {
        const HlslGlobal& g = *it;
        std::string lower = g.type;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower != "sampler")
            continue;
        // Matches a texCUBE or tex3D call, plain or in its lod, bias, proj or grad form, with this
        // sampler as first argument; \b keeps the name from matching a longer one.
        const std::string call = R"(\s*(?:lod|bias|proj|grad)?\s*\(\s*)" + g.name + R"(\b)";
        const char* kind = nullptr;
        // A sampler used with both functions becomes a cube sampler, since that search comes
        // first.
        if (std::regex_search(source, std::regex(R"(\btexCUBE)" + call)))
            kind = "samplerCUBE";
        else if (std::regex_search(source, std::regex(R"(\btex3D)" + call)))
            kind = "sampler3D";
        // The type is replaced only where it is found inside the global's own declaration, between
        // its start and its declarator end.
        const size_t at = source.find(g.type, g.begin);
        if (kind == nullptr || at == std::string::npos || at >= g.declaratorEnd)
            continue;
        typed.replace(at, g.type.size(), kind);
        changed = true;
    }
    std::string scanError;
    size_t scanLine = 0;
    HlslTopLevel again;
    // Nothing changes when no sampler was retyped or the retyped text cannot be read again.
    if (changed && ReadHlslTopLevel(typed, again, scanError, scanLine)) {
        source = typed;
        topLevel = again;
    }
}

// glslang reads HLSL with Direct3D 9 compatibility and legalization, for parsing, linking and
// preprocessing alike.
constexpr EShMessages kMessages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslLegalization);

// glslang crashes on some malformed texts (a global declared twice, odd array or parameter declarations,
// ...), and shader texts come from files: it runs in the helper process, which a crash takes down alone.
constexpr std::chrono::seconds kCompilerTimeout{60};

bool CompileWithGlslang(const HlslCompileRequest& request, const std::string& source, const IncludedTexts& included,
                        DWORD version, std::vector<DWORD>& code, std::string& errors)
{
    // The version token's high word gives the stage: 0xFFFF for pixel profiles and 0xFFFE for
    // vertex ones, so ps_2_0's 0xFFFF0200 gives a fragment shader.
    bool pixel = (version >> 16) == 0xFFFF;
    EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    glslang::TShader shader(stage);
    const char* text = source.c_str();
    const char* name = request.name.c_str();
    std::string preamble = Preamble(request);
    Configure(shader, stage, request, &text, &name, preamble);
    FetchedIncluder includer(included);
    if (!shader.parse(GetDefaultResources(), 100, false, kMessages, includer)) {
        // Errors are formatted against the request's source, not the rewritten one; the rewriting
        // keeps line numbers, so the lines still match.
        errors = FormatLog(shader.getInfoLog(), request.name, request.source);
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO assigns the automatic locations and bindings that Configure enabled; a failure of
    // either step is reported from the program's log.
    if (!program.link(kMessages) || !program.mapIO()) {
        errors = FormatLog(program.getInfoLog(), request.name, request.source);
        return false;
    }
    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.validate = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &options);
    std::string messages = logger.getAllMessages();
    // glslang writes SPIR-V even after errors of its own; those count as failures.
    if (messages.find("error") != std::string::npos || messages.find("ERROR") != std::string::npos || spirv.empty()) {
        errors = request.name + ": error X3000: " + messages + "\n";
        return false;
    }
    // EncodeSpirvShader packs the SPIR-V with the version token into the code the caller receives.
    code = EncodeSpirvShader(version, spirv);
    return true;
}

// Everything that decides what compiling a source gives, as the helper's request: the request's name,
// entry point, profile and source (its error lines point into it), the source as it goes to glslang, the
// version token, the defines and the included texts.
CWorkFields CompileInput(const HlslCompileRequest& request, const std::string& source, const IncludedTexts& included,
                         DWORD version)
{
    // The field order is the one CompileInHelper reads back. The define count comes before the
    // pairs so the helper knows where the include triples begin, and those run to the end. The
    // bytes also key both caches, so changing any field or the order makes new keys.
    CWorkFields fields;
    fields.Add(request.name).Add(request.entryPoint).Add(request.profile).Add(request.source).Add(source);
    fields.Add(std::to_string(version));
    fields.Add(std::to_string(request.defines.size()));
    for (const auto& [name, value] : request.defines)
        fields.Add(name).Add(value);
    for (const auto& [file, text] : included)
        fields.Add(std::to_string(file.first)).Add(file.second).Add(text);
    return fields;
}

// The helper's side of CompileInput: the compilation's packed outcome, empty for a damaged request.
std::string CompileInHelper(const std::string& bytes)
{
    // A missing field gives an empty string, which CompiledOutcome treats as a failed compilation.
    CWorkFields fields(bytes);
    HlslCompileRequest request;
    std::string source, version, count, type, name, text;
    if (!fields.Next(request.name) || !fields.Next(request.entryPoint) || !fields.Next(request.profile) ||
        !fields.Next(request.source) || !fields.Next(source) || !fields.Next(version) || !fields.Next(count))
        return {};
    for (unsigned long i = std::stoul(count); i > 0; --i) {
        std::string value;
        if (!fields.Next(name) || !fields.Next(value))
            return {};
        request.defines.emplace_back(name, value);
    }
    IncludedTexts included;
    // Includes are read in triples until the fields run out.
    while (fields.Next(type) && fields.Next(name) && fields.Next(text))
        included[{D3DXINCLUDE_TYPE(std::stoi(type)), name}] = text;
    // The helper is a separate process, so glslang must be started there as well.
    StartGlslang();
    std::vector<DWORD> code;
    std::string errors;
    const bool ok = CompileWithGlslang(request, source, included, DWORD(std::stoul(version)), code, errors);
    // A source that fails to compile still gives a packed outcome, carrying its error lines.
    return PackCompileOutcome({ok, errors, code});
}

// Registered during static initialisation, so the function is known under kHelperWorkHlsl before
// any compilation; the variable exists only for that side effect.
[[maybe_unused]] const bool kCompilesInHelper = RegisterHelperWork(kHelperWorkHlsl, &CompileInHelper);

// What compiling a source gave (empty when the compiler failed on it), looked up by everything that
// decides it: a program compiles each distinct shader once, a run takes what an earlier run of the same
// build compiled from the cache on disk, and only the rest goes to the helper. An outcome from either is
// used only when it is one the compiler gives. Called with the compiler's lock held.
const std::string& CompiledOutcome(const CWorkFields& input, DWORD version)
{
    // Lives for the whole process and is never pruned. References returned into it stay valid
    // because std::map does not move its elements on insertion.
    static std::map<std::string, std::string> outcomes;
    const auto found = outcomes.find(input.Bytes());
    if (found != outcomes.end())
        return found->second;
    // An outcome counts only when it unpacks and suits this version token.
    const auto sound = [version](std::string_view packed) {
        HlslCompileOutcome outcome;
        return UnpackCompileOutcome(packed, version, outcome);
    };
    std::string outcome;
    // The disk cache is tried first. A helper outcome is stored only when sound, and a helper
    // failure, timeout or unsound result becomes empty.
    if (!LookUpCompiled("hlsl", input.Bytes(), sound, outcome)) {
        if (RunInHelper(kHelperWorkHlsl, input.Bytes(), kCompilerTimeout, outcome) && sound(outcome))
            StoreCompiled("hlsl", input.Bytes(), outcome);
        else
            outcome.clear();
    }
    // Empty outcomes are kept too, so the same failing source is not sent to the helper again in
    // this process.
    return outcomes.emplace(input.Bytes(), std::move(outcome)).first->second;
}

}  // namespace

// Example: a compiled outcome with no errors and three code words packs to 1 + 4 + 0 + 12 = 17
// bytes.
std::string PackCompileOutcome(const HlslCompileOutcome& outcome)
{
    // The result, the length of the error text, the text and the code.
    std::string packed(1, outcome.compiled ? '1' : '0');
    const auto length = static_cast<uint32_t>(outcome.errors.size());
    // The length is written in the host's byte order, the same order UnpackCompileOutcome reads it
    // in.
    packed.append(reinterpret_cast<const char*>(&length), sizeof length);
    packed += outcome.errors;
    packed.append(reinterpret_cast<const char*>(outcome.code.data()), outcome.code.size() * sizeof(DWORD));
    return packed;
}

bool UnpackCompileOutcome(std::string_view packed, DWORD version, HlslCompileOutcome& outcome)
{
    uint32_t length = 0;
    // Rejects text shorter than the flag and length, or with a flag other than '0' or '1'.
    if (packed.size() < 1 + sizeof length || (packed[0] != '0' && packed[0] != '1'))
        return false;
    std::memcpy(&length, packed.data() + 1, sizeof length);
    const size_t codeStart = 1 + sizeof length + static_cast<size_t>(length);
    // The error text must fit, and the rest must be whole DWORDs. In the 17-byte example codeStart
    // is 5, and the remaining 12 bytes give three words.
    if (codeStart > packed.size() || (packed.size() - codeStart) % sizeof(DWORD) != 0)
        return false;
    outcome.compiled = packed[0] == '1';
    outcome.errors.assign(packed, 1 + sizeof length, length);
    outcome.code.resize((packed.size() - codeStart) / sizeof(DWORD));
    if (!outcome.code.empty())
        std::memcpy(outcome.code.data(), packed.data() + codeStart, outcome.code.size() * sizeof(DWORD));
    // A compiled outcome must hold code that IsSpirvShaderCode accepts for this version token; a
    // failed one must hold no code.
    return outcome.compiled ? IsSpirvShaderCode(outcome.code, version) : outcome.code.empty();
}

// Reads uint, int and bool types with one to four components after lower-casing: "int3" gives 'i'
// and 3, "BOOL" gives 'b' and 1, "uint2" gives 'i' and 2. Matrices such as int4x4, and any other
// suffix, return false, and the first matching prefix decides.
bool IntegerShape(const std::string& type, char& kind, unsigned& components)
{
    std::string t;
    for (char c : type)
        t += char(std::tolower(static_cast<unsigned char>(c)));
    for (auto [prefix, k] : {std::pair<const char*, char>{"uint", 'i'}, {"int", 'i'}, {"bool", 'b'}}) {
        std::string p(prefix);
        if (t.rfind(p, 0) != 0)
            continue;
        std::string rest = t.substr(p.size());
        if (rest.empty() || (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')) {
            kind = k;
            components = rest.empty() ? 1 : unsigned(rest[0] - '0');
            return true;
        }
        return false;
    }
    return false;
}

// Each value or array element takes one whole float4 register, read back through a swizzle of its
// component count. For example, "bool flags[2]" with no register gives "float4 qmValue_flags[2];
// static bool flags[2] = {(qmValue_flags[0].x != 0), (qmValue_flags[1].x != 0)};". A negative reg
// writes no register clause, leaving the placement to AssignRegisters.
std::string IntegerDeclaration(const HlslGlobal& g, int reg)
{
    char kind = 'i';
    unsigned components = 1;
    IntegerShape(g.type, kind, components);
    std::string store = "qmValue_" + g.name;
    std::string array = g.arraySize > 0 ? "[" + std::to_string(g.arraySize) + "]" : "";
    std::string text = "float4 " + store + array + (reg >= 0 ? " : register(c" + std::to_string(reg) + ")" : "") +
                       "; static " + g.type + " " + g.name + array + " = ";
    auto value = [&](const std::string& registerName) {
        std::string swizzle = std::string("xyzw").substr(0, components);
        return kind == 'b' ? "(" + registerName + "." + swizzle + " != 0)"
                           : "(" + g.type + ")" + registerName + "." + swizzle;
    };
    if (g.arraySize == 0)
        return text + value(store) + ";";
    text += "{";
    for (unsigned i = 0; i < g.arraySize; ++i)
        text += (i ? ", " : "") + value(store + "[" + std::to_string(i) + "]");
    return text + "};";
}

// Profiles are compared without regard to case, and the 2_a, 2_b and 2_sw variants share 2_0's
// token. An unknown profile gives 0, which CompileHlsl reports as an error.
DWORD ProfileVersion(const std::string& profile)
{
    static const std::pair<const char*, DWORD> kProfiles[] = {
        {"vs_1_1", 0xFFFE0101},  {"vs_2_0", 0xFFFE0200}, {"vs_2_a", 0xFFFE0200}, {"vs_2_sw", 0xFFFE0200},
        {"vs_3_0", 0xFFFE0300},  {"ps_1_1", 0xFFFF0101}, {"ps_1_2", 0xFFFF0102}, {"ps_1_3", 0xFFFF0103},
        {"ps_1_4", 0xFFFF0104},  {"ps_2_0", 0xFFFF0200}, {"ps_2_a", 0xFFFF0200}, {"ps_2_b", 0xFFFF0200},
        {"ps_2_sw", 0xFFFF0200}, {"ps_3_0", 0xFFFF0300}};
    std::string lower;
    for (char c : profile)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (auto& [name, version] : kProfiles)
        if (lower == name)
            return version;
    return 0;
}

namespace {

// Registers in use, as [first, end) runs; Take finds the lowest run of `count` free ones.
class RegisterFile {
public:
    // Reserve records a run without checking it against the others, so overlapping explicit
    // registers are accepted.
    void Reserve(int first, int count) { m_used.emplace_back(first, first + count); }
    int Take(int count)
    {
        // Start moves past each run it overlaps until a full sweep moves it no more, so the runs
        // need not be sorted. With [0,4) and [6,8) in use, Take(2) gives 4 and Take(3) gives 8,
        // each taken from that state.
        int start = 0;
        for (bool moved = true; moved;) {
            moved = false;
            for (auto [first, end] : m_used)
                if (start < end && first < start + count) {
                    start = end;
                    moved = true;
                }
        }
        Reserve(start, count);
        return start;
    }

private:
    std::vector<std::pair<int, int>> m_used;
};

}  // namespace

std::string AssignRegisters(const std::string& source, const HlslTopLevel& topLevel)
{
    // The first pass reserves what the source places itself. A c-register global takes its element
    // count times its float registers, at least one per element, so an array of 2 whose type takes
    // 4 registers reserves 8. An s-register global takes one register per element.
    RegisterFile constants, samplers;
    for (const HlslGlobal& g : topLevel.globals) {
        if (g.isStatic || g.registerNumber < 0)
            continue;
        int count = int(std::max(g.arraySize, 1u));
        if (g.registerKind == 'c')
            constants.Reserve(g.registerNumber, count * int(std::max(FloatRegisters(g.type, g.rowMajor), 1u)));
        if (g.registerKind == 's')
            samplers.Reserve(g.registerNumber, count);
    }
    // Insert from the back so that earlier positions stay valid.
    std::vector<std::pair<size_t, std::string>> inserts;
    for (const HlslGlobal& g : topLevel.globals) {
        // The second pass runs in declaration order and skips static globals, placed ones and
        // those without a declarator end.
        if (g.isStatic || g.registerNumber >= 0 || g.declaratorEnd == 0)
            continue;
        int count = int(std::max(g.arraySize, 1u));
        // Samplers take s registers and types with float registers take runs of c registers; a
        // type FloatRegisters sizes at 0 gets none. The clause goes after the declarator, as in "
        // : register(c5)".
        if (IsSamplerType(g.type))
            inserts.emplace_back(g.declaratorEnd, " : register(s" + std::to_string(samplers.Take(count)) + ")");
        else if (unsigned size = FloatRegisters(g.type, g.rowMajor); size > 0)
            inserts.emplace_back(g.declaratorEnd,
                                 " : register(c" + std::to_string(constants.Take(count * int(size))) + ")");
    }
    std::string result = source;
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
        result.insert(it->first, it->second);
    return result;
}

bool PreprocessHlsl(const HlslCompileRequest& request, std::string& output, std::string& errors)
{
    // Always reads the source as a fragment shader, whatever the profile, and runs glslang in this
    // process under the compiler lock. The Includer calls the caller's handler directly.
    StartGlslang();
    std::lock_guard<std::mutex> lock(CompilerMutex());
    glslang::TShader shader(EShLangFragment);
    const char* text = request.source.c_str();
    const char* name = request.name.c_str();
    std::string preamble = Preamble(request);
    Configure(shader, EShLangFragment, request, &text, &name, preamble);
    Includer includer(request.include);
    if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, &output, includer)) {
        errors = FormatLog(shader.getInfoLog(), request.name, request.source);
        return false;
    }
    return true;
}

bool CompileHlsl(const HlslCompileRequest& request, std::vector<DWORD>& code, std::string& errors,
                 HlslTopLevel* compiled)
{
    // The profile is checked before anything else, since its token picks the stage and checks the
    // outcome.
    DWORD version = ProfileVersion(request.profile);
    if (version == 0) {
        errors = request.name + ": error X3000: unknown profile '" + request.profile + "'\n";
        return false;
    }
    HlslTopLevel topLevel;
    std::string scanError;
    size_t scanLine = 0;
    std::string source = request.source;
    // A source whose top level cannot be read goes to the compiler unchanged, with no rewriting,
    // and compiled is left as it was.
    if (ReadHlslTopLevel(source, topLevel, scanError, scanLine)) {
        TypeSamplersByUse(source, topLevel);
        if (!LowerIntegerGlobals(source, topLevel, request.name, errors))
            return false;
        source = AssignRegisters(source, topLevel);
        // compiled receives the top level of the rewritten source, with the registers now written
        // in, or an empty one when that text cannot be read.
        if (compiled != nullptr && !ReadHlslTopLevel(source, *compiled, scanError, scanLine))
            *compiled = HlslTopLevel{};
    }
    // Includes are read before the lock is taken, from the rewritten source, whose include lines
    // are unchanged.
    const IncludedTexts included = FetchIncludes(source, request.include);
    std::lock_guard<std::mutex> lock(CompilerMutex());
    // The lock covers both the cache lookup and the helper run, so compilations go one at a time.
    const std::string& packed = CompiledOutcome(CompileInput(request, source, included, version), version);
    HlslCompileOutcome outcome;
    // An empty outcome stands for a helper that failed, crashed or timed out, or for an outcome
    // that was not sound.
    if (packed.empty() || !UnpackCompileOutcome(packed, version, outcome)) {
        errors = request.name + ": error X3000: the compiler failed on this source\n";
        return false;
    }
    // errors holds the compiler's lines after a failure and is empty after a success.
    errors = std::move(outcome.errors);
    code = std::move(outcome.code);
    return outcome.compiled;
}

}  // namespace Platform::D3DX
