/*
 * Compiles effect source into a CompiledEffect: parameters with their constant or sampler
 * registers and initial values, and techniques whose passes hold render states and compiled shader
 * code. CompileEffect resets the output and runs a Compiler. The Compiler preprocesses the text,
 * splits it into top-level globals and techniques, and blanks the techniques out of a copy for the
 * shader compiler. It then rewrites each parameter declaration in that copy with an explicit
 * register. Passes are read token by token, and each distinct profile and entry point is compiled
 * once and shared. Numeric values live as 4-float registers, filled and read in element, row,
 * column order.
 */
#include "Platform/D3DX/EffectCompiler.h"

#include "Platform/D3DX/EffectStates.h"
#include "Platform/D3DX/HlslCompiler.h"
#include "Platform/D3DX/HlslSource.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <map>
#include <regex>
#include <tuple>

namespace Platform::D3DX {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
// which it does not accept.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Rows and columns of a float type; false for anything else.
bool FloatShape(const std::string& type, UINT& rows, UINT& columns, D3DXPARAMETER_CLASS& parameterClass)
{
    std::string t = Lower(type);
    // Case is ignored, and bare matrix and vector are read as float4x4 and float4.
    if (t == "matrix")
        t = "float4x4";
    if (t == "vector")
        t = "float4";
    for (const char* scalar : {"float", "half", "double"}) {
        std::string s(scalar);
        // rfind at position 0 acts as a prefix test.
        if (t.rfind(s, 0) != 0)
            continue;
        std::string rest = t.substr(s.size());
        if (rest.empty()) {
            rows = columns = 1;
            parameterClass = D3DXPC_SCALAR;
            return true;
        }
        // floatN is one row of N columns, e.g. half3 gives rows 1 and columns 3.
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            rows = 1;
            columns = UINT(rest[0] - '0');
            parameterClass = D3DXPC_VECTOR;
            return true;
        }
        // floatRxC, e.g. float3x4, gives rows 3 and columns 4; it is classed column-major here,
        // and DescribeNumeric switches it to rows for row_major declarations.
        if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' &&
            rest[2] <= '4') {
            rows = UINT(rest[0] - '0');
            columns = UINT(rest[2] - '0');
            parameterClass = D3DXPC_MATRIX_COLUMNS;
            return true;
        }
    }
    return false;
}

// Texture and sampler type names in any case map to parameter types; anything else gives
// D3DXPT_VOID.
D3DXPARAMETER_TYPE ObjectType(const std::string& type)
{
    std::string t = Lower(type);
    if (t == "texture")
        return D3DXPT_TEXTURE;
    if (t == "texture1d")
        return D3DXPT_TEXTURE1D;
    if (t == "texture2d")
        return D3DXPT_TEXTURE2D;
    if (t == "texture3d")
        return D3DXPT_TEXTURE3D;
    if (t == "texturecube")
        return D3DXPT_TEXTURECUBE;
    if (t == "sampler")
        return D3DXPT_SAMPLER;
    if (t == "sampler1d")
        return D3DXPT_SAMPLER1D;
    if (t == "sampler2d")
        return D3DXPT_SAMPLER2D;
    if (t == "sampler3d")
        return D3DXPT_SAMPLER3D;
    if (t == "samplercube")
        return D3DXPT_SAMPLERCUBE;
    return D3DXPT_VOID;
}

struct Token {
    std::string text;
    size_t offset;  // in the whole source
};

// Splits s[begin, end) into words made of letters, digits, '_' and '.' (so 1.5 and ps_2_0 are
// single tokens) and single punctuation characters, dropping whitespace and both comment styles.
// An unclosed block comment runs to end.
std::vector<Token> TokenizeRange(const std::string& s, size_t begin, size_t end)
{
    std::vector<Token> tokens;
    size_t i = begin;
    while (i < end) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < end && s[i + 1] == '/') {
            while (i < end && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < end && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < end && !(s[i] == '*' && s[i + 1] == '/'))
                ++i;
            i = std::min(end, i + 2);
            continue;
        }
        size_t start = i;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            while (i < end && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.'))
                ++i;
        } else {
            ++i;
        }
        tokens.push_back({s.substr(start, i - start), start});
    }
    return tokens;
}

