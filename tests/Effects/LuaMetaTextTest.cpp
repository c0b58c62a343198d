#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Effects/LuaMetaText.h"

namespace {

// The pieces of a parsed text in order: literals as they stand, blocks as "{script}".
std::vector<std::string> Pieces(const std::string& text)
{
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    std::vector<std::string> pieces;
    for (const CLuaMetaText::PieceRef& piece : meta.GetPieceOrder()) {
        pieces.push_back(piece.isScript ? "{" + meta.GetScriptBlocks()[piece.index].script + "}"
                                        : meta.GetLiteralPieces()[piece.index]);
    }
    return pieces;
}

}  // namespace

TEST(LuaMetaText, ParseSplitsLiteralsAndTheShortestBlocks)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"A<lua>print('x')</lua>B<lua>print(1)\nprint(2)</lua>C",
         {"A", "{print('x')}", "B", "{print(1)\nprint(2)}", "C"}},
        {"<lua>a</lua><lua>b</lua>", {"{a}", "{b}"}},
        {"A<lua>never closed", {"A<lua>never closed"}},
        {"<LUA>upper</LUA>", {"<LUA>upper</LUA>"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pieces(c.text), c.pieces) << c.text;
}

TEST(LuaMetaText, UpdateWithoutAHostSplicesEmptyOutputs)
{
    const std::string text = "A<lua>print('x')</lua>B";
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    EXPECT_FALSE(meta.IsUpdated());
    EXPECT_TRUE(meta.Update({}).empty());
    EXPECT_TRUE(meta.IsUpdated());
    EXPECT_EQ(meta.GetResultText(), "AB");
    meta.ClearResult();
    EXPECT_FALSE(meta.IsUpdated());
    EXPECT_EQ(meta.GetResultText(), "");
}
