/*
 * Holds a source text and its two tags, splits the text into literal pieces and script blocks
 * while recording their order, runs the blocks through the Lua host and joins literals and outputs
 * back into one result. SetText, SetTags and ClearResult only clear the updated flag; they do not
 * parse again. Parse must run after the text or tags change, because Update runs whatever blocks
 * the last Parse left. Update fills each block's output and then calls Assemble, so the result
 * text always matches the last run.
 */
#include "Effects/LuaMetaText.h"

#include "Effects/EffectLuaHost.h"

void CLuaMetaText::SetText(const char* data, size_t length)
{
    // A zero length gives an empty text without reading `data`.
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
    // The three containers index into one another, so they are rebuilt together from scratch.
    m_literalPieces.clear();
    m_scriptBlocks.clear();
    m_pieceOrder.clear();
    auto addLiteral = [this](size_t from, size_t to) {
        // Empty spans add no piece, so a text that starts with a block, or two adjacent blocks,
        // produce no empty literal.
        if (from == to)
            return;
        m_pieceOrder.push_back({false, static_cast<int32_t>(m_literalPieces.size())});
        m_literalPieces.push_back(m_sourceText.substr(from, to - from));
    };
    // Plain searches: a block of any length costs one pass over the text. An open tag without a close tag
    // after it stays literal text.
    size_t position = 0;
    // With an empty tag the loop never runs and the whole text becomes one literal. Example:
    // "a<lua>print(1)</lua>b" gives literal "a", block "print(1)" and literal "b", in the order
    // literal 0, script 0, literal 1.
    while (!m_openTag.empty() && !m_closeTag.empty()) {
        const size_t open = m_sourceText.find(m_openTag, position);
        if (open == std::string::npos)
            break;
        const size_t script = open + m_openTag.size();
        // The close tag is searched only after the open tag, so "<lua></lua>" gives an empty
        // block. A second open tag before the close tag becomes part of the script.
        const size_t close = m_sourceText.find(m_closeTag, script);
        if (close == std::string::npos)
            break;
        addLiteral(position, open);
        m_pieceOrder.push_back({true, static_cast<int32_t>(m_scriptBlocks.size())});
        m_scriptBlocks.push_back({m_sourceText.substr(script, close - script), std::string()});
        position = close + m_closeTag.size();
    }
    // Adds the text after the last complete block, or the whole text if there is none.
    addLiteral(position, m_sourceText.size());
}

const CLuaMetaText::NameSet& CLuaMetaText::Update(const ValueMap& values)
{
    m_accessed.clear();
    if (m_host && !m_scriptBlocks.empty()) {
        std::vector<std::string> scripts;
        for (const ScriptBlock& block : m_scriptBlocks)
            scripts.push_back(block.script);
        // The outputs are taken by position, one for each block, in the order of `m_scriptBlocks`.
        std::vector<std::string> outputs = m_host->Run(scripts, values);
        // Held in a member and returned by reference, so the set stays valid only until the next
        // Update.
        m_accessed = m_host->GetAccessedVariables();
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