// Holds one compilation; it writes into the caller's effect and error string and is used once,
// through Run.
class Compiler {
public:
    Compiler(const EffectSource& source, CompiledEffect& effect, std::string& errors)
        : m_source(source), m_effect(effect), m_errors(errors)
    {}

    bool Run()
    {
        HlslCompileRequest request;
        request.source = m_source.text;
        request.name = m_source.name;
        request.defines = m_source.defines;
        request.include = m_source.include;
        // Every later step works on the preprocessed m_text, so the offsets stored in globals and
        // techniques refer to it.
        if (!PreprocessHlsl(request, m_text, m_errors))
            return false;
        std::string error;
        size_t line = 0;
        if (!ReadHlslTopLevel(m_text, m_topLevel, error, line))
            return Error(line, 1, error);
        m_shaderSource = m_text;
        // Goes from the last technique to the first, so a change made at one technique leaves the
        // offsets of those before it valid.
        for (auto it = m_topLevel.techniques.rbegin(); it != m_topLevel.techniques.rend(); ++it)
            BlankOut(m_shaderSource, it->begin, it->end);
        // Parameters must be read before techniques, because ReadParameters applies the register
        // rewrites to m_shaderSource and ReadShader compiles that text.
        if (!ReadParameters())
            return false;
        for (const HlslTechnique& technique : m_topLevel.techniques)
            if (!ReadTechnique(technique))
                return false;
        // Any text in errors counts as failure, even when every step returned true.
        return m_errors.empty();
    }

private:
    // Appends a message of the form name(line,column): error X3000: message, and returns false so
    // callers can return it directly.
    bool Error(size_t line, size_t column, const std::string& message)
    {
        m_errors += m_source.name + "(" + std::to_string(line) + "," + std::to_string(column) +
                    "): error X3000: " + message + "\n";
        return false;
    }

    // The line is 1-based: one plus the newlines before offset, with offsets past the end clamped.
    size_t LineOf(size_t offset) const
    {
        return size_t(1 + std::count(m_text.begin(), m_text.begin() + long(std::min(offset, m_text.size())), '\n'));
    }
    // The column is 1-based, counted from the preceding newline; e.g. offset 10 with a newline at
    // 7 gives column 3. On the first line it is offset + 1.
    size_t ColumnOf(size_t offset) const
    {
        size_t lineStart = m_text.rfind('\n', offset == 0 ? 0 : offset - 1);
        return lineStart == std::string::npos || offset == 0 ? offset + 1 : offset - lineStart;
    }
    bool ErrorAt(size_t offset, const std::string& message) { return Error(LineOf(offset), ColumnOf(offset), message); }

    // Replaces a declaration by the text the shader compiler is to see, on its first line.
    void Rewrite(const HlslGlobal& g, const std::string& text)
    {
        std::string replacement = text;
        // Adding one newline for each newline of the original keeps every later line of the shader
        // source at its number, so compiler messages still point at the right lines.
        for (size_t i = g.begin; i < g.end; ++i)
            if (m_text[i] == '\n')
                replacement += '\n';
        m_rewrites.emplace_back(g.begin, g.end, replacement);
    }

