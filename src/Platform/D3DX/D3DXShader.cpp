/*
 * Assembles Direct3D 9 shader assembly with MojoShader's assembler, compiles HLSL through
 * CompileHlsl, and returns the tokens as D3DX buffers. The three assembler entry points read text
 * from memory, a file or an RT_RCDATA resource and choose the label that error lines carry.
 * Assemble then plans the run from the text, assembles once or twice, checks vs_1_1 read ports and
 * applies the version fixes. Complaints become "name(line,column): error X5000: text" lines, and
 * #include requests reach the caller's ID3DXInclude through IncludeContext.
 */
#include "Platform/D3DX/D3DXShader.h"

#include "Platform/D3DX/AssemblyVersions.h"
#include "Platform/D3DX/ConstantTable.h"
#include "Platform/D3DX/HlslCompiler.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/ResultCodes.h"

#include <mojoshader.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace Platform::D3DX {

namespace {

// MojoShader hands this back to the include callbacks as their context; it lives inside Assembler,
// whose Run passes its address.
struct IncludeContext {
    ID3DXInclude* handler = nullptr;
};

// #include goes through the caller's handler only; without one it is refused.
int IncludeOpen(MOJOSHADER_includeType type, const char* name, const char* parent, const char** data,
                unsigned int* bytes, MOJOSHADER_malloc, MOJOSHADER_free, void* context)
{
    auto* include = static_cast<IncludeContext*>(context);
    if (include == nullptr || include->handler == nullptr)
        return 0;
    LPCVOID result = nullptr;
    UINT size = 0;
    // System includes map to D3DXINC_SYSTEM and every other kind to D3DXINC_LOCAL; a failed call
    // or null data returns 0, which refuses the include.
    HRESULT hr = include->handler->Open(type == MOJOSHADER_INCLUDETYPE_SYSTEM ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name,
                                        parent, &result, &size);
    if (FAILED(hr) || result == nullptr)
        return 0;
    *data = static_cast<const char*>(result);
    *bytes = size;
    return 1;
}

// Hands the data back to the handler that opened it; without a handler, no include was ever
// opened.
void IncludeClose(const char* data, MOJOSHADER_malloc, MOJOSHADER_free, void* context)
{
    auto* include = static_cast<IncludeContext*>(context);
    if (include != nullptr && include->handler != nullptr)
        include->handler->Close(data);
}

void* Allocate(int bytes, void*)
{
    return std::malloc(size_t(bytes));
}
void Free(void* pointer, void*)
{
    std::free(pointer);
}

// Splits with getline, so "a", newline, "b", newline gives two entries and no empty last one. A
// carriage return stays at the end of its line. Error reports index the result by line number from
// 1.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The column (from 1) where the assembler's complaint points: the token it quotes, else the first
// character of the line that is not blank.
size_t ErrorColumn(const std::string& message, const std::string& line)
{
    size_t open = message.find('\'');
    size_t close = open == std::string::npos ? std::string::npos : message.find('\'', open + 1);
    // Empty quotes are skipped. For "bad register 'r9'" and the line "add r1, r9", "r9" is first
    // found at index 8, giving column 9. A quoted token that is not in the line falls back to the
    // first non-blank character, and a blank line gives 1.
    if (close != std::string::npos && close > open + 1) {
        size_t at = line.find(message.substr(open + 1, close - open - 1));
        if (at != std::string::npos)
            return at + 1;
    }
    size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? 1 : first + 1;
}

// A ParseData frees MojoShader's result when it goes out of scope or is assigned over, as in
// AssembleCode's second run.
struct ParseDataDeleter {
    void operator()(const MOJOSHADER_parseData* data) const { MOJOSHADER_freeParseData(data); }
};
using ParseData = std::unique_ptr<const MOJOSHADER_parseData, ParseDataDeleter>;

// MojoShader's assembler with the caller's source name, defines and include handler.
class Assembler {
public:
    Assembler(std::string name, const D3DXMACRO* defines, ID3DXInclude* include)
        : m_name(std::move(name)), m_context{include}
    {
        // Defines are read up to the entry with a null Name, a null list gives none, and a null
        // Definition becomes empty. The macros keep the caller's string pointers, so those strings
        // must outlive the Assembler.
        for (const D3DXMACRO* d = defines; d != nullptr && d->Name != nullptr; ++d)
            m_macros.push_back({d->Name, d->Definition != nullptr ? d->Definition : ""});
    }

