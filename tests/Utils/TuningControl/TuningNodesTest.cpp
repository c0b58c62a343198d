/*
 * Checks the tuning tree built from dotted paths under one root branch. It covers how the tree
 * writes leaves as text lines: value, step, range, type, named values, a '#' for leaves nothing
 * asked for, and '%' open-state lines after all value lines. It also covers how rows are counted
 * and found for open, closed and disabled nodes, how filters and open or highlight flags spread
 * through the tree, and how Draw lays rows out around the highlighted row. Most tests share the
 * fixture's root and create leaves through Used, so the leaves count as requested.
 */
#include <gtest/gtest.h>

#include <climits>

#include "TuningTestSupport.h"
#include "Utils/TuningControl/TuningControl.h"

using CBranch = TuningControl::CBranch;
using CLeaf = TuningControl::CLeaf;
using CLeafInfo = TuningControl::CLeafInfo;
using TPath = TuningControl::TPath;

namespace {

class TuningTree : public ::testing::Test {
protected:
    // Without SetRoot a branch counts as disabled and invisible with no rows, as the empty-branch
    // test shows; every test here relies on the root having a row of its own.
    TuningTree() { root.SetRoot(); }

    // A leaf that some component asked for, so that it is written without '#'.
    CLeaf& Used(const std::string& path, const CLeafInfo& info, const std::vector<float>& values)
    {
        // SetLeaf creates the branches along the split path as needed, or replaces an existing
        // leaf in place, and hands back the leaf.
        CLeaf& leaf = *root.SetLeaf(TuningControl::SplitPath(path), info, values);
        // The returned reference is dropped; asking for it is what enables the leaf and registers
        // its first value.
        leaf.GetValueRef();
        return leaf;
    }

    // A single-valued leaf with a default description, for tests that care only about paths and
    // order.
    CLeaf& Used(const std::string& path, float value = 0.0f) { return Used(path, CLeafInfo(), {value}); }

    CBranch root;
};

// Step exponent -2 is written as the step 0.0099999998 (10^-2 as a float), precision -3 as "(-3)"
// and the range as "<0.0000000000, 1.0000000000>".
CLeafInfo ColourInfo()
{
    CLeafInfo info;
    info.stepExponent = -2;
    info.precisionExponent = -3;
    info.hasMinimum = info.hasMaximum = true;
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    return info;
}

}  // namespace