    // Walks the non-static globals in order. Numeric ones get consecutive constant registers from
    // c0, and samplers get the register they name or the next free one. Every declaration in
    // m_shaderSource is then rewritten.
    bool ReadParameters()
    {
        int nextRegister = 0, nextSampler = 0;
        // Texture types are gathered first, so a sampler can find the type of a texture declared
        // after it.
        std::map<std::string, D3DXPARAMETER_TYPE> textureTypes;
        for (const HlslGlobal& g : m_topLevel.globals)
            if (!g.isStatic && IsTextureType(g.type))
                textureTypes[g.name] = ObjectType(g.type);
        for (const HlslGlobal& g : m_topLevel.globals) {
            if (g.isStatic)
                continue;
            auto p = std::make_unique<EffectParameter>();
            p->name = g.name;
            p->semantic = g.semantic;
            p->elements = g.arraySize;
            p->rowMajor = g.rowMajor;
            // A non-array counts as one element.
            UINT count = std::max(g.arraySize, 1u);
            if (DescribeNumeric(g, nextRegister, *p)) {
                // For example float4x4 takes 4 registers per element, so float4x4 world[3]
                // advances the next register by 12.
                nextRegister += int(count * p->registersPerElement);
                if (nextRegister > 256)
                    return Error(g.line, 1, "the parameters need more than 256 constant registers");
                ReadInitializer(g, *p);
                if (p->type == D3DXPT_FLOAT)
                    Rewrite(g, std::string(g.rowMajor ? "row_major " : "") + g.type + " " + g.name +
                                   (g.arraySize ? "[" + std::to_string(g.arraySize) + "]" : "") + " : register(c" +
                                   std::to_string(p->firstRegister) + ");");
                else
                    Rewrite(g, IntegerDeclaration(g, p->firstRegister));
            } else if (IsTextureType(g.type)) {
                p->parameterClass = D3DXPC_OBJECT;
                p->type = ObjectType(g.type);
                if (g.arraySize)
                    return Error(g.line, 1, "arrays of textures are not supported");
                // Textures get no register; their declaration is removed from the shader source,
                // but its newlines stay.
                Rewrite(g, "");
            } else if (IsSamplerType(g.type)) {
                p->parameterClass = D3DXPC_OBJECT;
                p->type = ObjectType(g.type);
                if (g.arraySize)
                    return Error(g.line, 1, "arrays of samplers are not supported");
                // An explicit register(sN) is used as given; otherwise the sampler takes one above
                // the highest register used so far, e.g. the next automatic sampler after
                // register(s3) gets s4.
                p->samplerRegister = g.registerKind == 's' ? g.registerNumber : nextSampler;
                nextSampler = std::max(nextSampler, p->samplerRegister + 1);
                if (p->samplerRegister >= 16)
                    return Error(g.line, 1, "more than 16 samplers");
                if (!ReadSamplerState(g, *p))
                    return false;
                std::string type = g.type;
                // A plain sampler takes its dimension from the texture named in its sampler_state:
                // cube, 3D, or 2D otherwise, including when that texture is unknown.
                if (Lower(type) == "sampler") {
                    auto it = textureTypes.find(p->textureName);
                    D3DXPARAMETER_TYPE texture = it == textureTypes.end() ? D3DXPT_TEXTURE2D : it->second;
                    type = texture == D3DXPT_TEXTURECUBE ? "samplerCUBE"
                           : texture == D3DXPT_TEXTURE3D ? "sampler3D"
                                                         : "sampler2D";
                }
                Rewrite(g, type + " " + g.name + " : register(s" + std::to_string(p->samplerRegister) + ");");
            } else {
                return Error(g.line, 1, "the parameter " + g.name + " has a type that effects here do not support");
            }
            m_effect.parameters.push_back(std::move(p));
        }
        // Rewrites are applied from last to first, so each replacement leaves the offsets of the
        // earlier ones valid.
        for (auto it = m_rewrites.rbegin(); it != m_rewrites.rend(); ++it)
            m_shaderSource.replace(std::get<0>(*it), std::get<1>(*it) - std::get<0>(*it), std::get<2>(*it));
        return true;
    }

    // Collects every number in the initialiser text in order, ignoring braces and constructors;
    // e.g. float3(1, 2.5, -3) gives 1, 2.5 and -3, and the 3 of float3 is skipped because a letter
    // comes before it.
    void ReadInitializer(const HlslGlobal& g, EffectParameter& p)
    {
        if (g.initializer.empty())
            return;
        static const std::regex kNumber(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)");
        std::vector<float> values;
        for (auto it = std::sregex_iterator(g.initializer.begin(), g.initializer.end(), kNumber);
             it != std::sregex_iterator(); ++it) {
            // Digits inside type names such as float4 are not values.
            size_t at = size_t(it->position());
            if (at > 0 &&
                (std::isalpha(static_cast<unsigned char>(g.initializer[at - 1])) || g.initializer[at - 1] == '_'))
                continue;
            values.push_back(std::strtof(it->str().c_str(), nullptr));
        }
        // For bool parameters the numbers are discarded and only the words true and false count,
        // so an initialiser of 1 leaves a bool at its zero default.
        if (p.type == D3DXPT_BOOL) {
            static const std::regex kTruth(R"(\b(true|false)\b)");
            values.clear();
            for (auto it = std::sregex_iterator(g.initializer.begin(), g.initializer.end(), kTruth);
                 it != std::sregex_iterator(); ++it)
                values.push_back(it->str() == "true" ? 1.0f : 0.0f);
        }
        // Extra values are ignored, and missing ones leave their zeros.
        WriteParameterFloats(p, values.data(), values.size());
    }

