/*
 * Compiles effect descriptions into Effect objects, and runs the meta-effect path that turns
 * Lua-printed XML into techniques. Every entry point checks nesting depth first (NestingDepth on a
 * pugixml tree) and only then hands the text to TinyXML. The loader walks the tree top-down,
 * Effect to Technique to Pass to state element. It keeps the technique and pass being built in
 * members and hands finished ones to the target effect. Message handling follows a fixed order:
 * ReadDocument and ParseFirstElement empty the list first, then the readers append to it, and an
 * XML syntax error is appended last.
 */
#include "Effects/EffectXmlLoader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <tinyxml.h>

#include <pugixml.hpp>

#include "Effects/Effect.h"
#include "Effects/EffectStateNames.h"
#include "Effects/EffectXmlReading.h"
#include "Utils/Log.h"
#include "Utils/XmlText.h"

using EffectXml::ForEachChild;
using EffectXml::NameIs;

std::string ElementText(const TiXmlElement& element)
{
    // Only the first child counts: for "<Name><b/>x</Name>" the first child is an element, so the
    // result is empty even though text follows.
    const TiXmlNode* first = element.FirstChild();
    return first && first->ToText() ? std::string(first->Value()) : std::string();
}

namespace {

// The deepest nesting of nodes in the text, measured on a reader that keeps its own stack.
size_t NestingDepth(const std::string& text)
{
    // The depth walk runs over pugixml's tree, not TinyXML's, because TinyXML would recurse once
    // per level while reading the very text being measured.
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    // Top-level nodes count as depth 1, so "<a><b/></a>" gives 2 and a text with no nodes gives 0.
    size_t depth = 1;
    size_t deepest = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        deepest = std::max(deepest, depth);
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs back up until some ancestor has a next sibling. From the last top-level node it
        // climbs past the document node, whose parent is null, and that ends the walk.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
    return deepest;
}

}  // namespace

bool ParseEffectDocument(const std::string& text, TiXmlDocument& document)
{
    // A refused text leaves the document untouched, so callers must not read it after a false
    // result.
    if (NestingDepth(text) > kMaxEffectNesting)
        return false;
    ParseXmlText(text, document);
    return true;
}

bool ParseVariableReference(const std::string& text, std::string& name)
{
    // The match ignores case: "variable:Fog" gives "Fog", and a bare "Variable:" is accepted with
    // an empty name.
    static const std::string kPrefix = "Variable:";
    if (text.size() < kPrefix.size() || strncasecmp(text.c_str(), kPrefix.c_str(), kPrefix.size()) != 0)
        return false;
    name = text.substr(kPrefix.size());
    return true;
}

void EffectXmlLoader::AddFormattedMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // The first vsnprintf uses up a va_list, so the length is measured on a copy and the original
    // is kept for the real write.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length, which vsnprintf returns on an encoding error, gives an empty message
    // rather than a huge allocation.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed is one more than the string's length, so vsnprintf's terminating null lands
    // on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    AddMessage(text);
}

std::vector<std::string> EffectHeader::ConditionTextures() const
{
    std::vector<std::string> textures;
    // Only the texture name of each condition pair is kept; the type is dropped.
    for (const Effect::Condition& condition : conditions)
        textures.push_back(condition.first);
    return textures;
}

bool EffectXmlLoader::LoadTechniques(const char* text, size_t length, Effect& effect)
{
    // The flag is seen by ReadEffect during this one call and is reset afterwards, so a later Load
    // reads names and conditions again.
    m_techniquesOnly = true;
    const bool found = Load(text, length, effect);
    m_techniquesOnly = false;
    return found;
}

bool EffectXmlLoader::Load(const char* text, size_t length, Effect& effect)
{
    m_target = &effect;
    // A zero length gives an empty source without reading `text`, so a null pointer with length 0
    // is accepted.
    const std::string source = length ? std::string(text, length) : std::string();
    TiXmlDocument document;
    if (!ParseDocument(source, document))
        return false;
    // ReadDocument empties the message list before reading, which is why the syntax error is
    // appended only after it returns.
    const bool found = ReadDocument(document);
    // What came before a syntax error has been read; the error itself is worth a message of its own.
    if (document.Error())
        AddFormattedMessage("XML error: %s (line %i, column %i)", document.ErrorDesc(), document.ErrorRow(),
                            document.ErrorCol());
    return found;
}