    ParseData Run(const std::string& text)
    {
        // No symbols or constant table are passed. Each call gives a fresh result, owned through
        // ParseData.
        return ParseData(MOJOSHADER_assemble(m_name.c_str(), text.c_str(), unsigned(text.size()), nullptr, 0, nullptr,
                                             0, m_macros.data(), unsigned(m_macros.size()), IncludeOpen, IncludeClose,
                                             Allocate, Free, &m_context));
    }

    static bool Succeeded(const ParseData& data) { return data->error_count == 0 && data->output != nullptr; }

    static std::vector<DWORD> Code(const ParseData& data)
    {
        // Only whole tokens are kept: an output of 10 bytes gives two DWORDs.
        std::vector<DWORD> code(size_t(data->output_len) / sizeof(DWORD));
        std::memcpy(code.data(), data->output, code.size() * sizeof(DWORD));
        return code;
    }

    // The assembler's complaints about `text` as Direct3D's assembler words them.
    std::string Errors(const ParseData& data, const std::string& text) const
    {
        std::vector<std::string> lines = Lines(text);
        std::string report;
        // Each error becomes one line of the report, ending in a newline; a null message is
        // reported as "error".
        for (int i = 0; i < data->error_count; ++i) {
            const MOJOSHADER_error& e = data->errors[i];
            report += Error(lines, e.error_position, e.error != nullptr ? e.error : "error");
        }
        return report;
    }