// Each case builds its own tree holding a single requested leaf "a" and compares the one written
// line.
TEST_F(TuningTree, WritesEachLeafInTheTextForm)
{
    struct Case {
        const char* label;
        CLeafInfo info;
        std::vector<float> values;
        const char* line;
    };
    CLeafInfo multi;
    multi.multiValue = true;
    CLeafInfo onlyMaximum;
    onlyMaximum.hasMaximum = true;
    onlyMaximum.maximum = 1.0f;
    // Step exponent 1 is written as the step 10.0000000000; the minimum is left at its default and
    // prints as 0.0000000000, with nothing after the comma because there is no maximum.
    CLeafInfo integer;
    integer.type = CLeafInfo::TypeInt;
    integer.stepExponent = 1;
    integer.hasMinimum = true;
    CLeafInfo boolean;
    boolean.type = CLeafInfo::TypeBool;
    CLeafInfo named;
    named.namedValues = {{"AR_4_3", 1.33f}, {"AR_16_9", 1.78f}};
    // This precision exponent of -5 produces no "(...)" part in the written line, unlike the -3 of
    // the colour case.
    CLeafInfo fine;
    fine.stepExponent = -1;
    fine.precisionExponent = -5;
    const Case cases[] = {
        {"colour", ColourInfo(), {0.79f}, "a 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)"},
        {"several values", multi, {1, 2, 3}, "a[] 1.0000000000; 2.0000000000; 3.0000000000"},
        {"only a maximum", onlyMaximum, {-1e-5f}, "a -0.0000100000 <, 1.0000000000>"},
        {"int with a coarse step", integer, {10}, "a 10.0000000000 10.0000000000 <0.0000000000, > (int)"},
        {"bool", boolean, {1}, "a 1.0000000000 (bool)"},
        {"named values", named, {1.78f}, "a 1.7799999714 {AR_4_3 = 1.330000} {AR_16_9 = 1.780000}"},
        {"default precision is not written", fine, {0.5f}, "a 0.5000000000 0.1000000015"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CBranch tree;
        tree.SetRoot();
        tree.SetLeaf(TPath{"a"}, c.info, c.values)->GetValueRef();
        // Every written line ends with "\r\n", including the last one.
        EXPECT_EQ(WriteTree(tree), std::string(c.line) + "\r\n");
    }

    // The example of the panel's own colours, with its full path.
    Used("Tuning.Colors.ActiveAdd.r", ColourInfo(), {0.79f});
    // A nested leaf is written with its whole dotted path, one line per leaf, with no lines for
    // the branches.
    EXPECT_EQ(WriteTree(root),
              "Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n");
}

// Sub-branches are written before leaves, and leaves keep the order in which they were added. A
// leaf under a disabled branch gets '#' even though it was requested, and so does a leaf that was
// never requested.
TEST_F(TuningTree, MarksLeavesThatNothingUses)
{
    Used("Used", 1.0f);
    root.SetLeaf(TPath{"Unasked"}, CLeafInfo(), {2.0f});
    Used("Switched.Off", 3.0f);
    root.FindBranch(TPath{"Switched"})->Disable();
    EXPECT_EQ(WriteTree(root), "#Switched.Off 3.0000000000\r\n"
                               "Used 1.0000000000\r\n"
                               "#Unasked 2.0000000000\r\n");
}

// Within Fog the Color branch comes before the ColorR leaf even though ColorR was added between
// its children. Top, a leaf of the root, comes last.
TEST_F(TuningTree, SubBranchesComeFirstAndLeavesKeepTheirPlace)
{
    Used("Top", 1.0f);
    Used("Fog.Color.r", 2.0f);
    Used("Fog.ColorR", 3.0f);
    Used("Fog.Color.g", 4.0f);
    // A second load of a path replaces the leaf where it stands.
    CLeafInfo integer;
    integer.type = CLeafInfo::TypeInt;
    // Loading r again keeps it ahead of g and takes on the new type, so the written line gains
    // "(int)".
    Used("Fog.Color.r", integer, {5.0f});
    EXPECT_EQ(WriteTree(root), "Fog.Color.r 5.0000000000 (int)\r\n"
                               "Fog.Color.g 4.0000000000\r\n"
                               "Fog.ColorR 3.0000000000\r\n"
                               "Top 1.0000000000\r\n");
    // A branch and a leaf of one parent may share a name.
    Used("Fog.Color", 6.0f);
    EXPECT_NE(root.FindLeaf(TPath{"Fog", "Color"}), nullptr);
    EXPECT_NE(root.FindBranch(TPath{"Fog", "Color"}), nullptr);
    EXPECT_EQ(root.FindLeaf(TPath{"Fog", "color"}), nullptr);  // names compare exactly
    EXPECT_EQ(root.FindLeaf(TPath{}), nullptr);
    // An empty path finds no leaf but does find the branch it starts from.
    EXPECT_EQ(root.FindBranch(TPath{}), &root);
}

// Open-state lines are written as "%" plus the path and a space, and they come only after every
// value line.
TEST_F(TuningTree, OpenStateLinesFollowAllValueLines)
{
    CLeafInfo multi;
    multi.multiValue = true;
    Used("Water.Bump.Scale", 1.0f);
    Used("Water.List", multi, {1.0f, 2.0f});
    Used("Sky.Angle", 3.0f);
    Used("Single", 4.0f);
    root.SetOpen(true);                                    // the root never writes one
    // Water is opened along the way, so both Water and Water.Bump get a '%' line.
    root.OpenPath(TPath{"Water", "Bump"});                 // opens Water and Water.Bump
    root.FindLeaf(TPath{"Water", "List"})->SetOpen(true);  // an open multi-valued leaf
    root.FindLeaf(TPath{"Single"})->SetOpen(true);         // a single-valued leaf writes none
    // The filter matches Sky.Angle, but the branch it opens for that match gets no '%' line.
    root.ApplyFilter(TPath{"ANGLE"});                      // a filter's opening is not written
    root.SetVisible(true);
    EXPECT_EQ(WriteTree(root), "Water.Bump.Scale 1.0000000000\r\n"
                               "Water.List[] 1.0000000000; 2.0000000000\r\n"
                               "Sky.Angle 3.0000000000\r\n"
                               "Single 4.0000000000\r\n"
                               "%Water \r\n"
                               "%Water.Bump \r\n"
                               "%Water.List[] \r\n");
}

// A closed multi-valued leaf takes one row; an open one takes a header row plus one row per value
// (1 + 3 = 4). With A open, the root counts 1 (root) + 1 (A) + 4 (List) + 1 (Value) = 7 rows.
TEST_F(TuningTree, RowsOfBranchesAndMultiValuedLeaves)
{
    CLeafInfo multi;
    multi.multiValue = true;
    CLeaf& list = Used("A.List", multi, {1, 2, 3});
    Used("A.Value");
    root.SetOpen(true);
    CBranch& a = *root.FindBranch(TPath{"A"});
    EXPECT_EQ(list.GetRowCount(), 1);
    list.SetOpen(true);
    EXPECT_EQ(list.GetRowCount(), 4);
    EXPECT_EQ(a.GetRowCount(), 1);  // closed
    a.SetOpen(true);
    EXPECT_EQ(root.GetRowCount(), 7);

    struct Row {
        const TuningControl::CNode* node;
        int subIndex;
        const char* path;
    };
    const Row rows[] = {{&root, -1, ""},
                        {&a, -1, "A"},
                        {&list, -1, "A.List"},
                        {&list, 0, "A.List"},
                        {&list, 1, "A.List"},
                        {&list, 2, "A.List"},
                        {root.FindLeaf(TPath{"A", "Value"}), 0, "A.Value"},
                        {nullptr, 0, ""}};
    // Eight lookups cover the seven rows plus one past the end, which gives a null node, sub-index
    // 0 and an empty path.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const TuningControl::TRowRef ref = root.GetRow(i, "");
        EXPECT_EQ(ref.node, rows[i].node);
        EXPECT_EQ(ref.subIndex, rows[i].subIndex);
        EXPECT_EQ(ref.path, rows[i].path);
    }

    // The inverse: the row of a path and value index.
    EXPECT_EQ(root.GetRowIndex(TPath{}, 0), 0);
    EXPECT_EQ(root.GetRowIndex(TPath{"A"}, 0), 1);
    EXPECT_EQ(root.GetRowIndex(TPath{"A", "List"}, -1), 2);
    EXPECT_EQ(root.GetRowIndex(TPath{"A", "List"}, 1), 4);
    // A single-valued leaf's row is returned for value index -1 as well.
    EXPECT_EQ(root.GetRowIndex(TPath{"A", "Value"}, -1), 6);
    EXPECT_EQ(root.GetRowIndex(TPath{"A", "Missing"}, 0), 1);  // the branch's own row
    // When the first name of the path is not found at all, the result is INT_MIN.
    EXPECT_EQ(root.GetRowIndex(TPath{"Missing", "Deeper"}, 0), INT_MIN);
    root.FindLeaf(TPath{"A", "Value"})->Disable();
    EXPECT_EQ(root.GetRowIndex(TPath{"A", "Value"}, 0), INT_MIN + 1);  // hidden one level down
    // With both of its leaves disabled, A no longer counts as present, so even A's own row index
    // is INT_MIN rather than INT_MIN + 1.
    list.Disable();
    EXPECT_EQ(root.GetRowIndex(TPath{"A", "List"}, 0), INT_MIN);
    EXPECT_EQ(root.GetRowIndex(TPath{"A"}, 0), INT_MIN);
}

