/*
 * Scans HLSL source at the top level to list its global declarations and techniques, with their
 * byte spans and lines, and answers questions about their types. Tokenize drops comments and
 * preprocessor lines and gives tokens with offsets into the original text. ReadHlslTopLevel walks
 * those tokens one statement at a time, keeps techniques and plain declarations, and hands each
 * declaration's tokens to ReadDeclaration. Because the offsets index the source string itself,
 * spans can be cut out, or blanked with BlankOut, without shifting any line.
 */
#include "Platform/D3DX/HlslSource.h"

#include <algorithm>
#include <cctype>

namespace Platform::D3DX {

namespace {

// A token with its byte span [begin, end) in the source and the 1-based line it starts on.
struct Token {
    std::string text;
    size_t begin;
    size_t end;
    size_t line;
};

bool IsIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdent(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Tokens of the text outside comments and preprocessor lines.
std::vector<Token> Tokenize(const std::string& s)
{
    std::vector<Token> tokens;
    size_t i = 0, line = 1;
    // lineStart stays true across spaces and tabs, so a '#' indented after a line break still
    // opens a preprocessor line; any other token clears it.
    bool lineStart = true;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {
            // A preprocessor line, with its continuations.
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n')
                    ++line, ++i;
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            // An unterminated block comment runs to the end of the text; the min keeps i within
            // the size.
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            i = std::min(s.size(), i + 2);
            continue;
        }
        size_t start = i;
        if (IsIdentStart(c)) {
            while (i < s.size() && IsIdent(s[i]))
                ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Numbers take letters and dots too, so 1.5f, 0x1F and 2e3 are each one token; the
            // sign in 1e-3 splits off as its own token.
            while (i < s.size() && (IsIdent(s[i]) || s[i] == '.'))
                ++i;
        } else if (c == '"') {
            // A string stops at its closing quote or at the end of the line, whichever comes
            // first.
            ++i;
            while (i < s.size() && s[i] != '"' && s[i] != '\n')
                ++i;
            if (i < s.size() && s[i] == '"')
                ++i;
        } else {
            // Every other character is a token of its own, so '<<' or '>=' come out as two tokens;
            // the readers below look only for single-character punctuation.
            ++i;
        }
        tokens.push_back({s.substr(start, i - start), start, i, line});
    }
    return tokens;
}

bool IsModifier(const std::string& word)
{
    static const char* const kModifiers[] = {"uniform",  "extern",    "shared",       "static", "const",
                                             "volatile", "row_major", "column_major", "in",     "precise"};
    return std::any_of(std::begin(kModifiers), std::end(kModifiers), [&](const char* m) { return word == m; });
}

// Reads "name [N] (: semantic | : register(x))* <annotations> = initializer" of one declaration.
bool ReadDeclaration(const std::string& source, const std::vector<Token>& t, size_t first, size_t last, HlslGlobal& g,
                     std::string& error)
{
    size_t i = first;
    // static and const both set isStatic; the other modifiers are skipped.
    for (; i < last && IsModifier(t[i].text); ++i) {
        if (t[i].text == "static" || t[i].text == "const")
            g.isStatic = true;
        if (t[i].text == "row_major")
            g.rowMajor = true;
    }
    // Only modifiers and no type: false with the error left as it was, which ReadHlslTopLevel
    // takes as a statement to skip.
    if (i >= last)
        return false;
    g.type = t[i++].text;
    // Template arguments are joined without spaces, so vector<float, 4> becomes the type
    // vector<float,4>.
    if (i < last && t[i].text == "<") {  // vector<float, 4> and matrix<float, 4, 4>
        std::string full = g.type + "<";
        for (++i; i < last && t[i].text != ">"; ++i)
            full += t[i].text;
        g.type = full + ">";
        ++i;
    }
    if (i >= last || !IsIdentStart(t[i].text[0])) {
        error = "a declaration without a name";
        return false;
    }
    g.name = t[i++].text;
    if (i < last && t[i].text == "[") {
        if (i + 2 >= last || t[i + 2].text != "]") {
            error = "an array size that is not a number";
            return false;
        }
        unsigned long size = 0;
        const std::string& n = t[i + 1].text;
        // The size must be one to six decimal digits and not zero; a macro name or an expression
        // there is rejected.
        if (n.empty() || n.size() > 6 || !std::all_of(n.begin(), n.end(), ::isdigit) || (size = std::stoul(n)) == 0) {
            error = "an array size that is not a number";
            return false;
        }
        g.arraySize = unsigned(size);
        i += 3;
    }
    // declaratorEnd is the end of the name, or of ']' when there is an array size, so text can be
    // inserted right after the declarator.
    g.declaratorEnd = t[i - 1].end;
    while (i < last && t[i].text == ":") {
        ++i;
        if (i >= last)
            break;
        if (t[i].text == "register" && i + 3 < last && t[i + 1].text == "(" && t[i + 3].text == ")") {
            std::string reg = Lower(t[i + 2].text);
            // A register is a letter and one to three digits, such as c12 or s0; the letter is
            // kept in lower case.
            if (reg.size() < 2 || reg.size() > 4 || !std::all_of(reg.begin() + 1, reg.end(), ::isdigit)) {
                error = "a register that cannot be read";
                return false;
            }
            g.registerKind = reg[0];
            g.registerNumber = std::stoi(reg.substr(1));
            i += 4;
        } else {
            // Any other ': x' is taken as a semantic; with several, the last one wins.
            g.semantic = t[i++].text;
        }
    }
    if (i < last && t[i].text == "<") {  // annotations
        // Annotations may nest '<', so the depth counts them down to the matching '>'.
        int depth = 0;
        for (; i < last; ++i) {
            if (t[i].text == "<")
                ++depth;
            if (t[i].text == ">" && --depth == 0) {
                ++i;
                break;
            }
        }
    }
    if (i < last && t[i].text == "=") {
        ++i;
        // The initializer is the source text from after '=' to the end of the token before ';',
        // with any comments in between; an '=' right before ';' leaves it empty.
        if (i < last)
            g.initializer = source.substr(t[i].begin, t[last - 1].end - t[i].begin);
        i = last;
    }
    if (i != last) {
        error = "unexpected '" + t[i].text + "' in the declaration of " + g.name;
        return false;
    }
    return true;
}

}  // namespace

bool ReadHlslTopLevel(const std::string& source, HlslTopLevel& result, std::string& error, size_t& errorLine)
{
    // Statements are read in order; the first malformed one stops the scan with its error and the
    // line of its first token, and result keeps what was read before it.
    result = HlslTopLevel{};
    std::vector<Token> t = Tokenize(source);
    size_t i = 0;
    while (i < t.size()) {
        size_t first = i;
        std::string head = Lower(t[first].text);
        // Technique keywords match in any case; struct and typedef match only in lower case.
        bool technique = head == "technique" || head == "technique9" || head == "technique10";
        bool isStruct = t[first].text == "struct" || t[first].text == "typedef";
        bool isFunction = false;
        // Walk to the end of the statement: a ';' at depth 0, or the closing brace of a function or technique.
        int depth = 0;
        size_t blockBegin = 0, blockEnd = 0;
        for (; i < t.size(); ++i) {
            const std::string& x = t[i].text;
            // register(c4) in a declaration is no parameter list.
            if (depth == 0 && x == "(" && !technique && !(i > first && t[i - 1].text == "register"))
                isFunction = true;
            if (x == "{") {
                if (depth == 0)
                    blockBegin = i;
                ++depth;
            } else if (x == "}") {
                if (depth == 0) {
                    error = "unbalanced '}'";
                    errorLine = t[i].line;
                    return false;
                }
                if (--depth == 0) {
                    blockEnd = i;
                    // A function or technique ends at its closing brace with no ';', while a
                    // struct, or a global with a braced initializer such as float2 a = {1, 2},
                    // runs on to its ';'.
                    if (technique || (isFunction && !isStruct))
                        break;
                }
            } else if (x == ";" && depth == 0) {
                break;
            }
        }
        if (i >= t.size()) {
            error = depth > 0 ? "a '{' without its '}'" : "a declaration without its ';'";
            errorLine = t[first].line;
            return false;
        }
        size_t last = i++;
        if (technique) {
            // A '{' is never token 0 of a technique statement, since that token is the keyword, so
            // both indices at 0 mean it reached ';' without a brace.
            if (blockBegin == 0 && blockEnd == 0) {
                error = "a technique without a body";
                errorLine = t[first].line;
                return false;
            }
            HlslTechnique tech;
            // The name is the token after the keyword when it is an identifier before the '{'; an
            // unnamed technique keeps an empty name.
            if (first + 1 < blockBegin && IsIdentStart(t[first + 1].text[0]))
                tech.name = t[first + 1].text;
            // body is the text strictly between the braces, and bodyLine is the line of the '{'.
            tech.body = source.substr(t[blockBegin].end, t[blockEnd].begin - t[blockBegin].end);
            tech.begin = t[first].begin;
            tech.end = t[blockEnd].end;
            tech.bodyLine = t[blockBegin].line;
            result.techniques.push_back(tech);
            continue;
        }
        // Functions, prototypes such as float f(float);, structs and typedefs are not globals.
        if (isStruct || isFunction || t[last].text != ";")
            continue;
        if (last == first)
            continue;  // an empty statement
        HlslGlobal g;
        g.begin = t[first].begin;
        g.end = t[last].end;
        g.line = t[first].line;
        if (!ReadDeclaration(source, t, first, last, g, error)) {
            // False with no error means a statement of modifiers only; it is skipped.
            if (error.empty())
                continue;
            errorLine = t[first].line;
            return false;
        }
        result.globals.push_back(g);
    }
    return true;
}

// Constant registers that one element of a float-based type takes, and 0 for any other type (int,
// bool, samplers, structs). A matrix takes one register per column, or per row when row_major:
// float4x3 gives 3 and row_major float4x3 gives 4. The bare matrix type counts as 4, and any
// vector as 1.
unsigned FloatRegisters(const std::string& type, bool rowMajor)
{
    std::string base = Lower(type);
    if (base == "matrix")
        return 4;
    if (base == "vector")
        return 1;
    if (base.rfind("matrix<", 0) == 0) {
        // matrix<float, rows, columns>
        size_t comma = base.rfind(',');
        // For matrix<float,2,3>, previous and comma find the two commas, so rows is 2 and columns
        // is 3; without both commas the count is 4, and it is clamped to 1..4.
        size_t previous = base.rfind(',', comma - 1);
        if (comma == std::string::npos || previous == std::string::npos)
            return 4;
        int rows = std::atoi(base.c_str() + previous + 1), columns = std::atoi(base.c_str() + comma + 1);
        return unsigned(std::clamp(rowMajor ? rows : columns, 1, 4));
    }
    if (base.rfind("vector<", 0) == 0)
        return 1;
    for (const char* scalar : {"float", "half", "double"}) {
        std::string s(scalar);
        if (base.rfind(s, 0) != 0)
            continue;
        std::string rest = base.substr(s.size());
        if (rest.empty() || (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4'))
            return 1;
        if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' && rest[2] <= '4')
            return unsigned(rowMajor ? rest[0] - '0' : rest[2] - '0');
    }
    return 0;
}

bool IsSamplerType(const std::string& type)
{
    // A prefix test ignoring case, so sampler, sampler2D and samplerCUBE all count.
    return Lower(type).rfind("sampler", 0) == 0;
}

bool IsTextureType(const std::string& type)
{
    return Lower(type).rfind("texture", 0) == 0;
}

// Replaces [begin, end) with spaces but keeps line breaks, so the offsets and line numbers of the
// rest stay valid; an end past the text is clamped.
void BlankOut(std::string& text, size_t begin, size_t end)
{
    for (size_t i = begin; i < end && i < text.size(); ++i)
        if (text[i] != '\n' && text[i] != '\r')
            text[i] = ' ';
}

}  // namespace Platform::D3DX
