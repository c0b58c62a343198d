#include "Effects/LuaMetaText.h"

#include <regex>

#include "Effects/EffectLuaHost.h"

void CLuaMetaText::SetText(const char* data, size_t length)
{
    m_sourceText = length ? std::string(data, length) : std::string();
    m_updated = false;
}

void CLuaMetaText::SetTags(const std::string& openTag, const std::string& closeTag)
{
    m_openTag = openTag;
    m_closeTag = closeTag;
    m_updated = false;
}

void CLuaMetaText::ClearResult()
{
    m_resultText.clear();
    m_updated = false;
}

void CLuaMetaText::Parse()
{
    m_literalPieces.clear();
    m_scriptBlocks.clear();
    m_pieceOrder.clear();
    const std::regex block("(" + m_openTag + ")([\\s\\S]*?)(" + m_closeTag + ")", std::regex::ECMAScript);
    auto addLiteral = [this](std::string text) {
        if (text.empty())
            return;
        m_pieceOrder.push_back({false, static_cast<int32_t>(m_literalPieces.size())});
        m_literalPieces.push_back(std::move(text));
    };
    std::string::const_iterator position = m_sourceText.begin();
    for (std::sregex_iterator match(m_sourceText.begin(), m_sourceText.end(), block), end; match != end; ++match) {
        addLiteral(std::string(position, (*match)[0].first));
        m_pieceOrder.push_back({true, static_cast<int32_t>(m_scriptBlocks.size())});
        m_scriptBlocks.push_back({(*match)[2].str(), std::string()});
        position = (*match)[0].second;
    }
    addLiteral(std::string(position, m_sourceText.cend()));
}

const CLuaMetaText::NameSet& CLuaMetaText::Update(const ValueMap& values)
{
    m_accessed.clear();
    if (m_host && !m_scriptBlocks.empty()) {
        std::vector<std::string> scripts;
        for (const ScriptBlock& block : m_scriptBlocks)
            scripts.push_back(block.script);
        std::vector<std::string> outputs = m_host->Run(scripts, values, m_accessed);
        for (size_t i = 0; i < m_scriptBlocks.size(); ++i)
            m_scriptBlocks[i].output = std::move(outputs[i]);
    } else {
        // Without a host to run them, the blocks print nothing and read no value.
        for (ScriptBlock& block : m_scriptBlocks)
            block.output.clear();
    }
    Assemble();
    m_updated = true;
    return m_accessed;
}

void CLuaMetaText::Assemble()
{
    m_resultText.clear();
    for (const PieceRef& piece : m_pieceOrder)
        m_resultText += piece.isScript ? m_scriptBlocks[piece.index].output : m_literalPieces[piece.index];
}
