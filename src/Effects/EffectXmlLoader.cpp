#include "Effects/EffectXmlLoader.h"

#include <strings.h>
#include <tinyxml.h>

#include "Effects/Effect.h"
#include "Utils/Helpers.h"

namespace {

bool NameIs(const TiXmlElement& element, const char* name)
{
    return strcasecmp(element.Value(), name) == 0;
}

// Calls `read` for every child element in document order; stops when it returns false.
template <class Read>
void ForEachChild(const TiXmlNode& parent, Read read)
{
    for (const TiXmlElement* child = parent.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!read(*child))
            return;
    }
}

}  // namespace

std::string ElementText(const TiXmlElement& element)
{
    const TiXmlNode* first = element.FirstChild();
    return first && first->ToText() ? std::string(first->Value()) : std::string();
}

bool ParseVariableReference(const std::string& text, std::string& name)
{
    static const std::string kPrefix = "Variable:";
    if (text.size() < kPrefix.size() || strncasecmp(text.c_str(), kPrefix.c_str(), kPrefix.size()) != 0)
        return false;
    name = text.substr(kPrefix.size());
    return true;
}

bool EffectXmlLoader::Load(const char* text, size_t length, Effect& effect)
{
    m_target = &effect;
    const std::string source = length ? std::string(text, length) : std::string();
    TiXmlDocument document;
    document.Parse(source.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const bool found = ReadDocument(document);
    // The part before a syntax error has been read; the error itself is worth a message of its own.
    if (document.Error())
        AddMessage(FormatString("XML error: %s (line %i, column %i)", document.ErrorDesc(), document.ErrorRow(),
                                document.ErrorCol()));
    return found;
}

bool EffectXmlLoader::LoadFile(const std::string& path, Effect& effect)
{
    m_target = &effect;
    TiXmlDocument document;
    const bool loaded = document.LoadFile(path.c_str(), TIXML_DEFAULT_ENCODING);
    return ReadDocument(document) && loaded;
}

bool EffectXmlLoader::ReadDocument(const TiXmlDocument& document)
{
    m_messages.clear();
    bool found = false;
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
        if (NameIs(element, "Name"))
            m_target->SetName(ElementText(element));
        else if (NameIs(element, "Condition"))
            ReadConditionTextures(element);
        else if (NameIs(element, "Technique"))
            ReadTechnique(element);
        return true;
    });
}

void EffectXmlLoader::ReadConditionTextures(const TiXmlElement& condition)
{
    ForEachChild(condition, [this](const TiXmlElement& element) {
        const TiXmlNode* first = element.FirstChild();
        if (NameIs(element, "Texture") && first && first->ToText()) {
            const char* type = element.Attribute("Type");
            m_target->AddCondition(first->Value(), type ? type : "");
        }
        return true;
    });
}

void EffectXmlLoader::ReadTechnique(const TiXmlElement& technique)
{
    m_technique.Clear();
    m_technique.SetOwnerName(m_target->GetName());
    m_passIndex = 0;
    bool disabled = false;
    ForEachChild(technique, [&](const TiXmlElement& element) {
        if (NameIs(element, "Name"))
            m_technique.SetName(ElementText(element));
        else if (NameIs(element, "Pass"))
            ReadPass(element);
        else if (NameIs(element, "Disabled"))
            disabled = true;
        return !disabled;
    });
    if (!disabled)
        m_target->AddTechnique(m_technique);
}

void EffectXmlLoader::ReadPass(const TiXmlElement& pass)
{
    m_pass.Clear();
    bool disabled = false;
    ForEachChild(pass, [&](const TiXmlElement& element) {
        disabled = NameIs(element, "Disabled");
        return !disabled;
    });
    if (disabled)
        return;
    m_technique.AddPass(m_pass);
    ++m_passIndex;
}