// An empty branch that is not the root is disabled and takes no rows. The root stays enabled and
// visible, with one row, even when it is empty.
TEST_F(TuningTree, EmptyAndDisabledBranchesHaveNoRowsButTheRootAlways)
{
    CBranch empty;
    EXPECT_TRUE(empty.IsDisabled());
    EXPECT_FALSE(empty.IsVisible());
    EXPECT_EQ(empty.GetRowCount(), 0);
    EXPECT_FALSE(root.IsDisabled());
    EXPECT_TRUE(root.IsVisible());
    EXPECT_EQ(root.GetRowCount(), 1);

    Used("A.B.c");
    root.FindBranch(TPath{"A"})->Disable();
    EXPECT_TRUE(root.FindBranch(TPath{"A"})->IsDisabled());
    root.SetOpen(true);
    // Opening everything does not bring back rows below the disabled A, so only the root's row is
    // left.
    root.SetOpenAll(true);
    EXPECT_EQ(root.GetRowCount(), 1);
}

// Each filter word is matched against the upper-case name at its own depth: COLORS against the
// second level and ACTIVE against the third. Branches that lead to a match are opened; everything
// else is hidden.
TEST_F(TuningTree, FilterShowsMatchesWithTheBranchesThatLeadThere)
{
    for (const char* path : {"Tuning.Colors.ActiveAdd.r", "Tuning.Colors.ActiveAdd.g", "Tuning.Colors.Leaves.r",
                             "Tuning.Pos.x", "Water.Speed"})
        Used(path);
    root.SetOpen(true);
    root.ApplyFilter(TPath{"COLORS", "ACTIVE"});
    CBranch& tuning = *root.FindBranch(TPath{"Tuning"});
    CBranch& colors = *root.FindBranch(TPath{"Tuning", "Colors"});
    EXPECT_TRUE(tuning.IsOpen());  // a match lies below
    EXPECT_TRUE(colors.IsOpen());
    EXPECT_TRUE(root.FindLeaf(TPath{"Tuning", "Colors", "ActiveAdd", "r"})->IsVisible());
    EXPECT_TRUE(root.FindLeaf(TPath{"Tuning", "Colors", "ActiveAdd", "g"})->IsVisible());
    EXPECT_FALSE(root.FindLeaf(TPath{"Tuning", "Colors", "Leaves", "r"})->IsVisible());
    EXPECT_FALSE(root.FindBranch(TPath{"Water"})->IsVisible());
    EXPECT_FALSE(root.FindBranch(TPath{"Tuning", "Pos"})->IsVisible());
    // root, Tuning, Colors, ActiveAdd (closed)
    EXPECT_EQ(root.GetRowCount(), 4);

    // One word: only leaves whose upper-case names hold it, and the branches leading to them.
    root.ApplyFilter(TPath{"SPEED"});
    EXPECT_TRUE(root.FindLeaf(TPath{"Water", "Speed"})->IsVisible());
    EXPECT_TRUE(root.FindBranch(TPath{"Water"})->IsOpen());
    EXPECT_FALSE(root.FindBranch(TPath{"Tuning"})->IsVisible());

    // Opening by hand ends the filter's opening; no words show everything again.
    root.FindBranch(TPath{"Water"})->SetOpen(false);
    EXPECT_FALSE(root.FindBranch(TPath{"Water"})->IsOpen());
    root.ApplyFilter(TPath{});
    EXPECT_TRUE(root.FindBranch(TPath{"Tuning"})->IsVisible());
}

