// The programmable side of a pass: shader constants, vertex and pixel shaders with their match rule, and
// vertex declarations.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <tinyxml.h>

#include "Effects/Effect.h"
#include "Effects/EffectStateNames.h"
#include "Effects/EffectXmlLoader.h"
#include "Effects/EffectXmlReading.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/D3D9/D3D9Limits.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ErrorNames.h"

using EffectXml::ForEachChild;
using EffectXml::NameIs;

// Describes one shader kind so that the same readers serve both vertex and pixel shaders.
// nextRegister and declarations are member pointers that select the loader's running register
// counter and declaration list for that kind. defaultProfile is used when a Code element names no
// Profile.
struct EffectXmlLoader::ShaderKind {
    bool vertex;
    const char* constantElement;
    int EffectXmlLoader::*nextRegister;
    std::vector<ConstantDeclaration> EffectXmlLoader::*declarations;
    const char* defaultProfile;
};

// Both descriptors are fixed, so ReadShaderConstant and ReadShader differ only by which one the
// caller passes.
const EffectXmlLoader::ShaderKind EffectXmlLoader::kVertexShaders = {
    true, "VertexShaderConstant", &EffectXmlLoader::m_nextVertexRegister,
    &EffectXmlLoader::m_vertexConstantDeclarations, "vs_2_0"};
const EffectXmlLoader::ShaderKind EffectXmlLoader::kPixelShaders = {
    false, "PixelShaderConstant", &EffectXmlLoader::m_nextPixelRegister, &EffectXmlLoader::m_pixelConstantDeclarations,
    "ps_2_0"};

namespace {

struct ConstantType {
    const char* name;
    Pass::ShaderConstantKind kind;
    const char* hlslType;
};

// Each row gives the type name used in the XML, the constant kind the pass uses, and the HLSL type
// written into the declarations prefixed to HLSL source.
const ConstantType kConstantTypes[] = {
    {"Float4", Pass::Float4, "float4"},
    {"Matrix", Pass::Matrix, "float4x4"},
    {"MatrixArray", Pass::MatrixArray, "float4x4"},
    {"MatrixArray4x3", Pass::MatrixArray4x3, "float4x3"},
    {"Float4Array", Pass::Float4Array, "float4"},
};

const ConstantType* FindConstantType(const std::string& text)
{
    // Matching ignores case, so "float4" and "FLOAT4" both find Float4.
    for (const ConstantType& type : kConstantTypes) {
        if (strcasecmp(type.name, text.c_str()) == 0)
            return &type;
    }
    return nullptr;
}

// The registers one element of the kind fills; a MatrixArray4x3 counts its registers already.
DWORD RegistersPerElement(Pass::ShaderConstantKind kind)
{
    // Matrix and MatrixArray elements are float4x4, four float4 registers each, while every other
    // kind counts one register per element; a MatrixArray4x3 of 2 is already counted as 6
    // elements.
    switch (kind) {
    case Pass::Matrix:
    case Pass::MatrixArray:
        return 4;
    default:
        return 1;
    }
}

std::string Attribute(const TiXmlElement& element, const char* name, const char* absent = "")
{
    // The absent text is used only when the attribute is missing, not when it is present but
    // empty.
    const char* value = element.Attribute(name);
    return value ? value : absent;
}

// The integer form of an attribute, -1 when it is absent or unreadable.
int IntegerAttribute(const TiXmlElement& element, const char* name)
{
    int64_t value = 0;
    const char* text = element.Attribute(name);
    // The failure value is -1 alone, so an attribute written as -1 reads the same as a missing
    // one.
    return text && ReadInteger(text, value) ? static_cast<int>(value) : -1;
}

// Splits at every separator character, keeping empty pieces and the text after the last separator:
// "a", CR, LF, "b" split on CR and LF gives "a", "" and "b", and an empty text gives one empty
// piece.
std::vector<std::string> Lines(const std::string& text, const char* separators)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find_first_of(separators, start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer)
        return std::string();
    const char* data = static_cast<const char*>(buffer->GetBufferPointer());
    // strnlen stops at the buffer size, so a message without a terminating zero is still read only
    // within the buffer.
    return std::string(data, strnlen(data, buffer->GetBufferSize()));
}

}  // namespace