    // Parses sampler_state { Name = Value; ... }. Texture names the texture parameter, optionally
    // inside <> or (). Every other name must be a known sampler state, and it is stored as a state
    // and value pair, in order.
    bool ReadSamplerState(const HlslGlobal& g, EffectParameter& p)
    {
        if (g.initializer.empty())
            return true;
        size_t open = g.initializer.find('{'), close = g.initializer.rfind('}');
        // The text before the first brace or whitespace must be sampler_state, in any case.
        if (Lower(g.initializer.substr(0, g.initializer.find_first_of("{ \t\r\n"))) != "sampler_state" ||
            open == std::string::npos || close == std::string::npos || close < open)
            return Error(g.line, 1, "a sampler initialised with something other than sampler_state");
        std::string body = g.initializer.substr(open + 1, close - open - 1);
        size_t start = 0;
        while (start < body.size()) {
            size_t semicolon = body.find(';', start);
            std::string assignment =
                body.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
            start = semicolon == std::string::npos ? body.size() : semicolon + 1;
            size_t equals = assignment.find('=');
            // Blank pieces, such as the one after the last ';', are skipped.
            if (assignment.find_first_not_of(" \t\r\n") == std::string::npos)
                continue;
            if (equals == std::string::npos)
                return Error(g.line, 1, "a sampler state without a value");
            std::string name = Trim(assignment.substr(0, equals)), value = Trim(assignment.substr(equals + 1));
            if (Upper(name) == "TEXTURE") {
                if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
                    value = Trim(value.substr(1, value.size() - 2));
                if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
                    value = Trim(value.substr(1, value.size() - 2));
                p.textureName = value;
                continue;
            }
            DWORD state, number;
            if (!FindState(StateKind::Sampler, name, state))
                return Error(g.line, 1, "unknown sampler state " + name);
            if (!ReadStateValue(StateKind::Sampler, state, value, number))
                return Error(g.line, 1, "invalid value " + value + " for sampler state " + name);
            p.samplerStates.emplace_back(state, number);
        }
        return true;
    }

