// An effect text with embedded Lua blocks ("<lua>" ... "</lua>") that print parts of the effect
// description. Parse splits the text into literal pieces and blocks; Update runs the blocks in order with
// a material's values and splices what each printed in its place; the result is then compiled like any
// effect description.
//
// The blocks run in the effect Lua host that the effect manager sets; without a host a block prints
// nothing. Copying copies every field, the host pointer included. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Effects/EffectLuaHost.h"

class CLuaMetaText {
public:
    // Material values by name; the blocks read them through the Lua table `Variable` (null reads as 0).
    using ValueMap = EffectLuaHost::ValueMap;
    using NameSet = EffectLuaHost::NameSet;

    struct ScriptBlock {
        std::string script;  // the Lua source between the tags
        std::string output;  // what the last run printed, line ends as CR LF
    };
    struct PieceRef {
        bool isScript;
        int32_t index;  // into the literal pieces or the script blocks
    };

    CLuaMetaText() = default;

    // The text to parse; clears the updated flag.
    void SetText(const char* data, size_t length);
    void SetTags(const std::string& openTag, const std::string& closeTag);
    void ClearResult();
    void SetHost(EffectLuaHost* host) { m_host = host; }
    EffectLuaHost* GetHost() const { return m_host; }

    // Splits the source text: a block is the shortest text between an open tag and the next close tag; the
    // tags belong to no piece. Tags are plain text.
    void Parse();
    // Runs the blocks and assembles the result text; returns the names the blocks read that `values`
    // lacks (valid until the next run).
    const NameSet& Update(const ValueMap& values);

    const std::string& GetSourceText() const { return m_sourceText; }
    const std::string& GetResultText() const { return m_resultText; }
    bool HasScriptBlocks() const { return !m_scriptBlocks.empty(); }
    bool IsUpdated() const { return m_updated; }
    const std::vector<std::string>& GetLiteralPieces() const { return m_literalPieces; }
    const std::vector<ScriptBlock>& GetScriptBlocks() const { return m_scriptBlocks; }
    const std::list<PieceRef>& GetPieceOrder() const { return m_pieceOrder; }

private:
    void Assemble();

    bool m_updated = false;
    EffectLuaHost* m_host = nullptr;
    std::string m_openTag = "<lua>";
    std::string m_closeTag = "</lua>";
    std::string m_sourceText;
    std::string m_resultText;
    std::vector<std::string> m_literalPieces;
    std::vector<ScriptBlock> m_scriptBlocks;
    std::list<PieceRef> m_pieceOrder;
    NameSet m_accessed;
};