bool ParseVector(const std::string& text, EffectVariable& variable)
{
    D3DXVECTOR4 vector;
    // Whitespace in the format matches any amount, so "(1, 2 ,3,4)" reads as (1,2,3,4); no closing
    // parenthesis is required, and fewer than four numbers leave the variable unchanged.
    if (std::sscanf(text.c_str(), "(%f ,%f ,%f ,%f", &vector.x, &vector.y, &vector.z, &vector.w) != 4)
        return false;
    variable.SetVector(vector);
    return true;
}

namespace {

// The last "(line,column):" of a compiler message line; false when it has none.
bool FindErrorPosition(const std::string& line, unsigned long& number, unsigned long& column)
{
    // Returns the index just past a run of digits that starts at from, which equals from when
    // there are none.
    const auto digits = [&line](size_t from) {
        size_t end = from;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
            ++end;
        return end;
    };
    // Candidates are tried from the last '(' backwards, and the guard on open stops the search
    // instead of stepping below index zero.
    for (size_t open = line.rfind('('); open != std::string::npos;
         open = open ? line.rfind('(', open - 1) : std::string::npos) {
        const size_t comma = digits(open + 1);
        // At least one digit must come before the comma: for "shader(12,5): error X3000" the comma
        // follows "12", and the closing check then finds "):" after "5".
        if (comma == open + 1 || comma >= line.size() || line[comma] != ',')
            continue;
        const size_t close = digits(comma + 1);
        if (close == comma + 1 || line.compare(close, 2, "):") != 0)
            continue;
        // The text checked above is all digits, so strtoul reads 12 and 5 in the example.
        number = std::strtoul(line.c_str() + open + 1, nullptr, 10);
        column = std::strtoul(line.c_str() + comma + 1, nullptr, 10);
        return true;
    }
    return false;
}

}  // namespace

std::string FormatShaderErrors(const std::string& source, const std::string& errors)
{
    // Source lines are split on LF only, so any CR left at a line's end is trimmed below before
    // the line is shown.
    const std::vector<std::string> sourceLines = Lines(source, "\n");
    std::string listing;
    for (const std::string& line : Lines(errors, "\r\n")) {
        unsigned long number = 0;
        unsigned long column = 0;
        // Compiler lines without a position, such as summaries, are left out of the listing.
        if (!FindErrorPosition(line, number, column))
            continue;
        listing += line + "\n";
        // A position outside the source has no line to show.
        if (number < 1 || number > sourceLines.size())
            continue;
        std::string excerpt = sourceLines[number - 1];
        while (!excerpt.empty() && excerpt.back() == '\r')
            excerpt.pop_back();
        // The caret stands at most just past the end of the line.
        listing += excerpt + "\n" + std::string(std::min<size_t>(column, excerpt.size()), ' ') + "^\n";
    }
    return listing;
}

std::string EffectXmlLoader::DeclarationLines(const std::vector<ConstantDeclaration>& declarations)
{
    std::string text;
    for (const ConstantDeclaration& declaration : declarations) {
        // Declarations are only recorded after FindConstantType succeeded, so type is never null
        // here.
        const ConstantType* type = FindConstantType(declaration.type);
        DWORD length = 1;
        // Array lengths come from the stored count, which already includes the factor of three for
        // MatrixArray4x3: ArraySize 2 gives a count of 6 and so "float4x3 name[2]".
        if (type->kind == Pass::MatrixArray || type->kind == Pass::Float4Array)
            length = declaration.count;
        else if (type->kind == Pass::MatrixArray4x3)
            length = declaration.count / 3;
        text += std::string(type->hlslType) + " " + declaration.name;
        // A length of one is declared as a single value, without brackets.
        if (length > 1)
            text += "[" + std::to_string(length) + "]";
        text += " : register(c" + std::to_string(static_cast<unsigned>(declaration.firstRegister)) + ");\n";
    }
    return text;
}

std::string EffectXmlLoader::BuildVertexConstantDeclarations(const std::string& source) const
{
    // The prefix declares every variable constant read so far for this kind, in reading order, so
    // HLSL code can use them by name at their registers.
    return DeclarationLines(m_vertexConstantDeclarations) + source;
}