    // One complaint about line `line` (from 1; below 1 when no line is known) of the text's lines.
    std::string Error(const std::vector<std::string>& lines, int line, const std::string& message) const
    {
        if (line < 1)
            return m_name + ": error X5000: " + message + "\n";
        // A line past the end of the text is taken as empty, so its column is 1.
        const std::string sourceLine = size_t(line) <= lines.size() ? lines[size_t(line) - 1] : "";
        return m_name + "(" + std::to_string(line) + "," + std::to_string(ErrorColumn(message, sourceLine)) +
               "): error X5000: " + message + "\n";
    }

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    std::vector<MOJOSHADER_preprocessorDefine> m_macros;
    IncludeContext m_context;
};

// Assembles the text as the plan says; false with the complaints in `problems`.
bool AssembleCode(Assembler& assembler, const AssemblyPlan& plan, const std::string& text, std::vector<DWORD>& code,
                  std::string& problems)
{
    // With matrix3x3, the text is assembled twice, with texm3x3 written first as texm3x3tex and
    // then as texm3x3vspec. RestoreMatrix3x3 rebuilds the code from the two results. Each pass's
    // errors are reported against the text that pass assembled.
    const std::string first = plan.matrix3x3 ? WithMatrix3x3As(text, "texm3x3tex") : text;
    ParseData data = assembler.Run(first);
    if (!Assembler::Succeeded(data)) {
        problems = assembler.Errors(data, first);
        return false;
    }
    code = Assembler::Code(data);
    if (!plan.matrix3x3)
        return true;
    const std::string second = WithMatrix3x3As(text, "texm3x3vspec");
    data = assembler.Run(second);
    if (!Assembler::Succeeded(data)) {
        problems = assembler.Errors(data, second);
        return false;
    }
    if (RestoreMatrix3x3(code, Assembler::Code(data)))
        return true;
    problems = assembler.Name() + ": error X5000: texm3x3 could not be assembled\n";
    return false;
}

// What Direct3D's assembler refuses and MojoShader's takes: a vs_1_1 instruction reading two constant or two
// input registers. The complaint names the instruction's line.
bool KeepsReadPorts(const Assembler& assembler, const AssemblyPlan& plan, const std::string& text,
                    const std::vector<DWORD>& code, std::string& problems)
{
    size_t instruction = 0;
    std::string message;
    // Runs only on code planned for vs_1_1 lowering, and on the code as assembled. The offending
    // instruction's index is turned into its source line, and ErrorColumn then finds the column.
    if (!plan.lowerToVertex11 || CheckVertex11ReadPorts(code, instruction, message))
        return true;
    problems = assembler.Error(Lines(text), int(InstructionLine(text, instruction)), message);
    return false;
}

// Puts right what the assembler gets wrong for the version (see AssemblyVersions.h).
bool FinishCode(const AssemblyPlan& plan, const std::string& text, std::vector<DWORD>& code, std::string& problem)
{
    // Runs only after assembly and the read-port check have passed; a lowering failure leaves one
    // bare message in problem.
    if (plan.lowerToVertex11 && !LowerToVertexShader11(code, problem))
        return false;
    if (plan.pixel30)
        RestoreInputUsages(code, text);
    return true;
}

HRESULT Assemble(const std::string& name, const char* input, size_t length, const D3DXMACRO* defines,
                 ID3DXInclude* include, LPD3DXBUFFER* shader, LPD3DXBUFFER* errors)
{
    if (shader != nullptr)
        *shader = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    if (input == nullptr || shader == nullptr)
        return D3DERR_INVALIDCALL;
    std::string text(input, length);
    // The plan is made from the text as given, before the line end below is added. That line end
    // adds no line, so error line numbers still match the source.
    AssemblyPlan plan = PlanAssembly(text);
    // The assembler's lexer never returns from a quote left open on a last line without a line end.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    Assembler assembler(name, defines, include);
    std::vector<DWORD> code;
    std::string problems;
    // The read-port check runs only when assembly succeeded; the problems from either step are
    // already whole report lines.
    if (!AssembleCode(assembler, plan, text, code, problems) ||
        !KeepsReadPorts(assembler, plan, text, code, problems)) {
        if (errors != nullptr)
            *errors = MakeTextBuffer(problems);
        return E_FAIL;
    }
    // FinishCode's message has no position and no line end, so the source name and a line end are
    // added here.
    if (!FinishCode(plan, text, code, problems)) {
        if (errors != nullptr)
            *errors = MakeTextBuffer(name + ": error X5000: " + problems + "\n");
        return E_FAIL;
    }
    *shader = MakeBuffer(code.data(), code.size() * sizeof(DWORD));
    // A failed buffer allocation gives E_OUTOFMEMORY, with *shader left null.
    return *shader != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool ReadFile(const char* path, std::string& text)
{
    // Binary mode keeps carriage returns. The whole file is appended in 64 KiB chunks, and a read
    // error returns false even after partial data.
    FILE* file = Platform::OpenFile(path, "rb");
    if (file == nullptr)
        return false;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool ReadResource(HMODULE module, LPCSTR name, std::string& text)
{
    HRSRC found = FindResourceA(module, name, RT_RCDATA);
    if (found == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return false;
    // The length comes from SizeofResource, so the resource needs no terminating zero.
    text.assign(static_cast<const char*>(data), SizeofResource(module, found));
    return true;
}

// The source name that error lines of a file carry: its name without folders.
std::string FileLabel(const char* path)
{
    // Both kinds of slash count: "a/b\c.psh" gives "c.psh".
    std::string name(path);
    size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

}  // namespace Platform::D3DX

using namespace Platform::D3DX;

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD,
                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    return Assemble("memory", pSrcData, SrcDataLen, pDefines, pInclude, ppShader, ppErrorMsgs);
}

HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD,
                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    if (pSrcFile == nullptr || ppShader == nullptr)
        return D3DERR_INVALIDCALL;
    std::string text;
    // An unreadable file clears the outputs and returns D3DXERR_INVALIDDATA without reaching
    // Assemble.
    if (!ReadFile(pSrcFile, text)) {
        *ppShader = nullptr;
        if (ppErrorMsgs != nullptr)
            *ppErrorMsgs = nullptr;
        return D3DXERR_INVALIDDATA;
    }
    return Assemble(FileLabel(pSrcFile), text.data(), text.size(), pDefines, pInclude, ppShader, ppErrorMsgs);
}

HRESULT D3DXAssembleShaderFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource, const D3DXMACRO* pDefines,
                                        LPD3DXINCLUDE pInclude, DWORD, LPD3DXBUFFER* ppShader,
                                        LPD3DXBUFFER* ppErrorMsgs)
{
    if (pSrcResource == nullptr || ppShader == nullptr)
        return D3DERR_INVALIDCALL;
    std::string text;
    if (!ReadResource(hSrcModule, pSrcResource, text)) {
        *ppShader = nullptr;
        if (ppErrorMsgs != nullptr)
            *ppErrorMsgs = nullptr;
        return D3DXERR_INVALIDDATA;
    }
    // An integer resource ID carried in the pointer is not a string, so such a resource is
    // labelled "memory"; a named one is labelled by its name without folders.
    std::string label = IS_INTRESOURCE(pSrcResource) ? "memory" : FileLabel(pSrcResource);
    return Assemble(label, text.data(), text.size(), pDefines, pInclude, ppShader, ppErrorMsgs);
}

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (ppShader != nullptr)
        *ppShader = nullptr;
    if (ppErrorMsgs != nullptr)
        *ppErrorMsgs = nullptr;
    if (ppConstantTable != nullptr)
        *ppConstantTable = nullptr;
    // The error and table outputs are optional; they were cleared above, so a refused call leaves
    // them null.
    if (pSrcData == nullptr || pFunctionName == nullptr || pProfile == nullptr || ppShader == nullptr)
        return D3DERR_INVALIDCALL;
    HlslCompileRequest request;
    request.source.assign(pSrcData, SrcDataLen);
    request.entryPoint = pFunctionName;
    request.profile = pProfile;
    for (const D3DXMACRO* d = pDefines; d != nullptr && d->Name != nullptr; ++d)
        request.defines.emplace_back(d->Name, d->Definition != nullptr ? d->Definition : "");
    request.include = pInclude;
    std::vector<DWORD> code;
    std::string errors;
    HlslTopLevel compiled;
    if (!CompileHlsl(request, code, errors, &compiled)) {
        if (ppErrorMsgs != nullptr)
            *ppErrorMsgs = MakeTextBuffer(errors);
        return E_FAIL;
    }
    // code[0] is the version token, from which the table decides whether Set calls write vertex or
    // pixel shader constants.
    if (ppConstantTable != nullptr) {
        HlslTopLevel source;
        std::string scanError;
        size_t scanLine = 0;
        // The source is scanned a second time for the table; the scan's error text and line are
        // not examined.
        ReadHlslTopLevel(request.source, source, scanError, scanLine);
        *ppConstantTable = MakeConstantTable(code[0], source, compiled);
        if (*ppConstantTable == nullptr)
            return E_OUTOFMEMORY;
    }
    *ppShader = MakeBuffer(code.data(), code.size() * sizeof(DWORD));
    // If the code buffer cannot be made, the table already handed out is released and its pointer
    // set to null, so the failure returns neither output.
    if (*ppShader == nullptr && ppConstantTable != nullptr)
        std::exchange(*ppConstantTable, nullptr)->Release();
    return *ppShader != nullptr ? S_OK : E_OUTOFMEMORY;
}

DWORD D3DXGetShaderVersion(const DWORD* pFunction)
{
    return pFunction != nullptr ? pFunction[0] : 0;
}