// SetOpenAll opens every branch and multi-valued leaf below the root but never the root itself,
// and passing false closes them again.
TEST_F(TuningTree, SettingEverythingOpenLeavesTheRootAndTheFilterAlone)
{
    CLeafInfo multi;
    multi.multiValue = true;
    Used("A.B.List", multi, {1, 2});
    root.SetOpenAll(true);
    EXPECT_FALSE(root.IsOpen());
    EXPECT_TRUE(root.FindBranch(TPath{"A", "B"})->IsOpen());
    EXPECT_TRUE(root.FindLeaf(TPath{"A", "B", "List"})->IsOpen());
    root.SetOpenAll(false);
    EXPECT_FALSE(root.FindBranch(TPath{"A"})->IsOpen());

    root.FindLeaf(TPath{"A", "B", "List"})->SetHighlighted(true);
    root.FindBranch(TPath{"A"})->SetHighlighted(true);
    // ClearHighlight reaches both branches and leaves at any depth.
    root.ClearHighlight();
    EXPECT_FALSE(root.FindLeaf(TPath{"A", "B", "List"})->IsHighlighted());
    EXPECT_FALSE(root.FindBranch(TPath{"A"})->IsHighlighted());
}

// ---- Drawing ------------------------------------------------------------------------------------------

namespace {

// TabShift is the indent per depth, Pos is where the highlighted row is drawn,
// ShowedParametersDispl is how many rows on each side are drawn, and BackgroundDispl is how far
// each background rectangle extends beyond its text.
TuningControl::TPanelStyle PanelStyle()
{
    TuningControl::TPanelStyle style;
    style.ActiveAdd = {0.5f, 0.5f, 0.5f, 1};
    style.Branches = {0.6f, 0.0f, 0.4f, 1};
    style.Leaves = {0.1f, 0.6f, 0.1f, 1};
    style.Values = {0.4f, 0.2f, 0.9f, 1};
    style.Details = {0.2f, 0.2f, 0.5f, 1};
    style.BackgroundColor = {0, 0, 0, 1};
    style.TabShift = 15;
    style.FontScale = 1.0f;
    style.Pos = {10.0f, 240.0f};
    style.ShowedParametersDispl = 7;
    style.BackgroundDispl = {3.0f, 5.0f};
    return style;
}

// Exact comparison of every component, which is enough because the expected colours are built from
// the same float constants.
bool SameColour(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}  // namespace

TEST_F(TuningTree, DrawsRowsAroundTheCentreRow)
{
    CLeafInfo multi;
    multi.multiValue = true;
    CLeafInfo boolean;
    boolean.type = CLeafInfo::TypeBool;
    Used("Tuning.Colors.r", ColourInfo(), {0.79f});
    Used("Tuning.List", multi, {1, 2});
    Used("Tuning.Enable", boolean, {1});
    root.SetOpenAll(true);
    root.SetOpen(true);
    CLeaf& colour = *root.FindLeaf(TPath{"Tuning", "Colors", "r"});
    colour.SetHighlighted(true);

    RecordingBatch batch;
    const TuningControl::TPanelStyle style = PanelStyle();
    // This call and the narrow one below differ in the last argument. With true, the highlighted
    // row shows its step and range; with false it shows "(..)".
    root.Draw(batch, style, 0, 0, " --------", 3, true);
    EXPECT_EQ(batch.Rows(), (std::vector<std::string>{
                                "-  --------",
                                "- Tuning",
                                "- Colors",
                                "r = 0.7900000215 (0.0100000000 [0.0000000000 - 1.0000000000])",
                                "- List (..)",
                                "[0] = 1.0000000000",
                                "[1] = 2.0000000000",
                                "Enable = true ",
                            }));

    // The highlighted row stands at Pos.y, one row per line height, one tab shift per depth.
    ASSERT_GE(batch.texts.size(), 8u);
    // Text 6 is the highlighted row's name: rows 0 to 2 hold two texts each (marker and name), so
    // row 3 begins at index 6.
    const RecordingBatch::Text& name = batch.texts[6];  // "r" of the highlighted row at depth 3
    EXPECT_EQ(name.text, "r");
    EXPECT_EQ(name.x, 10.0f + 3 * 15);
    EXPECT_EQ(name.y, 240.0f);
    // The root row is three rows above the highlighted one, and each row is 20 units high here:
    // 240 - 3 * 20.
    EXPECT_EQ(batch.texts[0].y, 240.0f - 3 * 20);
    // Leaves {0.1, 0.6, 0.1} plus ActiveAdd {0.5, 0.5, 0.5} gives {0.6, 1.1, 0.6}, and the green
    // is capped at 1.
    const D3DCOLORVALUE highlighted = {0.6f, 1.0f, 0.6f, 1.0f};  // Leaves + ActiveAdd, capped at 1
    EXPECT_TRUE(SameColour(name.colour, highlighted));
    EXPECT_TRUE(SameColour(batch.texts[9].colour, style.Leaves));  // the blank after the value is plain
    const RecordingBatch::Text& value = batch.texts[8];
    EXPECT_EQ(value.x, 10.0f + 3 * 15 + 4 * RecordingBatch::kCharacterWidth);  // after "r" and " = "
    EXPECT_TRUE(batch.rects.empty());                                          // no background asked for

    // A narrow window and backgrounds: only rows within the distance are drawn, each on a rectangle.
    RecordingBatch narrow;
    TuningControl::TPanelStyle framed = style;
    // With a distance of 1, only the rows directly above and below the highlighted r are drawn:
    // Colors and List.
    framed.ShowedParametersDispl = 1;
    framed.EnableBackground = true;
    root.Draw(narrow, framed, 0, 0, " --------", 3, false);
    EXPECT_EQ(narrow.Rows(), (std::vector<std::string>{"- Colors", "r = 0.7900000215 (..)", "- List (..)"}));
    ASSERT_EQ(narrow.rects.size(), 3u);
    const RecordingBatch::Rect& rect = narrow.rects[1];
    const int width = static_cast<int>(std::string("r = 0.7900000215 (..)").size()) * RecordingBatch::kCharacterWidth;
    // Each rectangle is the text's box widened by BackgroundDispl: 3 units on each side and 5
    // units above and below, around a row height of 20.
    EXPECT_EQ(rect.left, 10 + 3 * 15 - 3);
    EXPECT_EQ(rect.top, 240 - 5);
    EXPECT_EQ(rect.right, 10 + 3 * 15 + width + 3);
    EXPECT_EQ(rect.bottom, 240 + 20 + 5);
}

// The disabled B draws no row, and the closed A draws "+ A" but none of its leaves.
TEST_F(TuningTree, HiddenAndClosedNodesDrawNothingBelowThem)
{
    Used("A.x");
    Used("B.y");
    root.SetOpen(true);
    root.FindBranch(TPath{"B"})->Disable();
    RecordingBatch batch;
    root.Draw(batch, PanelStyle(), 0, 0, "root", 0, false);
    EXPECT_EQ(batch.Rows(), (std::vector<std::string>{"- root", "+ A"}));
}