std::string EffectXmlLoader::BuildPixelConstantDeclarations(const std::string& source) const
{
    std::string text;
    // Each pass texture becomes a sampler bound to its stage register, placed ahead of the pixel
    // constants.
    for (const PassTexture& texture : m_passTextures)
        text += "sampler " + texture.name + " : register(s" + std::to_string(texture.stage) + ");\n";
    return text + "\n" + DeclarationLines(m_pixelConstantDeclarations) + "\n" + source;
}

// --- Shader constants ---

void EffectXmlLoader::ReadShaderConstant(const TiXmlElement& element, const ShaderKind& kind)
{
    std::string typeText;
    std::string value;
    // Type and Value are both required; without either one the element adds nothing.
    if (!RequiredAttribute(element, "Type", typeText) || !RequiredAttribute(element, "Value", value))
        return;
    const ConstantType* type = FindConstantType(typeText);
    if (!type) {
        AddFormattedMessage("Error in %s->Type: Find %s; Expected %s\n", kind.constantElement, typeText.c_str(),
                            "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"");
        return;
    }
    // A Register attribute restarts the counter there; otherwise the constant continues where the
    // previous constant of the same kind ended, so a Matrix at c4 leaves the next one at c8.
    int& nextRegister = this->*kind.nextRegister;
    if (element.Attribute("Register"))
        nextRegister = IntegerAttribute(element, "Register");
    const int firstRegister = nextRegister;
    int arraySize = 1;
    // An unreadable ArraySize falls back to 1 instead of failing.
    if (const char* size = element.Attribute("ArraySize"); size && !ReadDecimal(size, arraySize))
        arraySize = 1;
    // Materials size their per-light arrays to the declared size on every draw, so a size the shader's
    // register file cannot hold is refused here.
    const UINT registerFile = kind.vertex ? Platform::kVertexConstantsF : Platform::kPixelConstantsF;
    // The product is taken in 64 bits, so a large ArraySize cannot wrap before the comparison: a
    // MatrixArray with ArraySize 3 needs 12 registers, and a MatrixArray4x3 with ArraySize 2 needs
    // 6.
    const uint64_t registers = static_cast<uint64_t>(std::max(arraySize, 0)) *
                               (type->kind == Pass::MatrixArray4x3 ? 3 : 1) * RegistersPerElement(type->kind);
    if (arraySize <= 0 || registers > registerFile) {
        AddFormattedMessage("Error in %s->ArraySize: Find %d; Expected a size of 1 to %u registers [%s]\n",
                            kind.constantElement, arraySize, registerFile, m_target ? m_target->GetName().c_str() : "");
        return;
    }
    // count is the element count the pass and the declarations use, tripled for MatrixArray4x3 so
    // that each 4x3 matrix counts as three float4 rows.
    DWORD count = static_cast<DWORD>(arraySize);
    if (type->kind == Pass::MatrixArray4x3)
        count *= 3;
    nextRegister = firstRegister + static_cast<int>(count * RegistersPerElement(type->kind));
    // A Register attribute that did not read as an integer left firstRegister at -1, so the
    // constant is refused here.
    if (firstRegister == -1) {
        AddFormattedMessage("Error in %s->Register: Find %s; Expected Integer\n", kind.constantElement,
                            Attribute(element, "Register").c_str());
        return;
    }

    std::string name;
    // A variable reference binds the constant to a material variable; any other text must be a
    // literal vector.
    if (ParseVariableReference(value, name)) {
        std::array<std::string, 4> parameters;
        // Params gives all four component parameters at once, and ParamX to ParamW each override
        // one of them.
        parameters.fill(Attribute(element, "Params"));
        const char* const componentNames[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (int component = 0; component < 4; ++component)
            parameters[component] = Attribute(element, componentNames[component], parameters[component].c_str());
        EffectVariablePtr variable = Bind(name, parameters);
        // The capacity is the element count, so the material can fill up to ArraySize entries of
        // this kind.
        variable->SetArrayCapacity(count);
        // The array type comes now; the data comes from the material.
        if (type->kind == Pass::MatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (type->kind == Pass::MatrixArray4x3 || type->kind == Pass::Float4Array)
            variable->SetVectorArray(nullptr, 0);
        // Only variable constants get a declaration for HLSL source; literal constants are set in
        // the pass but have no name to declare.
        const Pass::ShaderConstant constant{static_cast<DWORD>(firstRegister), type->kind, variable, count};
        if (kind.vertex)
            m_pass.AddVertexShaderConstant(constant);
        else
            m_pass.AddPixelShaderConstant(constant);
        (this->*kind.declarations).push_back({firstRegister, typeText, name, count});
        return;
    }

    // A nameless temporary only carries the parsed vector into the pass.
    EffectVariable literal("", "");
    if (!ParseVector(value, literal)) {
        AddFormattedMessage("Error in %s->Value: Find %s; Expected variable or vector\n", kind.constantElement,
                            value.c_str());
        return;
    }
    if (kind.vertex)
        m_pass.AddVertexShaderConstant(static_cast<DWORD>(firstRegister), type->kind, literal);
    else
        m_pass.AddPixelShaderConstant(static_cast<DWORD>(firstRegister), type->kind, literal);
}

// --- Shaders ---

void EffectXmlLoader::ReadShader(const TiXmlElement& element, const ShaderKind& kind)
{
    // The match state is reset for each shader element, so a Match from an earlier shader does not
    // carry over.
    m_matchVariable.clear();
    m_matchValue = 0;
    m_matchDefault = -1;
    m_shaderName = Attribute(element, "Name");
    // Children are handled in document order, and each Code compiles at once with the Match read
    // before it, so a Match placed after a Code does not apply to that Code.
    ForEachChild(element, [&](const TiXmlElement& child) {
        if (kind.vertex && NameIs(child, "Declaration"))
            ReadDeclaration(child);
        else if (NameIs(child, "Code"))
            CompileShaderCode(child, kind);
        else if (NameIs(child, "Match"))
            ReadMatch(child);
        return true;
    });
    // A Link is added after all children, so it takes the Match of this element.
    if (const char* link = element.Attribute("Link"))
        LinkShader(link, kind);
}

void EffectXmlLoader::ReadMatch(const TiXmlElement& element)
{
    std::string name;
    // A bad Value is reported but reading goes on, so Equal and Default are still taken.
    if (ParseVariableReference(Attribute(element, "Value"), name))
        m_matchVariable = name;
    else
        AddMessage("Expected variable in 'Value' attribute\n");
    DWORD equal = 0;
    const char* equalText = element.Attribute("Equal");
    // Without a valid Equal, the value stays 0 and the default stays -1, while a variable named by
    // Value is kept.
    if (!equalText || !ReadUnsignedDecimal(equalText, equal)) {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_matchValue = equal;
    // A missing or unreadable Default gives -1, which MatchVariable treats as no default.
    m_matchDefault = IntegerAttribute(element, "Default");
}

EffectVariablePtr EffectXmlLoader::MatchVariable()
{
    // With no Match variable, the shader is added as a choice that does not depend on any
    // variable.
    if (m_matchVariable.empty())
        return nullptr;
    EffectVariablePtr variable = Bind(m_matchVariable);
    // The default goes to a variable that has no value of another kind yet.
    if (m_matchDefault >= 0)
        variable->SetDWORD(static_cast<DWORD>(m_matchDefault));
    return variable;
}

void EffectXmlLoader::AddVertexShaderChoice(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                            const std::vector<std::string>& semantics)
{
    EffectVariablePtr variable = MatchVariable();
    // The match value is passed as 0 when there is no variable to compare against.
    m_pass.AddVertexShader(shader, declaration, variable ? m_matchValue : 0, variable);
    // The semantic names of the declaration used for this shader are stored on the pass along with
    // it.
    m_pass.SetSemantics(semantics);
}

void EffectXmlLoader::AddPixelShaderChoice(IDirect3DPixelShader9* shader)
{
    EffectVariablePtr variable = MatchVariable();
    m_pass.AddPixelShader(shader, variable ? m_matchValue : 0, variable);
}

void EffectXmlLoader::LinkShader(const std::string& link, const ShaderKind& kind)
{
    if (kind.vertex) {
        // Only shaders given a Name earlier in this loader can be linked, and a linked vertex
        // shader keeps the declaration and semantics it was compiled with, not the current ones.
        const auto found = m_namedVertexShaders.find(link);
        if (found == m_namedVertexShaders.end()) {
            AddFormattedMessage("Can't find link to vertex shader %s\n", link.c_str());
            return;
        }
        AddVertexShaderChoice(found->second.shader.Get(), found->second.declaration.Get(), found->second.semantics);
        return;
    }
    const auto found = m_namedPixelShaders.find(link);
    if (found == m_namedPixelShaders.end()) {
        AddFormattedMessage("Can't find link to pixel shader %s\n", link.c_str());
        return;
    }
    AddPixelShaderChoice(found->second.Get());
}

void EffectXmlLoader::CompileShaderCode(const TiXmlElement& code, const ShaderKind& kind)
{
    const TiXmlNode* first = code.FirstChild();
    // Only a Code whose first child is text is compiled; an empty Code, or one holding only
    // elements, is ignored.
    if (!first || !first->ToText())
        return;
    std::string source = first->Value();
    ID3DXBuffer* compiled = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT result;
    // Type is compared ignoring case, and anything other than hlsl, including a missing Type, is
    // assembled.
    if (strcasecmp(Attribute(code, "Type").c_str(), "hlsl") == 0) {
        // The constant and sampler declarations are prefixed before compiling, and the prefixed
        // text is what error positions and excerpts refer to.
        source = kind.vertex ? BuildVertexConstantDeclarations(source) : BuildPixelConstantDeclarations(source);
        const std::string entry = Attribute(code, "Entry", "main");
        // Entry defaults to main and Profile to the kind's default, vs_2_0 or ps_2_0.
        const std::string profile = Attribute(code, "Profile", kind.defaultProfile);
        result = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, entry.c_str(),
                                   profile.c_str(), 0, &compiled, &errors, nullptr);
    } else {
        result = D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, &compiled,
                                    &errors);
    }
    // Both buffers are adopted, so they are released on every return path, including the error
    // return below.
    const auto compiledHolder = Pass::TReference<ID3DXBuffer>::Adopt(compiled);
    const auto errorsHolder = Pass::TReference<ID3DXBuffer>::Adopt(errors);
    if (FAILED(result) || !compiled) {
        // Only the message lines that carry a line and column appear in the listing.
        const std::string listing = FormatShaderErrors(source, BufferText(errors));
        if (kind.vertex)
            AddFormattedMessage("Error in vertex shader: %s\n", listing.c_str());
        else
            AddFormattedMessage("Error in pixel shader: \n%s\n", listing.c_str());
        return;
    }
    const DWORD* function = static_cast<const DWORD*>(compiled->GetBufferPointer());
    if (kind.vertex)
        CreateVertexShader(function);
    else
        CreatePixelShader(function);
}

namespace {

IDirect3DDevice9* Device()
{
    // The device may be null, and both creators then fail with D3DERR_INVALIDCALL.
    return CDeviceStateManager::GetInstance()->GetDevice();
}

}  // namespace

void EffectXmlLoader::CreateVertexShader(const DWORD* function)
{
    IDirect3DDevice9* device = Device();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // m_elements holds the last Declaration this loader read, ending in D3DDECL_END; when none has
    // been read, creation fails.
    HRESULT result = device && !m_elements.empty() ? device->CreateVertexDeclaration(m_elements.data(), &declaration)
                                                   : D3DERR_INVALIDCALL;
    const auto declarationHolder = Pass::TReference<IDirect3DVertexDeclaration9>::Adopt(declaration);
    if (FAILED(result)) {
        AddFormattedMessage("Effect %s: Failed to create vertex declaration: %s\n", m_target->GetName().c_str(),
                            DXGetErrorStringA(result));
        // A failed creation records its message and then throws, instead of only reporting.
        throw ErrorVertexShaderLoading();
    }
    IDirect3DVertexShader9* shader = nullptr;
    result = device->CreateVertexShader(function, &shader);
    const auto shaderHolder = Pass::TReference<IDirect3DVertexShader9>::Adopt(shader);
    if (FAILED(result)) {
        AddFormattedMessage("Effect %s: Failed to create vertex shader: %s\n", m_target->GetName().c_str(),
                            DXGetErrorStringA(result));
        throw ErrorVertexShaderLoading();
    }
    AddVertexShaderChoice(shader, declaration, m_semanticNames);
    // The holders keep the shader and declaration referenced in the name table after this function
    // returns, so a later Link can reuse them.
    if (!m_shaderName.empty())
        m_namedVertexShaders[m_shaderName] = {shaderHolder, m_semanticNames, declarationHolder};
}

void EffectXmlLoader::CreatePixelShader(const DWORD* function)
{
    IDirect3DDevice9* device = Device();
    IDirect3DPixelShader9* shader = nullptr;
    const HRESULT result = device ? device->CreatePixelShader(function, &shader) : D3DERR_INVALIDCALL;
    const auto shaderHolder = Pass::TReference<IDirect3DPixelShader9>::Adopt(shader);
    if (FAILED(result)) {
        AddFormattedMessage("Effect %s: Failed to create pixel shader: %s\n", m_target->GetName().c_str(),
                            DXGetErrorStringA(result));
        throw ErrorPixelShaderLoading();
    }
    AddPixelShaderChoice(shader);
    // The holder keeps the pixel shader referenced in the name table for a later Link.
    if (!m_shaderName.empty())
        m_namedPixelShaders[m_shaderName] = shaderHolder;
}

// --- Vertex declarations ---

void EffectXmlLoader::ReadDeclaration(const TiXmlElement& declaration)
{
    // Every Declaration starts from stream 0, an empty element list and fresh usage indices.
    m_streamIndex = 0;
    m_elements.clear();
    m_semanticNames.clear();
    m_usageCounters.clear();
    ForEachChild(declaration, [this](const TiXmlElement& stream) {
        if (NameIs(stream, "Stream"))
            ReadStream(stream);
        return true;
    });
    // The end marker closes the list, as CreateVertexDeclaration requires.
    m_elements.push_back(D3DDECL_END());
}

void EffectXmlLoader::ReadStream(const TiXmlElement& stream)
{
    // Offsets restart at zero in each stream, and the index advances for every Stream element,
    // even one with no registers.
    m_streamOffset = 0;
    ForEachChild(stream, [this](const TiXmlElement& element) {
        if (NameIs(element, "Register"))
            ReadDeclarationRegister(element);
        return true;
    });
    ++m_streamIndex;
}

void EffectXmlLoader::ReadDeclarationRegister(const TiXmlElement& element)
{
    // Semantics is checked first; a register without it is dropped before the usage counters are
    // touched.
    const char* semantics = element.Attribute("Semantics");
    if (!semantics) {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    // Number is only checked for a readable value; it is not used to place the element.
    if (IntegerAttribute(element, "Number") == -1) {
        AddFormattedMessage("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                            Attribute(element, "Number").c_str());
        return;
    }
    const std::string typeText = Attribute(element, "Type");
    std::string typeExpected;
    std::string usageExpected;
    const DWORD type = DeclarationTypeFromName(typeText, typeExpected);
    const DWORD usage = DeclarationUsageFromName(semantics, usageExpected);
    // A usage the table lacks counts as a position; the index advances even for a rejected register.
    const int usageIndex = m_usageCounters[usage]++;
    if (!typeExpected.empty())
        AddFormattedMessage("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                            typeText.c_str(), typeExpected.c_str());
    if (!usageExpected.empty())
        AddFormattedMessage("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                            semantics, usageExpected.c_str());
    if (typeExpected.empty() && usageExpected.empty()) {
        // Two registers with the same usage in one declaration get usage indices 0 and 1, even in
        // different streams, because the counters are reset only per Declaration.
        m_elements.push_back({static_cast<WORD>(m_streamIndex), m_streamOffset, static_cast<BYTE>(type),
                              D3DDECLMETHOD_DEFAULT, static_cast<BYTE>(usage), static_cast<BYTE>(usageIndex)});
        // Only accepted registers advance the offset, by the byte size of their type.
        m_streamOffset = static_cast<WORD>(m_streamOffset + DeclarationTypeSize(type));
    }
    // The semantic name is recorded for every register that passed the Semantics and Number
    // checks, whether or not it was accepted.
    m_semanticNames.push_back(semantics);
}