    // Strips spaces, tabs and line breaks from both ends; text that is all blank gives an empty
    // string.
    static std::string Trim(const std::string& text)
    {
        size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return "";
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    // Tokenises the technique body after its first '{' and reads pass [name] [<annotations>] {
    // assignment; ... } repeatedly until the tokens run out.
    bool ReadTechnique(const HlslTechnique& source)
    {
        auto technique = std::make_unique<EffectTechnique>();
        technique->name = source.name;
        size_t bodyBegin = m_text.find('{', source.begin) + 1;
        // bodyEnd stops one before source.end, leaving out the technique's last character.
        size_t bodyEnd = source.end - 1;
        std::vector<Token> t = TokenizeRange(m_text, bodyBegin, bodyEnd);
        size_t i = 0;
        while (i < t.size()) {
            if (Lower(t[i].text) != "pass")
                return ErrorAt(t[i].offset, "expected a pass, found '" + t[i].text + "'");
            auto pass = std::make_unique<EffectPass>();
            ++i;
            // A token after pass that is neither '{' nor '<' is the pass's name.
            if (i < t.size() && t[i].text != "{" && t[i].text != "<")
                pass->name = t[i++].text;
            if (i < t.size() && t[i].text == "<") {
                // Annotations are skipped unread; a missing '>' runs to the end and is reported
                // below.
                while (i < t.size() && t[i].text != ">")
                    ++i;
                ++i;
            }
            if (i >= t.size() || t[i].text != "{")
                return ErrorAt(i < t.size() ? t[i].offset : bodyEnd, "expected '{' after the pass");
            ++i;
            while (i < t.size() && t[i].text != "}") {
                size_t end = i;
                // Each assignment runs to its ';'; reaching '}' or the end first is an error.
                while (end < t.size() && t[end].text != ";" && t[end].text != "}")
                    ++end;
                if (end >= t.size() || t[end].text != ";")
                    return ErrorAt(t[i].offset, "a state assignment without its ';'");
                if (!ReadAssignment(t, i, end, *pass))
                    return false;
                i = end + 1;
            }
            if (i >= t.size())
                return ErrorAt(bodyEnd, "a pass without its '}'");
            ++i;
            technique->passes.push_back(std::move(pass));
        }
        m_effect.techniques.push_back(std::move(technique));
        return true;
    }

    // Reads Name [index] = value from first to end (the ';'), skipping the index. VertexShader and
    // PixelShader go to ReadShader. Any other value is joined from its tokens without separators,
    // so a value written -1 comes through as -1 even though '-' and '1' are separate tokens.
    bool ReadAssignment(const std::vector<Token>& t, size_t first, size_t end, EffectPass& pass)
    {
        size_t i = first;
        std::string name = t[i++].text;
        if (i < end && t[i].text == "[") {
            while (i < end && t[i].text != "]")
                ++i;
            ++i;
        }
        if (i >= end || t[i].text != "=")
            return ErrorAt(t[first].offset, "expected '=' after " + name);
        ++i;
        if (i >= end)
            return ErrorAt(t[first].offset, "a state assignment without a value");
        std::string upper = Upper(name);
        if (upper == "VERTEXSHADER" || upper == "PIXELSHADER")
            return ReadShader(t, first, i, end, upper == "PIXELSHADER", pass);
        std::string value;
        for (size_t k = i; k < end; ++k)
            value += t[k].text;
        DWORD state, number;
        if (!FindState(StateKind::Render, name, state))
            return ErrorAt(t[first].offset, "unknown state " + name);
        if (!ReadStateValue(StateKind::Render, state, value, number))
            return ErrorAt(t[i].offset, "invalid value " + value + " for " + name);
        pass.renderStates.emplace_back(state, number);
        return true;
    }

    // Accepts NULL, which still marks the shader as set but with no code, or compile profile
    // entry(). The profile must be known and match the shader kind: a pixel profile's version has
    // 0xFFFF in its top 16 bits.
    bool ReadShader(const std::vector<Token>& t, size_t first, size_t i, size_t end, bool pixel, EffectPass& pass)
    {
        (pixel ? pass.setsPixelShader : pass.setsVertexShader) = true;
        if (Upper(t[i].text) == "NULL" && i + 1 == end)
            return true;
        // compile <profile> <entry> ( )
        if (end - i != 5 || Lower(t[i].text) != "compile" || t[i + 3].text != "(" || t[i + 4].text != ")")
            return ErrorAt(t[first].offset, "expected 'compile profile function()'");
        std::string profile = t[i + 1].text, entry = t[i + 2].text;
        DWORD version = ProfileVersion(profile);
        if (version == 0 || ((version >> 16) == 0xFFFF) != pixel)
            return ErrorAt(t[i + 1].offset, "invalid profile " + profile + " for this shader");
        // Keyed by profile and entry, so passes using the same shader share one compile; every
        // compile sees the whole rewritten shader source, with all parameters' register bindings.
        std::string key = profile + " " + entry;
        auto cached = m_compiled.find(key);
        if (cached == m_compiled.end()) {
            HlslCompileRequest request;
            request.source = m_shaderSource;
            request.name = m_source.name;
            request.entryPoint = entry;
            request.profile = profile;
            request.include = m_source.include;
            std::vector<DWORD> code;
            std::string errors;
            // The shader compiler's messages are passed on as they are.
            if (!CompileHlsl(request, code, errors)) {
                m_errors += errors;
                return false;
            }
            cached = m_compiled.emplace(key, std::move(code)).first;
        }
        (pixel ? pass.pixelCode : pass.vertexCode) = cached->second;
        return true;
    }

    const EffectSource& m_source;
    CompiledEffect& m_effect;
    std::string& m_errors;
    std::string m_text;          // preprocessed
    std::string m_shaderSource;  // what the shader compiler sees
    HlslTopLevel m_topLevel;
    // Begin, end and replacement text of each declaration, in the order of the globals.
    std::vector<std::tuple<size_t, size_t, std::string>> m_rewrites;
    // Compiled code keyed by "profile entry".
    std::map<std::string, std::vector<DWORD>> m_compiled;
};

// Where the value of row r, column c of element e lives in the registers.
size_t RegisterIndex(const EffectParameter& p, UINT element, UINT row, UINT column)
{
    // Each element takes registersPerElement registers of four floats. Column-major matrices store
    // one column per register, so row 1, column 2 of a float4x4 is float 2 * 4 + 1 = 9; row-major
    // matrices and vectors store one row per register, giving 1 * 4 + 2 = 6.
    size_t base = size_t(element) * p.registersPerElement * 4;
    if (p.parameterClass == D3DXPC_MATRIX_COLUMNS)
        return base + size_t(column) * 4 + row;
    return base + size_t(row) * 4 + column;
}

}  // namespace

