// The compiler of effect descriptions: an XML text whose "Effect" elements name the effect, give the
// texture maps a material must have for it (its condition) and list techniques of passes. One loader
// serves one compilation; every problem it meets becomes a message in its list, which the caller prints
// under its own heading. Element names are compared without regard to case, attribute names exactly.
#pragma once

#include <string>
#include <vector>

#include "Effects/Pass.h"
#include "Effects/Technique.h"

class Effect;
class TiXmlDocument;
class TiXmlElement;

class EffectXmlLoader {
public:
    // Compiles `length` bytes of `text` into `effect`, appending to its techniques and condition. True
    // when the document held at least one top-level "Effect" element, whatever errors were met inside.
    bool Load(const char* text, size_t length, Effect& effect);
    // The same for a file on disk, read by its path.
    bool LoadFile(const std::string& path, Effect& effect);

    // The effect the element readers fill.
    void SetTarget(Effect* effect) { m_target = effect; }
    // Adds every "Texture" child of a "Condition" element to the target's condition.
    void ReadConditionTextures(const TiXmlElement& condition);

    void AddMessage(const std::string& text) { m_messages.push_back(text); }
    const std::vector<std::string>& GetMessages() const { return m_messages; }

private:
    bool ReadDocument(const TiXmlDocument& document);
    void ReadEffect(const TiXmlElement& effect);
    void ReadTechnique(const TiXmlElement& technique);
    void ReadPass(const TiXmlElement& pass);

    std::vector<std::string> m_messages;
    Effect* m_target = nullptr;
    Technique m_technique;
    Pass m_pass;
    int m_passIndex = 0;
};

// The text of an element: its first child when that is text (CDATA included), else empty.
std::string ElementText(const TiXmlElement& element);
// True when `text` refers to a variable ("Variable:" in any case, then the name); `name` gets the name.
bool ParseVariableReference(const std::string& text, std::string& name);