bool EffectXmlLoader::LoadFile(const std::string& path, Effect& effect)
{
    m_target = &effect;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // The whole file is read into memory as raw bytes; binary mode keeps line endings as written.
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    TiXmlDocument document;
    if (!ParseDocument(text, document))
        return false;
    // Unlike Load, a syntax error here makes the result false and adds no message, though whatever
    // was read before the error already sits in the effect.
    return ReadDocument(document) && !document.Error();
}

bool EffectXmlLoader::ParseDocument(const std::string& text, TiXmlDocument& document)
{
    if (ParseEffectDocument(text, document))
        return true;
    // The list is emptied first, so the depth message is the only one the caller sees.
    m_messages.clear();
    AddFormattedMessage("XML error: elements nested deeper than %zu levels", kMaxEffectNesting);
    return false;
}

bool EffectXmlLoader::ReadDocument(const TiXmlDocument& document)
{
    m_messages.clear();
    bool found = false;
    // Only top-level "Effect" elements are read; any other element at that level is ignored. An
    // empty "Effect" still makes the result true.
    ForEachChild(document, [&](const TiXmlElement& element) {
        if (NameIs(element, "Effect")) {
            found = true;
            ReadEffect(element);
        }
        return true;
    });
    return found;
}

void EffectXmlLoader::ReadEffect(const TiXmlElement& effect)
{
    ForEachChild(effect, [this](const TiXmlElement& element) {
        // When several "Name" elements appear, each overwrites the last, so the final one wins.
        if (NameIs(element, "Name") && !m_techniquesOnly)
            m_target->SetName(ElementText(element));
        else if (NameIs(element, "Condition") && !m_techniquesOnly)
            ReadConditionTextures(element);
        else if (NameIs(element, "Technique"))
            ReadTechnique(element);
        return true;
    });
}

void EffectXmlLoader::ReadConditionTextures(const TiXmlElement& condition)
{
    ForEachChild(condition, [this](const TiXmlElement& element) {
        if (NameIs(element, "Texture"))
            ReadConditionTexture(element);
        return true;
    });
}

void EffectXmlLoader::ReadConditionTexture(const TiXmlElement& texture)
{
    const TiXmlNode* first = texture.FirstChild();
    if (!first || !first->ToText())
        return;
    const char* type = texture.Attribute("Type");
    // A missing "Type" attribute is stored as an empty type.
    m_target->AddCondition(first->Value(), type ? type : "");
}

bool EffectXmlLoader::ParseNameText(const std::string& text, Effect& effect)
{
    return ParseFirstElement(text, effect,
                             [&effect](const TiXmlElement& first) { effect.SetName(ElementText(first)); });
}

bool EffectXmlLoader::ParseConditionText(const std::string& text, Effect& effect)
{
    return ParseFirstElement(text, effect, [this](const TiXmlElement& first) { ReadConditionTextures(first); });
}

bool EffectXmlLoader::ParseFirstElement(const std::string& text, Effect& effect,
                                        const std::function<void(const TiXmlElement&)>& read)
{
    m_target = &effect;
    m_messages.clear();
    TiXmlDocument document;
    if (!ParseDocument(text, document))
        return false;
    // A text without a root element still returns true and leaves the effect unchanged.
    if (const TiXmlElement* first = document.RootElement())
        read(*first);
    return true;
}

void EffectXmlLoader::ReadTechnique(const TiXmlElement& technique)
{
    // The technique member is reused for every technique, so it is cleared here. Its owner name is
    // the target's name at this moment, so a "Name" that follows the technique in the Effect
    // element is not the owner.
    m_technique.Clear();
    m_technique.SetOwnerName(m_target->GetName());
    // The pass index counts only passes already added to this technique; Bind records it against
    // each variable a pass uses.
    m_passIndex = 0;
    bool disabled = false;
    try {
        ForEachChild(technique, [&](const TiXmlElement& element) {
            if (NameIs(element, "Name"))
                m_technique.SetName(ElementText(element));
            else if (NameIs(element, "Pass"))
                ReadPass(element);
            else if (NameIs(element, "Disabled"))
                disabled = true;
            // A "Disabled" child makes the callback return false, which ends the walk; the
            // technique is then not added.
            return !disabled;
        });
    } catch (const ErrorShaderLoading&) {
        // A shader or declaration failure inside a pass drops the whole technique. The half-built
        // member is cleared when the next technique starts.
        return;
    }
    if (!disabled)
        m_target->AddTechnique(m_technique);
}

