/*
 * Drives CStructLoader::ParseLine one line at a time and checks its answer, what it logs and the
 * leaves it builds into a root CBranch. A table test covers each line form: values, steps, ranges,
 * types, precision, named values, paths, the '#' mark under each mode, and lines that build
 * nothing. Fixture tests cover a repeated path, state left over between lines, and the '%'
 * open-state and '(path)' selection lines. Expected names only what differs from a plain float
 * leaf, and ExpectLeaf compares it field by field with the leaf's CLeafInfo.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "TuningTestSupport.h"
#include "Utils/TuningControl/StructLoader.h"

using CBranch = TuningControl::CBranch;
using CStructLoader = TuningControl::CStructLoader;
using TPath = TuningControl::TPath;

namespace {

// Messages the loader logs, matched exactly: for each extra value on a line without '[]', for an
// unknown type name (followed by that name), and for a path defined twice (followed by the path).
const std::string kNotVector = "Ошибка файла настроек: невекторный параметр содержит более одного значения.";
const std::string kUnknownType = "Ошибка файла настроек: неизвестный тип параметра: ";
const std::string kNotUnique = "ошибка файла настроек: неуникальное имя параметра ...";

// Message of the end check when text is left over. The column is the first character the parser
// did not take, counting from 1; in "a 1e" that is the 'e', column 4.
std::string EndCheck(unsigned column)
{
    return "Get : Error: Expected command or object tag [Line: 1; Column: " + std::to_string(column) + "]";
}

class StructLoaderTest : public ::testing::Test {
protected:
    // Makes root a root tree before any test parses into it.
    StructLoaderTest() { root.SetRoot(); }

    CBranch root;
    // root is declared before loader, so the pointer given here is to a branch already built; each
    // fixture test parses into root through this loader.
    CStructLoader loader{&root, CStructLoader::ModeKeepDisabled};
};

}  // namespace

// What a line should leave in the leaf: only what differs from a plain float leaf is named.
struct Expected {
    std::vector<float> values{};
    // Type and precision go together, since the precision a test expects by default depends on the
    // type.
    int type = TuningControl::CLeafInfo::TypeFloat;
    int step = 0;
    std::optional<int> precision{};  // -5 for floats, 0 for the whole-number types
    // An unset bound means the leaf must have no bound of that kind, with its value left at 0.
    std::optional<float> minimum{};
    std::optional<float> maximum{};
    // Name and value pairs, in the order the line wrote them.
    std::vector<std::pair<std::string, float>> named{};
    bool multi = false;
    bool disabled = false;
};

// Stops at once if the leaf is missing. A freshly parsed value must have its stored value equal to
// its current one.
void ExpectLeaf(const TuningControl::CLeaf* leaf, const Expected& expected)
{
    ASSERT_NE(leaf, nullptr);
    const TuningControl::CLeafInfo& info = leaf->GetInfo();
    std::vector<float> values;
    for (const TuningControl::CValue& value : leaf->GetValues()) {
        EXPECT_EQ(value.GetStored(), value.GetCurrent());
        values.push_back(value.GetCurrent());
    }
    EXPECT_EQ(values, expected.values);
    EXPECT_EQ(info.type, expected.type);
    EXPECT_EQ(info.stepExponent, expected.step);
    // With no precision given, the expected precision is -5 for type 0 and 0 for any other type.
    EXPECT_EQ(info.precisionExponent, expected.precision.value_or(expected.type == 0 ? -5 : 0));
    EXPECT_EQ(info.hasMinimum, expected.minimum.has_value());
    EXPECT_EQ(info.minimum, expected.minimum.value_or(0.0f));
    EXPECT_EQ(info.hasMaximum, expected.maximum.has_value());
    EXPECT_EQ(info.maximum, expected.maximum.value_or(0.0f));
    std::vector<std::pair<std::string, float>> named;
    for (const auto& entry : info.namedValues)
        named.emplace_back(entry.name, entry.value);
    EXPECT_EQ(named, expected.named);
    EXPECT_EQ(info.multiValue, expected.multi);
    EXPECT_EQ(info.disabled, expected.disabled);
}

// Every line form: what ParseLine answers, the leaf it leaves in a fresh tree and what it logs.
TEST(StructLoader, LineForms)
{
    // One table row: the line, the mode passed to ParseLine, the expected answer, the path of the
    // single leaf it should leave, and the messages it logs, in order.
    struct Case {
        const char* line;
        int mode;
        bool parsed;
        TPath leaf;  // empty: the line leaves no leaf
        Expected expected;
        std::vector<std::string> messages;
    };
    constexpr int kDrop = CStructLoader::ModeDropDisabled;
    constexpr int kIgnore = CStructLoader::ModeIgnoreMark;
    constexpr int kKeep = CStructLoader::ModeKeepDisabled;
    constexpr int kInt = TuningControl::CLeafInfo::TypeInt;
    constexpr int kBool = TuningControl::CLeafInfo::TypeBool;
    const TPath a{"a"};
    // For example, "a 1;2;3" without '[]' stores each value over the one before, leaves 3, and
    // logs the message twice. "a 1 0.0099999998" still gives step -2, while a step of 0.5, 0 or a
    // negative one leaves 0. Both 1e38 and 1e39 give 38. In "a 1 {A = 1} <0, 1>" the range after
    // the named value is not read and ends the line at column 12.
    const Case cases[] = {
        // Values: a line without "[]" keeps its last value; "inf" stands for 0 and only first.
        {"a 1;2;3", kKeep, true, a, {.values = {3}}, {kNotVector, kNotVector}},
        {"a[] 1;2;3", kKeep, true, a, {.values = {1, 2, 3}, .multi = true}, {}},
        {"a [] 1 ; 2", kKeep, true, a, {.values = {1, 2}, .multi = true}, {}},
        {"a inf", kKeep, true, a, {.values = {0}}, {}},
        {"a 1;inf", kKeep, true, a, {.values = {1}}, {EndCheck(4)}},
        {"a -.5e1", kKeep, true, a, {.values = {-5}}, {}},
        {"a 1 .5", kKeep, true, a, {.values = {1}}, {}},
        {"a .5 1", kKeep, true, {"a", "5"}, {.values = {1}}, {}},  // a dot after the name continues the path
        {"a -5.", kKeep, true, a, {.values = {-5}}, {}},
        {"a 1e", kKeep, true, a, {.values = {1}}, {EndCheck(4)}},
        {"a 1.5x", kKeep, true, a, {.values = {1.5f}}, {EndCheck(6)}},
        {"a 1\r\n", kKeep, true, a, {.values = {1}}, {}},
        // Steps: the exponent of the written step; 0 for none, small or negative ones.
        {"a 1 2 3", kKeep, true, a, {.values = {1}}, {EndCheck(6)}},
        {"a\t1\t2\t3", kKeep, true, a, {.values = {1}}, {EndCheck(10)}},
        {"a 1 0.0099999998", kKeep, true, a, {.values = {1}, .step = -2}, {}},
        {"a 1 0.01", kKeep, true, a, {.values = {1}, .step = -2}, {}},
        {"a 1 0.1000000015", kKeep, true, a, {.values = {1}, .step = -1}, {}},
        {"a 1 0.0010000000", kKeep, true, a, {.values = {1}, .step = -3}, {}},
        {"a 1 0.5", kKeep, true, a, {.values = {1}}, {}},
        {"a 1 50", kKeep, true, a, {.values = {1}, .step = 1}, {}},
        {"a 1 10.0000000000", kKeep, true, a, {.values = {1}, .step = 1}, {}},
        {"a 1 0", kKeep, true, a, {.values = {1}}, {}},
        {"a 1 -0.01", kKeep, true, a, {.values = {1}}, {}},
        {"a 1 1e38", kKeep, true, a, {.values = {1}, .step = 38}, {}},
        {"a 1 1e39", kKeep, true, a, {.values = {1}, .step = 38}, {}},
        {"a 1 -1e39", kKeep, true, a, {.values = {1}}, {}},
        // Ranges.
        {"a 1 <0, 1>", kKeep, true, a, {.values = {1}, .minimum = 0.0f, .maximum = 1.0f}, {}},
        {"a 1 <, 1>", kKeep, true, a, {.values = {1}, .maximum = 1.0f}, {}},
        {"a 1 <-2,>", kKeep, true, a, {.values = {1}, .minimum = -2.0f}, {}},
        {"a 1 <,>", kKeep, true, a, {.values = {1}}, {}},
        {"a 1 <>", kKeep, true, a, {.values = {1}}, {EndCheck(4)}},
        // Types and precision.
        {"a 1 (int)", kKeep, true, a, {.values = {1}, .type = kInt}, {}},
        {"a 1 (bool)", kKeep, true, a, {.values = {1}, .type = kBool}, {}},
        {"a 2 (float)", kKeep, true, a, {.values = {2}}, {}},
        {"a 1 (Int)", kKeep, true, a, {.values = {1}}, {kUnknownType + "Int "}},
        {"a 1 (-3)", kKeep, true, a, {.values = {1}, .precision = -3}, {}},
        {"a 1 (int)(-3)", kKeep, true, a, {.values = {1}, .type = kInt}, {EndCheck(10)}},
        {"a 1 (99999999999)", kKeep, true, a, {.values = {1}}, {EndCheck(4)}},
        // Named values, and pieces out of order.
        {"a 1.78 {AR_4_3 = 1.33} {_b=2}",
         kKeep,
         true,
         a,
         {.values = {1.78f}, .named = {{"AR_4_3", 1.33f}, {"_b", 2.0f}}},
         {}},
        {"a 1 {A = 1} <0, 1>", kKeep, true, a, {.values = {1}, .named = {{"A", 1.0f}}}, {EndCheck(12)}},
        {"a 1 {1A = 2}", kKeep, true, a, {.values = {1}}, {EndCheck(4)}},
        {"a 1 (int) 0.01", kKeep, true, a, {.values = {1}, .type = kInt}, {EndCheck(10)}},
        // Paths.
        {"a . b 1", kKeep, true, {"a", "b"}, {.values = {1}}, {}},
        {"  1x.2y 1", kKeep, true, {"1x", "2y"}, {.values = {1}}, {}},
        // The disabled mark in each mode.
        {"#a 1", kKeep, true, a, {.values = {1}, .disabled = true}, {}},
        {"  # a 1", kKeep, true, a, {.values = {1}, .disabled = true}, {}},
        {"#a 1", kIgnore, true, a, {.values = {1}}, {}},
        {"#a 1", kDrop, true, {}, {}, {}},
        {"a 1", kDrop, true, a, {.values = {1}}, {}},
        // Lines that create nothing.
        {"", kKeep, true, {}, {}, {}},
        {"\r\n", kKeep, true, {}, {}, {}},
        {"\n", kKeep, true, {}, {}, {}},
        {"; comment", kKeep, true, {}, {}, {}},
        {"// comment", kKeep, true, {}, {}, {}},
        {"  \\ comment", kKeep, true, {}, {}, {}},
        {"%Missing.Branch ", kKeep, true, {}, {}, {}},
        {"(Some.Path) ", kKeep, true, {}, {}, {}},
        {"# word", kKeep, false, {}, {}, {}},
        {"path", kKeep, false, {}, {}, {}},
        {"   \r\n", kKeep, false, {}, {}, {}},
        {"{x = 1}", kKeep, false, {}, {}, {}},
    };
    // Each row parses into a fresh tree with its own loader and log, so rows cannot affect one
    // another. The loader is built with ModeKeepDisabled, while the row's own mode goes to
    // ParseLine.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\" mode " + std::to_string(c.mode));
        CBranch tree;
        tree.SetRoot();
        CStructLoader loader(&tree, CStructLoader::ModeKeepDisabled);
        LogCapture log;
        EXPECT_EQ(loader.ParseLine(c.line, c.mode), c.parsed);
        EXPECT_EQ(log.Messages(), c.messages);
        const std::vector<std::string> leaves = DescribeTree(tree);
        if (c.leaf.empty()) {
            // leaves.front() is streamed only when the check fails, which is when leaves is not
            // empty.
            EXPECT_TRUE(leaves.empty()) << leaves.front();
            continue;
        }
        // A row that names a path must leave exactly one leaf, and that leaf must be found under
        // the path.
        EXPECT_EQ(leaves.size(), 1u);
        ExpectLeaf(tree.FindLeaf(c.leaf), c.expected);
    }
}

TEST_F(StructLoaderTest, ALaterLineForAPathReplacesTheLeafWhereItStands)
{
    LogCapture log;
    for (const char* line : {"a.x 1", "a.y 2", "a.x 3 (int)"})
        ASSERT_TRUE(loader.ParseLine(line, CStructLoader::ModeKeepDisabled));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{kNotUnique + "a.x"});
    EXPECT_EQ(DescribeTree(root),
              (std::vector<std::string>{
                  "a.x: values 3.0000000000/3.0000000000 type int step 0 precision 0 range .. ..",
                  "a.y: values 2.0000000000/2.0000000000 type float step 0 precision -5 range .. ..",
              }));
}

TEST_F(StructLoaderTest, EveryLineStartsFromAFreshDescription)
{
    // The failed line set the disabled mark and a type before it failed; neither reaches the next.
    EXPECT_FALSE(loader.ParseLine("#b (int)", CStructLoader::ModeKeepDisabled));
    EXPECT_TRUE(loader.ParseLine("c 1", CStructLoader::ModeKeepDisabled));
    // c must be a plain, enabled float leaf, with nothing carried over from the failed line.
    ExpectLeaf(root.FindLeaf(TPath{"c"}), {.values = {1}});
}

TEST_F(StructLoaderTest, OpenStateAndSelectionLines)
{
    // Builds branch a.b with leaf c, a multi-valued leaf a beside the branch a, and leaf s, so a
    // branch and a leaf can share a name.
    for (const char* line : {"a.b.c 1", "a[] 1;2", "s 1"})
        ASSERT_TRUE(loader.ParseLine(line, CStructLoader::ModeKeepDisabled));
    EXPECT_TRUE(loader.ParseLine("%a.b \r\n", CStructLoader::ModeKeepDisabled));
    EXPECT_TRUE(root.FindBranch(TPath{"a", "b"})->IsOpen());
    EXPECT_FALSE(root.FindBranch(TPath{"a"})->IsOpen());  // only the named node opens
    EXPECT_TRUE(loader.ParseLine("%a[] ", CStructLoader::ModeKeepDisabled));
    EXPECT_TRUE(root.FindLeaf(TPath{"a"})->IsOpen());  // the multi-valued leaf, not the branch
    EXPECT_FALSE(root.FindBranch(TPath{"a"})->IsOpen());
    EXPECT_TRUE(loader.ParseLine("%s ", CStructLoader::ModeKeepDisabled));
    EXPECT_FALSE(root.FindLeaf(TPath{"s"})->IsOpen());  // a leaf opens only with "[]"
    // Blanks around the dot are accepted in a '%' path, and the text after the path does not make
    // the line fail.
    EXPECT_TRUE(loader.ParseLine("%a . b junk", CStructLoader::ModeKeepDisabled));

    // The selection is empty until a '(path)' line parses. Each later one replaces it and blanks
    // inside the brackets are trimmed, so '( s )' leaves the path s.
    EXPECT_TRUE(loader.GetSelection().empty());
    EXPECT_TRUE(loader.ParseLine("(a.b.c) ", CStructLoader::ModeKeepDisabled));
    EXPECT_TRUE(loader.ParseLine("( s ) anything", CStructLoader::ModeKeepDisabled));
    // Without the closing bracket the line fails, and the selection keeps s.
    EXPECT_FALSE(loader.ParseLine("(a.b", CStructLoader::ModeKeepDisabled));
    EXPECT_TRUE(loader.ParseLine("b 2", CStructLoader::ModeKeepDisabled));  // other lines keep it
    EXPECT_EQ(loader.GetSelection(), TPath{"s"});
}