// Fills the shape, type and register storage of a float, int or bool global, returning false for
// other types. Float matrices take one register per column, or per row when row_major; ints and
// bools take one register per element, so an int3 uses 3 of its 4 floats.
bool DescribeNumeric(const HlslGlobal& g, int firstRegister, EffectParameter& p)
{
    char kind;
    if (FloatShape(g.type, p.rows, p.columns, p.parameterClass)) {
        if (g.rowMajor && p.parameterClass == D3DXPC_MATRIX_COLUMNS)
            p.parameterClass = D3DXPC_MATRIX_ROWS;
        p.type = D3DXPT_FLOAT;
        p.registersPerElement = p.parameterClass == D3DXPC_MATRIX_ROWS      ? p.rows
                                : p.parameterClass == D3DXPC_MATRIX_COLUMNS ? p.columns
                                                                            : 1;
    } else if (IntegerShape(g.type, kind, p.columns)) {
        p.type = kind == 'b' ? D3DXPT_BOOL : D3DXPT_INT;
        p.rows = 1;
        p.parameterClass = p.columns == 1 ? D3DXPC_SCALAR : D3DXPC_VECTOR;
        p.registersPerElement = 1;
    } else {
        return false;
    }
    p.name = g.name;
    p.semantic = g.semantic;
    p.elements = g.arraySize;
    p.rowMajor = g.rowMajor;
    p.firstRegister = firstRegister;
    // Registers start at zero, so a value with no initialiser reads as 0.
    p.registers.assign(size_t(std::max(g.arraySize, 1u)) * p.registersPerElement * 4, 0.0f);
    return true;
}

bool IsNumeric(const EffectParameter& p)
{
    return p.type == D3DXPT_FLOAT || p.type == D3DXPT_INT || p.type == D3DXPT_BOOL;
}

// Fills values in element, row, column order until count runs out, leaving the rest unchanged.
// Ints are truncated toward zero (e.g. -2.7 becomes -2), bools become 0 or 1, and non-numeric
// parameters are left alone.
void WriteParameterFloats(EffectParameter& p, const float* values, size_t count)
{
    if (!IsNumeric(p))
        return;
    size_t n = 0;
    UINT elements = std::max(p.elements, 1u);
    for (UINT e = 0; e < elements; ++e)
        for (UINT r = 0; r < p.rows; ++r)
            for (UINT c = 0; c < p.columns; ++c) {
                if (n == count)
                    return;
                float value = values[n++];
                if (p.type == D3DXPT_INT)
                    value = std::trunc(value);
                else if (p.type == D3DXPT_BOOL)
                    value = value != 0.0f ? 1.0f : 0.0f;
                p.registers[RegisterIndex(p, e, r, c)] = value;
            }
}

// Reads in the same order as WriteParameterFloats and returns how many values it wrote, at most
// count.
size_t ReadParameterFloats(const EffectParameter& p, float* values, size_t count)
{
    if (!IsNumeric(p))
        return 0;
    size_t n = 0;
    UINT elements = std::max(p.elements, 1u);
    for (UINT e = 0; e < elements; ++e)
        for (UINT r = 0; r < p.rows; ++r)
            for (UINT c = 0; c < p.columns; ++c) {
                if (n == count)
                    return n;
                values[n++] = p.registers[RegisterIndex(p, e, r, c)];
            }
    return n;
}

// Both outputs are cleared first, so after a failure they hold only what was built before the
// error, plus the messages.
bool CompileEffect(const EffectSource& source, CompiledEffect& effect, std::string& errors)
{
    effect = CompiledEffect{};
    errors.clear();
    Compiler compiler(source, effect, errors);
    return compiler.Run();
}

}  // namespace Platform::D3DX