void EffectXmlLoader::ReadPass(const TiXmlElement& pass)
{
    // Declarations, pass textures and register counters belong to one pass, so the shaders of each
    // pass see only that pass's variables.
    m_pass.Clear();
    m_vertexConstantDeclarations.clear();
    m_pixelConstantDeclarations.clear();
    m_passTextures.clear();
    m_nextVertexRegister = 0;
    m_nextPixelRegister = 0;
    // Stage numbers follow the order of the "Stage" elements, so the first is stage 0 and the
    // third is stage 2.
    DWORD stage = 0;
    bool disabled = false;
    ForEachChild(pass, [&](const TiXmlElement& element) {
        if (NameIs(element, "Stage"))
            ReadStage(element, stage++);
        else if (NameIs(element, "RenderState"))
            ReadRenderState(element);
        else if (NameIs(element, "Transform"))
            ReadTransform(element);
        else if (NameIs(element, "VertexShaderConstant"))
            ReadShaderConstant(element, kVertexShaders);
        else if (NameIs(element, "PixelShaderConstant"))
            ReadShaderConstant(element, kPixelShaders);
        else if (NameIs(element, "VertexShader"))
            ReadShader(element, kVertexShaders);
        else if (NameIs(element, "PixelShader"))
            ReadShader(element, kPixelShaders);
        else if (NameIs(element, "Disabled"))
            disabled = true;
        return !disabled;
    });
    // A disabled pass is not added and does not advance the pass index, so the next pass takes the
    // same index; variables bound before the "Disabled" child keep their record.
    if (disabled)
        return;
    m_technique.AddPass(m_pass);
    ++m_passIndex;
}

bool EffectXmlLoader::RequiredAttribute(const TiXmlElement& element, const char* name, std::string& text)
{
    const char* value = element.Attribute(name);
    if (!value) {
        AddFormattedMessage("Error in %s: attribute \"%s\" is missing\n", element.Value(), name);
        return false;
    }
    text = value;
    return true;
}

EffectVariablePtr EffectXmlLoader::Bind(const std::string& name, const std::array<std::string, 4>& parameters)
{
    // The four parameters default to empty texts. The variable comes back from the technique by
    // name, so every reference to one name in a technique resolves to the object held under that
    // name.
    m_technique.AddVariable(name, m_passIndex, parameters[0], parameters[1], parameters[2], parameters[3]);
    return m_technique.GetVariable(name);
}

// --- Pass state elements ---

void EffectXmlLoader::ReadStage(const TiXmlElement& stage, DWORD number)
{
    ForEachChild(stage, [&](const TiXmlElement& element) {
        if (NameIs(element, "TextureStageState"))
            ReadTextureStageState(element, number);
        else if (NameIs(element, "SamplerState"))
            ReadSamplerState(element, number);
        else if (NameIs(element, "Texture"))
            ReadTexture(element, number);
        // Stage children are read until a "Disabled" child, which ends the walk over that stage.
        return !NameIs(element, "Disabled");
    });
}

namespace {

// The common reading of a state element: the state by name, then its value as a variable reference or a
// literal; `add` takes (state, literal, variable or null).
template <class StateFromName, class StateValue, class Bind, class Add>
void ReadState(EffectXmlLoader& loader, const std::string& stateText, const std::string& valueText,
               StateFromName stateFromName, StateValue stateValue, Bind bind, Add add)
{
    std::string expected;
    // Lookups report failure by filling `expected` with the accepted choices rather than by their
    // return value.
    const DWORD state = stateFromName(stateText, expected);
    if (!expected.empty()) {
        loader.AddFormattedMessage("Error: Find: %s; expected: %s.", stateText.c_str(), expected.c_str());
        return;
    }
    std::string name;
    if (ParseVariableReference(valueText, name)) {
        // A variable reference passes literal 0; the pass reads the variable when it is applied.
        // For example, Value="Variable:Op" adds (state, 0, Op).
        add(state, 0, bind(name));
        return;
    }
    // When the state name is good but the value is not, a message is added and nothing is added to
    // the pass.
    const DWORD value = stateValue(state, valueText, expected);
    if (!expected.empty())
        loader.AddFormattedMessage("Error: Find: %s; expected: %s.", valueText.c_str(), expected.c_str());
    else
        add(state, value, nullptr);
}

}  // namespace

