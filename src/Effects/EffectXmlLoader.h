// The compiler of effect descriptions: an XML text whose "Effect" elements name the effect, give the
// texture maps a material must have for it (its condition) and list techniques of passes. A pass sets
// texture-stage, sampler and render states, textures and transforms, shader constants, and vertex and pixel
// shaders (assembly or HLSL) chosen by the value of a variable; values are literals or references
// ("Variable:Name") to the technique's shared variables.
//
// One loader serves one compilation; every problem it meets becomes a message in its list, which the caller
// prints under its own heading, and skips only the entry concerned. A device failure while creating a
// shader or declaration drops the technique being read. Element names are compared without regard to case,
// attribute names exactly.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/Pass.h"
#include "Effects/Technique.h"
#include "Platform/D3D9/D3D9.h"

class TiXmlDocument;
class TiXmlElement;

// Raised by a device failure while creating a shader or a vertex declaration; ends the technique.
class ErrorShaderLoading {};
class ErrorVertexShaderLoading : public ErrorShaderLoading {};
class ErrorPixelShaderLoading : public ErrorShaderLoading {};

// The name and texture condition of an effect description, read once when its file is listed.
struct EffectHeader {
    std::string name;
    std::vector<Effect::Condition> conditions;
    // The texture names of the condition, in order.
    std::vector<std::string> ConditionTextures() const;
};

class EffectXmlLoader {
public:
    // Compiles `length` bytes of `text` into `effect`, appending to its techniques and condition. True
    // when the document held at least one top-level "Effect" element, whatever errors were met inside.
    bool Load(const char* text, size_t length, Effect& effect);
    // The same, leaving out the "Effect" elements' name and condition: for an effect that has them from
    // its file's header.
    bool LoadTechniques(const char* text, size_t length, Effect& effect);
    // The same for a file on disk, read by its path; true only when it loaded and held an "Effect".
    bool LoadFile(const std::string& path, Effect& effect);

    // Adds every "Texture" child of a "Condition" element to the target's condition.
    void ReadConditionTextures(const TiXmlElement& condition);
    // Adds one "Texture" element (its text and "Type") to the target's condition; one without text adds
    // nothing.
    void ReadConditionTexture(const TiXmlElement& texture);
    // For a description's one-line blocks: empty the message list, parse `text` and give `effect` the text of
    // its first top-level element as its name, or add that element's "Texture" children to its condition.
    // False, with a message, for a text nested too deep to be read.
    bool ParseNameText(const std::string& text, Effect& effect);
    bool ParseConditionText(const std::string& text, Effect& effect);

    void AddMessage(const std::string& text) { m_messages.push_back(text); }
    // Formats printf-style; the message is as long as its text needs.
    void AddFormattedMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& GetMessages() const { return m_messages; }

    // The HLSL text compiled for a shader of the current pass: declarations of the pass's variable
    // constants (and, for pixel shaders, of its texture samplers) in front of the source.
    std::string BuildVertexConstantDeclarations(const std::string& source) const;
    std::string BuildPixelConstantDeclarations(const std::string& source) const;

private:
    // Parses the text; a text nested too deep is refused with a message.
    bool ParseDocument(const std::string& text, TiXmlDocument& document);
    // Empties the message list, parses the text for `effect` and hands its first top-level element to `read`.
    bool ParseFirstElement(const std::string& text, Effect& effect,
                           const std::function<void(const TiXmlElement&)>& read);

    // A variable constant as HLSL declares it.
    struct ConstantDeclaration {
        int firstRegister;
        std::string type;  // the "Type" text as written
        std::string name;
        DWORD count;
    };
    struct PassTexture {
        DWORD stage;
        std::string name;
    };
    struct NamedVertexShader {
        Pass::TReference<IDirect3DVertexShader9> shader;
        std::vector<std::string> semantics;
        Pass::TReference<IDirect3DVertexDeclaration9> declaration;
    };
    // The per-kind parts of the shader and constant readers.
    struct ShaderKind;
    static const ShaderKind kVertexShaders;
    static const ShaderKind kPixelShaders;

    bool ReadDocument(const TiXmlDocument& document);
    void ReadEffect(const TiXmlElement& effect);
    void ReadTechnique(const TiXmlElement& technique);
    void ReadPass(const TiXmlElement& pass);

    // Pass state elements.
    void ReadStage(const TiXmlElement& stage, DWORD number);
    void ReadTextureStageState(const TiXmlElement& element, DWORD stage);
    void ReadSamplerState(const TiXmlElement& element, DWORD stage);
    void ReadTexture(const TiXmlElement& element, DWORD stage);
    void ReadRenderState(const TiXmlElement& element);
    void ReadTransform(const TiXmlElement& element);

