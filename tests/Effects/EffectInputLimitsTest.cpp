// Effect files shaped to exhaust the reader: a huge Lua block, a huge one-line name, elements nested tens of
// thousands deep, array sizes the register file cannot hold. Each gives a clear error or a bounded result,
// and the material that draws with it goes on drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectXmlLoader.h"
#include "Effects/LuaMetaText.h"
#include "MaterialFixture.h"
#include "Support/LogWatch.h"

using EffectsTest::MaterialFixture;

namespace {

constexpr size_t kLong = 45 * 1024;

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A plain effect named "Basic" without condition whose one pass holds `pass`, with `extra` after the name.
std::string BasicEffect(const std::string& pass, const std::string& extra = "")
{
    return "<Effect><Name>Basic</Name>" + extra + "<Condition/><Technique><Name>T</Name><Pass>" + pass +
           "</Pass></Technique></Effect>";
}

std::string LightArray(const std::string& size)
{
    return "<VertexShaderConstant Type='Float4Array' ArraySize='" + size + "' Value='Variable:LightPosition'/>";
}

class EffectInputLimits : public MaterialFixture {};

TEST_F(EffectInputLimits, HostileFilesAreRefusedOrReadWithinBounds)
{
    const struct Case {
        const char* what;
        std::string file;
        bool drawable;       // the material still finds a technique to draw with
        const char* logged;  // a message the load writes, or empty
    } cases[] = {
        {"a 45 KB Lua block", BasicEffect("", "<lua>--" + std::string(kLong, 'x') + "\n</lua>"), true, ""},
        {"a 45 KB name line",
         "<Effect><Name>Basic" + std::string(kLong, 'n') +
             "</Name><Condition/><lua></lua><Technique><Name>T</Name><Pass/></Technique></Effect>",
         false, "has a name of 46085 characters (at most 256) and is left out"},
        {"elements nested 40,000 deep", BasicEffect("", Repeat("<a>", 40000) + Repeat("</a>", 40000)), false,
         "nested deeper than 256 levels"},
        {"ArraySize -1", BasicEffect(LightArray("-1")), true, "ArraySize: Find -1"},
        {"ArraySize 0", BasicEffect(LightArray("0")), true, "ArraySize: Find 0"},
        {"ArraySize 100,000,000", BasicEffect(LightArray("100000000")), true, "ArraySize: Find 100000000"},
        {"ArraySize 257", BasicEffect(LightArray("257")), true, "Expected a size of 1 to 256 registers [Basic]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectManager::ReleaseInstance();
        storage.files.clear();
        storage.files["A.XML"] = c.file;
        TestSupport::LogWatch log;
        Material material;
        const HRESULT drawn = material.BeginPass(m_device, 0, EffectView());
        EXPECT_EQ(SUCCEEDED(drawn) && material.GetTechnique() != nullptr, c.drawable);
        if (*c.logged) {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        }
        if (c.drawable && std::string(c.what).starts_with("ArraySize")) {
            EXPECT_EQ(material.GetTechnique()->GetPass(0).GetVertexShaderConstants().size(), 0u)
                << "the refused constant is left out";
        }
    }
}

TEST_F(EffectInputLimits, LongBlocksAreFoundWholeByPlainSearch)
{
    const std::string script(kLong, 'x');
    const std::string text = "<Effect><lua>" + script + "</lua><lua>" + script + "</Effect>";
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    ASSERT_EQ(meta.GetScriptBlocks().size(), 1u);
    EXPECT_EQ(meta.GetScriptBlocks()[0].script, script);
    EXPECT_EQ(meta.GetLiteralPieces(), (std::vector<std::string>{"<Effect>", "<lua>" + script + "</Effect>"}))
        << "an open tag without a close tag stays text";

    // A meta effect's name is its first one-line "Name" block, however long.
    const std::string name(kLong, 'n');
    const std::string meta2 = "<Effect><Name>\n" + name + "</Name>\n<Name>" + name + "</Name><lua></lua></Effect>";
    Effect effect;
    ASSERT_TRUE(ParseMetaEffect(effect, meta2.data(), meta2.size()));
    EXPECT_EQ(effect.GetName(), name) << "the block broken over two lines is passed over";
}

TEST_F(EffectInputLimits, DeepNestingIsRefusedByEveryReader)
{
    const std::string deep = "<Effect>" + Repeat("<a>", 40000) + Repeat("</a>", 40000) + "</Effect>";
    EffectXmlLoader loader;
    Effect effect;
    EXPECT_FALSE(loader.Load(deep.data(), deep.size(), effect));
    EXPECT_EQ(loader.GetMessages(), std::vector<std::string>{"XML error: elements nested deeper than 256 levels"});

    // Nesting up to the bound still reads.
    const std::string shallow = "<Effect><Name>Shallow</Name>" + Repeat("<a>", 200) + Repeat("</a>", 200) + "</Effect>";
    EffectXmlLoader again;
    EXPECT_TRUE(again.Load(shallow.data(), shallow.size(), effect));
    EXPECT_EQ(effect.GetName(), "Shallow");

    // A one-line condition block of a meta effect goes through the same bound.
    const std::string meta =
        "<Effect><Condition>" + Repeat("<a>", 40000) + Repeat("</a>", 40000) + "</Condition><lua></lua></Effect>";
    TestSupport::LogWatch log;
    Effect metaEffect;
    ASSERT_TRUE(ParseMetaEffect(metaEffect, meta.data(), meta.size()));
    EXPECT_TRUE(metaEffect.GetConditions().empty());
    EXPECT_NE(log.Text().find("Condition block of meta effect nested deeper"), std::string::npos) << log.Text();
}

}  // namespace