void EffectXmlLoader::ReadTextureStageState(const TiXmlElement& element, DWORD stage)
{
    std::string state;
    std::string value;
    if (!RequiredAttribute(element, "State", state) || !RequiredAttribute(element, "Value", value))
        return;
    ReadState(
        *this, state, value, TextureStageStateFromName, TextureStageStateValue,
        [this](const std::string& name) { return Bind(name); },
        [&](DWORD type, DWORD literal, const EffectVariablePtr& variable) {
            // The stage number is the position of the enclosing "Stage" element, captured from
            // ReadStage.
            m_pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), literal, variable);
        });
}

void EffectXmlLoader::ReadSamplerState(const TiXmlElement& element, DWORD stage)
{
    std::string state;
    std::string value;
    if (!RequiredAttribute(element, "State", state) || !RequiredAttribute(element, "Value", value))
        return;
    ReadState(
        *this, state, value, SamplerStateFromName, SamplerStateValue,
        [this](const std::string& name) { return Bind(name); },
        [&](DWORD type, DWORD literal, const EffectVariablePtr& variable) {
            m_pass.AddSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), literal, variable);
        });
}

void EffectXmlLoader::ReadRenderState(const TiXmlElement& element)
{
    std::string state;
    std::string value;
    if (!RequiredAttribute(element, "State", state) || !RequiredAttribute(element, "Value", value))
        return;
    ReadState(
        *this, state, value, RenderStateFromName, RenderStateValue,
        [this](const std::string& name) { return Bind(name); },
        [&](DWORD type, DWORD literal, const EffectVariablePtr& variable) {
            m_pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(type), literal, variable);
        });
}

void EffectXmlLoader::ReadTexture(const TiXmlElement& element, DWORD stage)
{
    std::string value;
    if (!RequiredAttribute(element, "Value", value))
        return;
    std::string name;
    if (!ParseVariableReference(value, name)) {
        AddFormattedMessage("Warning: Texture value is not a variable(\"%s\").", value.c_str());
        return;
    }
    m_pass.AddTexture(stage, Bind(name));
    // Each texture is also recorded with its stage so that the pixel-shader HLSL text can declare
    // a sampler for it.
    m_passTextures.push_back({stage, name});
}

void EffectXmlLoader::ReadTransform(const TiXmlElement& element)
{
    std::string stateText;
    std::string value;
    if (!RequiredAttribute(element, "State", stateText) || !RequiredAttribute(element, "Value", value))
        return;
    std::string expected;
    const DWORD state = TransformFromName(stateText, expected);
    if (!expected.empty()) {
        AddFormattedMessage("Error: Find %s; Expected: %s\n", stateText.c_str(), expected.c_str());
        return;
    }
    std::string name;
    // Transforms accept only variable references; a literal value is refused with a message.
    if (ParseVariableReference(value, name))
        m_pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), Bind(name));
    else
        AddMessage("Transformation value must be variable\n");
}