    // Shader constants and shaders.
    void ReadShaderConstant(const TiXmlElement& element, const ShaderKind& kind);
    void ReadShader(const TiXmlElement& element, const ShaderKind& kind);
    void ReadMatch(const TiXmlElement& element);
    void CompileShaderCode(const TiXmlElement& code, const ShaderKind& kind);
    void CreateVertexShader(const DWORD* function);
    void CreatePixelShader(const DWORD* function);
    void AddVertexShaderChoice(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                               const std::vector<std::string>& semantics);
    void AddPixelShaderChoice(IDirect3DPixelShader9* shader);
    void LinkShader(const std::string& link, const ShaderKind& kind);

    // Vertex declarations.
    void ReadDeclaration(const TiXmlElement& declaration);
    void ReadStream(const TiXmlElement& stream);
    void ReadDeclarationRegister(const TiXmlElement& element);

    static std::string DeclarationLines(const std::vector<ConstantDeclaration>& declarations);
    // The attribute's text; false, with a message naming the element, when it is missing.
    bool RequiredAttribute(const TiXmlElement& element, const char* name, std::string& text);
    // The technique's shared variable of that name, recorded as used by the current pass.
    EffectVariablePtr Bind(const std::string& name, const std::array<std::string, 4>& parameters = {});
    // The current match's variable (null without one), given its default value.
    EffectVariablePtr MatchVariable();

    std::vector<std::string> m_messages;
    Effect* m_target = nullptr;
    bool m_techniquesOnly = false;
    Technique m_technique;
    Pass m_pass;
    int m_passIndex = 0;

    int m_streamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_elements;
    std::vector<std::string> m_semanticNames;
    std::map<DWORD, int> m_usageCounters;
    WORD m_streamOffset = 0;

    std::string m_shaderName;
    int m_nextVertexRegister = 0;
    int m_nextPixelRegister = 0;
    // Kept for the whole load so that later passes can link them; the tables hold references of their own.
    std::map<std::string, NamedVertexShader> m_namedVertexShaders;
    std::map<std::string, Pass::TReference<IDirect3DPixelShader9>> m_namedPixelShaders;
    std::string m_matchVariable;
    DWORD m_matchValue = 0;
    int m_matchDefault = -1;
    std::vector<ConstantDeclaration> m_vertexConstantDeclarations;
    std::vector<ConstantDeclaration> m_pixelConstantDeclarations;
    std::vector<PassTexture> m_passTextures;
};

// How deep the nodes of an effect description may nest. The shipped descriptions nest a handful of levels;
// the XML reader walks the nesting recursively, so deeper texts are refused before it reads them.
inline constexpr size_t kMaxEffectNesting = 256;
// Parses the text into the document; false, leaving the document empty, when it nests too deep.
bool ParseEffectDocument(const std::string& text, TiXmlDocument& document);
// The text of an element: its first child when that is text (CDATA included), else empty.
std::string ElementText(const TiXmlElement& element);
// True when `text` refers to a variable ("Variable:" in any case, then the name); `name` gets the name.
bool ParseVariableReference(const std::string& text, std::string& name);
// Reads "(x, y, z, w)" into a variable that is still undefined or a vector: blanks around the numbers are
// optional, the commas required, and nothing after the fourth number is looked at. False unless four numbers
// were read.
bool ParseVector(const std::string& text, EffectVariable& variable);
// The compiler's error lines that carry a position "(line,column):", each followed by that source line and a
// caret under the column.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);

// Meta effects: effect descriptions with Lua blocks that print part of the XML.
//
// The header of a meta text: the text of its first "Name" block and the textures of its first "Condition"
// block that open and close on one line (blocks broken over lines are passed over; a second one-line
// "Condition" block is logged).
EffectHeader ReadMetaHeader(const std::string& source);
// Keeps the text in the effect's meta text and splits it. Without Lua blocks returns false and changes
// nothing else (the text is compiled as it stands); otherwise starts the effect over as a meta effect with
// the name and condition of `header`, read from the text when null, and returns true.
bool ParseMetaEffect(Effect& effect, const char* text, size_t length, const EffectHeader* header = nullptr);
// Compiles the meta text's current output into new techniques and conditions, logging the compiler's
// messages under the effect's name; the effect counts as loaded whatever the compile gave.
void RecompileMetaEffect(Effect& effect);
// Compiles a meta effect whose Lua reads no material value once for every user: runs its blocks when they
// have not run since the text was parsed, then recompiles it when it is not loaded. `values` may be null.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const CLuaMetaText::ValueMap* values);