namespace {

// The first block from `from` on that opens with `open` and closes with `close` on the same line:
// [begin, end) of the whole block, or npos. An open tag whose line holds no close tag is passed over.
std::pair<size_t, size_t> FindOneLineBlock(const std::string& text, const std::string& open, const std::string& close,
                                           size_t from)
{
    // Each retry starts one character past the previous open tag, so overlapping or later tags are
    // still found.
    for (size_t begin = text.find(open, from); begin != std::string::npos; begin = text.find(open, begin + 1)) {
        const size_t inner = begin + open.size();
        // With no line break after the tag, lineEnd is npos, so any close tag counts.
        // "<Name>Water</Name>" is found, while "<Name>" followed by a newline is passed over.
        const size_t lineEnd = text.find_first_of("\r\n", inner);
        const size_t end = text.find(close, inner);
        if (end != std::string::npos && end < lineEnd)
            return {begin, end + close.size()};
    }
    return {std::string::npos, std::string::npos};
}

// The first one-line block of that name, or an empty text when there is none. A second block is logged when
// `onlyOne` is set.
std::string OneLineBlock(const std::string& source, const std::string& blockName, bool onlyOne)
{
    // Every technique has a "Name" of its own further down, so only the first match counts. Plain searches
    // keep the cost to one pass over the text, however long its lines.
    const std::string open = "<" + blockName + ">";
    // The returned block keeps both tags, because ParseNameText and ParseConditionText parse it as
    // XML and read its first element.
    const std::string close = "</" + blockName + ">";
    const auto [begin, end] = FindOneLineBlock(source, open, close, 0);
    if (begin == std::string::npos)
        return std::string();
    // The second search starts where the first block ended, so only a separate later block is
    // logged.
    if (onlyOne && FindOneLineBlock(source, open, close, end).first != std::string::npos)
        LogPrintf(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
    return source.substr(begin, end - begin);
}

void LogNestedBlock(const char* blockName)
{
    LogPrintf(&g_Log, "Error: %s block of meta effect nested deeper than %zu levels\n", blockName, kMaxEffectNesting);
}

}  // namespace

EffectHeader ReadMetaHeader(const std::string& source)
{
    // A throwaway effect and loader collect the header. The loader's messages are discarded, and
    // only a refusal for depth is logged.
    Effect effect;
    EffectXmlLoader loader;
    const std::string name = OneLineBlock(source, "Name", false);
    if (!name.empty() && !loader.ParseNameText(name, effect))
        LogNestedBlock("Name");
    const std::string condition = OneLineBlock(source, "Condition", true);
    if (!condition.empty() && !loader.ParseConditionText(condition, effect))
        LogNestedBlock("Condition");
    return EffectHeader{effect.GetName(), effect.GetConditions()};
}

bool ParseMetaEffect(Effect& effect, const char* text, size_t length, const EffectHeader* header)
{
    CLuaMetaText& metaText = effect.GetMetaText();
    metaText.SetText(text, length);
    metaText.Parse();
    if (!metaText.HasScriptBlocks())
        return false;
    // With a supplied header the text is not searched, and `read` stays an unused empty header.
    const EffectHeader read = header ? EffectHeader() : ReadMetaHeader(metaText.GetSourceText());
    const EffectHeader& used = header ? *header : read;
    effect.StartMeta(used.name, used.conditions);
    return true;
}

void RecompileMetaEffect(Effect& effect)
{
    EffectXmlLoader loader;
    // Load appends to techniques and conditions, so the earlier compile is cleared first.
    effect.ClearCompiled();
    const std::string& text = effect.GetMetaText().GetResultText();
    loader.Load(text.data(), text.size(), effect);
    if (!loader.GetMessages().empty()) {
        LogPrintf(&g_Log, "Messages on load meta effect %s:\n", effect.GetName().c_str());
        for (const std::string& message : loader.GetMessages())
            LogPrintf(&g_Log, "%s\n", message.c_str());
    }
    // The effect is marked loaded even after errors, so it is not recompiled on every call.
    effect.SetLoaded();
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const CLuaMetaText::ValueMap* values)
{
    // A null pointer or an effect that is not meta is ignored.
    if (!effect || !effect->IsMeta())
        return;
    CLuaMetaText& metaText = effect->GetMetaText();
    if (!metaText.IsUpdated()) {
        // Marking the effect not loaded forces the recompile below, so the fresh Lua output is
        // compiled.
        effect->SetNotLoaded();
        const CLuaMetaText::NameSet& missing = metaText.Update(values ? *values : CLuaMetaText::ValueMap());
        // Update returns the names the Lua read that `values` did not supply. This path is for
        // effects that read no material values, so any returned name is logged as an error.
        if (!missing.empty())
            LogPrintf(&g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsLoaded())
        RecompileMetaEffect(*effect);
}
