/*
 * Tests the tuning panel's key handling, filter, header and row drawing, style reading and saving,
 * all through a TuningControl loaded from a small text tree written to a temporary folder. The
 * fixture loads kTree, installs a handler that records each committed change, and answers the
 * control's key-down queries from a set of held modifiers, so PressWith can simulate Shift or
 * Control held while other keys go to OnKey. Tests then read results back through leaves, the
 * filter, the selected path, recorded draw batches and the files Save writes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Support/Files.h"
#include "Support/RecordingTextBatch.h"
#include "Support/TempFolder.h"
#include "Utils/TuningControl/StructLoader.h"
#include "Utils/TuningControl/TuningControl.h"

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::Pair;
using TestSupport::RecordingBatch;
using CLeaf = TuningControl::CLeaf;
using TPath = TuningControl::TPath;

namespace {

// Key codes passed to OnKey; kShift and kControl are never pressed themselves but only reported as
// held through the key-down query.
constexpr unsigned kShift = 16;
constexpr unsigned kControl = 17;
constexpr unsigned kBackspace = 8;
constexpr unsigned kTab = 9;
constexpr unsigned kEnter = 13;
constexpr unsigned kDelete = 46;
constexpr unsigned kNumpadPlus = 107;
constexpr unsigned kNumpadMinus = 109;
constexpr unsigned kMinus = 189;
constexpr unsigned kFullStop = 190;

class TempDir : public TestSupport::TempFolder {
public:
    TempDir() : TempFolder("quillmere-panel") {}
};

// Keeps every path and value the control reports, in order, so tests can tell which key presses
// commit a value and which only change the view.
class RecordingHandler : public TuningControl::CChangeHandler {
public:
    void OnValueChanged(const std::string& path, float value) override { changes.emplace_back(path, value); }
    std::vector<std::pair<std::string, float>> changes;
};

// The tests rely on Height having step exponent -2 and range 0 to 1, Count being whole-numbered
// with exponent 0, the [] leaves holding two values and one value, and Sky.Mode starting on a
// named value.
constexpr const char* kTree = "Tuning.EnableDraw 1 (bool)\n"
                              "Tuning.EnableBackground 0 (bool)\n"
                              "Water.Wave.Height 0.79 0.01 <0, 1>\n"
                              "Water.Wave.Count 3 (int)\n"
                              "Water.Colour[] 0.5; 0.25\n"
                              "Water.Single[] 7\n"
                              "Sky.Tint 0\n"
                              "Sky.Wattage 2\n"
                              "Sky.Mode 1 {Day = 1} {Night = 2}\n";

class TuningPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        Load(kTree);
        m_Control.SetChangeHandler(&m_Handler);
        // The control asks this query whether a key is held; answering from m_Down lets tests hold
        // modifiers without real input.
        m_Control.SetKeyDownQuery([this](unsigned key) { return m_Down.count(key) > 0; });
    }

    // ASSERT_TRUE inside a void helper only returns from this helper, so the calling test carries
    // on after a failed load.
    void Load(const std::string& text)
    {
        const std::string path = m_Dir.File("tree.txt");
        TestSupport::WriteFile(path, text);
        ASSERT_TRUE(m_Control.LoadFromFile(path, 0, TuningControl::CStructLoader::ModeKeepDisabled));
    }

    void Press(std::initializer_list<unsigned> keys)
    {
        for (unsigned key : keys)
            m_Control.OnKey(key);
    }
    // The modifier is held only while these keys are sent and released afterwards, so later Press
    // calls see it up.
    void PressWith(unsigned modifier, std::initializer_list<unsigned> keys)
    {
        m_Down.insert(modifier);
        Press(keys);
        m_Down.erase(modifier);
    }

    // A valueIndex of -1 selects the leaf row itself rather than one of its values; the assert
    // checks that the split path reads back as the same dotted text.
    void Select(const std::string& path, int valueIndex = -1)
    {
        m_Control.SelectPath(TuningControl::SplitPath(path), valueIndex);
        ASSERT_EQ(m_Control.GetSelectedPath(), path);
    }

    CLeaf& Leaf(const std::string& path) { return m_Control.GetLeaf(path); }
    float Value(const std::string& path, int index = 0) { return Leaf(path).GetValue(index)->GetCurrent(); }

    TempDir m_Dir;
    TuningControl m_Control;
    RecordingHandler m_Handler;
    std::set<unsigned> m_Down;
};

// Register hands the callback the current value at once, so seen starts with 0 before X turns
// drawing on and adds 1. While EnableDraw is 0, stepping, filter typing and selection keys all
// leave the state as loaded.
TEST_F(TuningPanelTest, OnlyXWorksWhileThePanelIsHidden)
{
    Load("Tuning.EnableDraw 0 (bool)\nSky.Tint 0.5\n");
    std::vector<float> seen;
    m_Control.Register("Tuning.EnableDraw", [&](float value) { seen.push_back(value); });
    Select("Sky.Tint");
    Press({'W', 'A', kFullStop});
    PressWith(kControl, {'S'});
    EXPECT_FLOAT_EQ(Value("Sky.Tint"), 0.5f);
    EXPECT_EQ(m_Control.GetFilter().GetText(), "");
    EXPECT_EQ(m_Control.GetSelectedPath(), "Sky.Tint");

    Press({'X'});
    EXPECT_EQ(m_Control.GetValueRef("Tuning.EnableDraw"), 1.0f);
    EXPECT_THAT(m_Handler.changes, ElementsAre(Pair("Tuning.EnableDraw", 1.0f)));
    EXPECT_THAT(seen, ElementsAre(0.0f, 1.0f));
    Press({'W'});
    EXPECT_NE(Value("Sky.Tint"), 0.5f);
}

TEST_F(TuningPanelTest, SwitchKeys)
{
    Press({'Z'});
    EXPECT_EQ(m_Control.GetValueRef("Tuning.EnableBackground"), 1.0f);
    EXPECT_TRUE(m_Handler.changes.empty());  // the background switch tells no one
    Press({'Z'});
    EXPECT_EQ(m_Control.GetValueRef("Tuning.EnableBackground"), 0.0f);
    const bool details = m_Control.GetShowDetails();
    Press({'I'});
    EXPECT_NE(m_Control.GetShowDetails(), details);
}

// One step is 10^-2, so S takes 0.79 to 0.78. At the upper bound 1.0, W leaves the value where it
// is yet still reports a commit, raising the count to 2.
TEST_F(TuningPanelTest, StepKeysStayInRangeAndCommit)
{
    Select("Water.Wave.Height");
    ASSERT_EQ(Leaf("Water.Wave.Height").GetInfo().stepExponent, -2);
    Press({'S'});
    EXPECT_NEAR(Value("Water.Wave.Height"), 0.78f, 1e-6);
    EXPECT_THAT(m_Handler.changes, ElementsAre(Pair("Water.Wave.Height", Value("Water.Wave.Height"))));
    Leaf("Water.Wave.Height").GetValue(0)->Set(1.0f);
    Press({'W'});
    EXPECT_EQ(Value("Water.Wave.Height"), 1.0f);
    EXPECT_EQ(m_Handler.changes.size(), 2u);
}

// E raises the exponent from 0 to 1, so W adds 10 and takes 3 to 13. Of the two D presses, the
// first lowers it back to 0 and the second leaves it there because the leaf holds whole numbers.
TEST_F(TuningPanelTest, ExponentKeysOfAnIntLeafNeverGoBelowWholeSteps)
{
    Select("Water.Wave.Count");
    CLeaf& count = Leaf("Water.Wave.Count");
    ASSERT_EQ(count.GetInfo().stepExponent, 0);
    Press({'E'});
    EXPECT_EQ(count.GetInfo().stepExponent, 1);
    Press({'W'});
    EXPECT_EQ(Value("Water.Wave.Count"), 13.0f);
    Press({'D', 'D'});
    EXPECT_EQ(count.GetInfo().stepExponent, 0);
    EXPECT_EQ(m_Handler.changes.size(), 1u);  // the exponent keys commit nothing
}

// Typed characters are held back until Enter, and both minus keys type a minus sign. Height clamps
// -0.5 to its lower bound 0.
TEST_F(TuningPanelTest, TypedTextIsAppliedByEnter)
{
    struct {
        const char* path;
        unsigned minusKey;
        float expected;
    } cases[] = {
        {"Sky.Tint", kMinus, -0.5f},
        {"Sky.Tint", kNumpadMinus, -0.5f},
        {"Water.Wave.Height", kMinus, 0.0f},  // held within the range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Leaf(c.path).GetValue(0)->Set(0.25f);
        m_Handler.changes.clear();
        Select(c.path);
        Press({c.minusKey, '0', kFullStop, '5'});
        EXPECT_EQ(Value(c.path), 0.25f);
        EXPECT_TRUE(m_Handler.changes.empty());
        Press({kEnter});
        EXPECT_FLOAT_EQ(Value(c.path), c.expected);
        EXPECT_THAT(m_Handler.changes, ElementsAre(Pair(c.path, c.expected)));
    }
}

// N turns named mode off and then on again, and W moves from Day (1) to the next named value,
// Night (2). Sky.Tint has no named values, so N cannot turn the mode on there.
TEST_F(TuningPanelTest, NamedModeKeyNeedsNamedValues)
{
    Select("Sky.Mode");
    ASSERT_TRUE(Leaf("Sky.Mode").IsNamedMode(0));  // loaded on a named value
    Press({'N'});
    EXPECT_FALSE(Leaf("Sky.Mode").IsNamedMode(0));
    Press({'N', 'W'});
    EXPECT_TRUE(Leaf("Sky.Mode").IsNamedMode(0));
    EXPECT_EQ(Value("Sky.Mode"), 2.0f);  // the next named value
    Select("Sky.Tint");
    Press({'N'});
    EXPECT_FALSE(Leaf("Sky.Tint").IsNamedMode(0));
    EXPECT_EQ(m_Handler.changes.size(), 4u);
}

// Numpad plus does nothing while the leaf is closed. Once Tab opens it, the first insert puts a 0
// at the front and selects it. After 'A', the next insert goes after value 1, giving four values
// with the new zero at index 2, which becomes selected. Shift+Delete removes the selected value,
// but on the one-valued Water.Single the value stays and a commit of 7 is still reported.
TEST_F(TuningPanelTest, InsertAndRemoveValuesOfAMultiValuedLeaf)
{
    Select("Water.Colour");
    ASSERT_EQ(m_Control.GetSelectedSubIndex(), -1);
    Press({kNumpadPlus});  // closed: nothing
    EXPECT_EQ(Leaf("Water.Colour").GetValues().size(), 2u);
    Press({kTab, kNumpadPlus});
    EXPECT_EQ(m_Control.GetAllValues("Water.Colour"), (std::vector<float>{0.0f, 0.5f, 0.25f}));
    EXPECT_EQ(m_Control.GetSelectedSubIndex(), 0);
    EXPECT_THAT(m_Handler.changes, ElementsAre(Pair("Water.Colour", 0.0f)));

    Press({'A', kNumpadPlus});  // after value 1
    EXPECT_EQ(m_Control.GetAllValues("Water.Colour"), (std::vector<float>{0.0f, 0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(m_Control.GetSelectedSubIndex(), 2);
    PressWith(kShift, {kDelete});
    EXPECT_EQ(m_Control.GetAllValues("Water.Colour"), (std::vector<float>{0.0f, 0.5f, 0.25f}));

    Select("Water.Single");
    Press({kTab, 'A'});
    ASSERT_EQ(m_Control.GetSelectedSubIndex(), 0);
    m_Handler.changes.clear();
    PressWith(kShift, {kDelete});
    EXPECT_EQ(m_Control.GetAllValues("Water.Single"), std::vector<float>{7.0f});
    EXPECT_THAT(m_Handler.changes, ElementsAre(Pair("Water.Single", 7.0f)));
}

// With Shift held, W and Tab leave the branch closed. Shift+Delete on a branch disables every leaf
// below it and leaves the branch with no rows, while the sibling Sky branch is untouched.
TEST_F(TuningPanelTest, ShiftDeleteDisablesABranchAndShiftIgnoresOtherKeys)
{
    Select("Water");
    PressWith(kShift, {'W', kTab});
    EXPECT_FALSE(m_Control.GetRoot().FindChildBranch("Water")->IsOpen());
    PressWith(kShift, {kDelete});
    EXPECT_EQ(m_Control.GetRoot().FindChildBranch("Water")->GetRowCount(), 0);
    EXPECT_TRUE(Leaf("Water.Wave.Height").IsDisabled());
    EXPECT_TRUE(Leaf("Water.Colour").IsDisabled());
    EXPECT_FALSE(Leaf("Sky.Tint").IsDisabled());
}

// Tab toggles a branch open and closed but does not open a single-valued leaf. After key 116 opens
// every level, key 117 leaves Water closed.
TEST_F(TuningPanelTest, TabOpensBranchesAndHeaderRowsOnly)
{
    Select("Sky");
    Press({kTab});
    EXPECT_TRUE(m_Control.GetRoot().FindChildBranch("Sky")->IsOpen());
    Press({kTab});
    EXPECT_FALSE(m_Control.GetRoot().FindChildBranch("Sky")->IsOpen());
    Select("Sky.Tint");
    Press({kTab});
    EXPECT_FALSE(Leaf("Sky.Tint").IsOpen());
    Press({116});  // F5 opens everything
    EXPECT_TRUE(m_Control.GetRoot().FindChildBranch("Water")->FindChildBranch("Wave")->IsOpen());
    Press({117});
    EXPECT_FALSE(m_Control.GetRoot().FindChildBranch("Water")->IsOpen());
}

// With Control held, letters go into the filter and Tab adds nothing. Tuning is hidden because
// nothing in it matches. Sky is opened because its Wattage leaf matches. Every leaf under Water
// stays visible because the branch name itself matches. Backspace drops one character and Delete
// clears the filter, and neither moves the selection. Full stop types '.' and minus types '_',
// giving "S.T_1".
TEST_F(TuningPanelTest, ControlLettersFilterAndBackspaceKeepsTheSelection)
{
    Select("Sky.Wattage");
    PressWith(kControl, {'W', 'A', 'T', kTab});
    EXPECT_EQ(m_Control.GetFilter().GetText(), "WAT");
    auto& root = m_Control.GetRoot();
    EXPECT_FALSE(root.FindChildBranch("Tuning")->IsVisible());
    EXPECT_TRUE(root.FindChildBranch("Sky")->IsOpen());  // leads to a leaf that matches
    EXPECT_TRUE(Leaf("Water.Wave.Height").IsVisible());  // below a branch that matches
    EXPECT_TRUE(Leaf("Sky.Wattage").IsVisible());
    EXPECT_FALSE(Leaf("Sky.Tint").IsVisible());

    Select("Sky.Wattage");
    Press({kBackspace});
    EXPECT_EQ(m_Control.GetFilter().GetText(), "WA");
    EXPECT_EQ(m_Control.GetSelectedPath(), "Sky.Wattage");
    Press({kDelete});
    EXPECT_EQ(m_Control.GetFilter().GetText(), "");
    EXPECT_TRUE(root.FindChildBranch("Tuning")->IsVisible());
    EXPECT_EQ(m_Control.GetSelectedPath(), "Sky.Wattage");

    PressWith(kControl, {'S', kFullStop, 'T', kMinus, '1'});
    EXPECT_EQ(m_Control.GetFilter().GetText(), "S.T_1");
}

// SetText collapses repeated dots, trims spaces and keeps a trailing dot, but words come only from
// the non-empty parts. On an unreadable character such as '-' it returns false and keeps the text
// typed before it. "SKY.TI" then matches Sky.Tint but not Sky.Wattage.
TEST_F(TuningPanelTest, FilterTextKeepsItsWordsAndATrailingDot)
{
    struct {
        const char* typed;
        bool read;
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"SKY..TI", true, "SKY.TI", {"SKY", "TI"}},
        {" SKY . ", true, "SKY", {"SKY"}},
        {"SKY.", true, "SKY.", {"SKY"}},
        {"...", true, ".", {}},
        {"SKY-X", false, "SKY", {"SKY"}},
        {"", true, "", {}},
    };
    auto& filter = m_Control.GetFilter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(filter.SetText(c.typed), c.read);
        EXPECT_EQ(filter.GetText(), c.text);
        EXPECT_EQ(filter.GetWords(), c.words);
    }
    filter.SetText("SKY.TI");
    EXPECT_FALSE(Leaf("Sky.Wattage").IsVisible());
    EXPECT_TRUE(Leaf("Sky.Tint").IsVisible());
    filter.Clear();
    EXPECT_TRUE(filter.Backspace());
}

// Both expected y values fit Pos.y minus (7 + 2) line heights: 240 - 9*20 = 60 at scale 1 and 240
// - 9*10 = 150 at scale 0.5. The x of 10 comes from the 10.7 position. The filter text follows the
// path in the Filter colour and font scale, and a background rectangle appears only once
// EnableBackground is set.
TEST_F(TuningPanelTest, HeaderStandsTwoLinesAboveTheHighestRow)
{
    TuningControl::TPanelStyle style;
    style.Pos = {10.7f, 240.0f};
    style.ShowedParametersDispl = 7;
    style.BackgroundDispl = {3.0f, 5.0f};
    style.Path = {1, 0, 0, 1};
    style.Filter = {0, 1, 0, 1};
    Select("Sky.Tint");
    {
        RecordingBatch batch;
        m_Control.DrawHeader(batch, style);
        ASSERT_EQ(batch.texts.size(), 1u);
        EXPECT_EQ(batch.texts[0].text, "Sky.Tint");
        EXPECT_EQ(batch.texts[0].x, 10.0f);
        EXPECT_EQ(batch.texts[0].y, 60.0f);
        EXPECT_TRUE(batch.rects.empty());
    }
    m_Control.GetFilter().SetText("TI");
    style.EnableBackground = true;
    style.FontScale = 0.5f;
    RecordingBatch batch;
    m_Control.DrawHeader(batch, style);
    ASSERT_EQ(batch.texts.size(), 2u);
    EXPECT_EQ(batch.texts[0].y, 150.0f);
    EXPECT_EQ(batch.texts[1].text, " (TI)");
    EXPECT_EQ(batch.texts[1].x, 90.0f);
    EXPECT_EQ(batch.texts[1].colour.g, 1.0f);
    EXPECT_EQ(batch.texts[1].scale, 0.5f);
    EXPECT_THAT(batch.rects, ElementsAre(FieldsAre(7, 145, 143, 165)));
}

// Single-space texts are padding and are dropped before checking. With ShowedParametersDispl 1,
// the window drawn around Sky.Tint reaches Wattage but not Mode.
TEST_F(TuningPanelTest, DrawShowsTheRowsAroundTheSelection)
{
    TuningControl::TPanelStyle style;
    style.Pos = {0.0f, 100.0f};
    style.ShowedParametersDispl = 1;
    Select("Sky.Tint");
    RecordingBatch batch;
    m_Control.Draw(batch, style);
    std::vector<std::string> rows;
    for (const auto& text : batch.texts)
        if (text.text != " ")
            rows.push_back(text.text);
    EXPECT_THAT(rows, testing::Contains("Sky.Tint"));
    EXPECT_THAT(rows, testing::Contains("Tint"));
    EXPECT_THAT(rows, testing::Contains("Wattage"));
    EXPECT_THAT(rows, testing::Not(testing::Contains("Mode")));
}

// Fractional values are cut toward zero, so 15.7 gives 15 and -3.9 gives -3. Any non-zero value
// such as 0.2 turns a flag on. Fields with no leaf keep their defaults, such as alpha 1 and
// FontScale 1, and reading the style creates the missing leaves, which is what the Exists checks
// show.
TEST_F(TuningPanelTest, PanelStyleComesFromLeavesBelowThePrefix)
{
    Load("Panel.Colors.Path.g 0.5\nPanel.TabShift 15.7\nPanel.EnableBackground 0.2\nPanel.Pos.y 240\n"
         "Panel.ShowedParametersDispl -3.9\n");
    const TuningControl::TPanelStyle style = m_Control.GetPanelStyle("Panel");
    EXPECT_EQ(style.Path.g, 0.5f);
    EXPECT_EQ(style.Path.a, 1.0f);
    EXPECT_EQ(style.TabShift, 15);
    EXPECT_TRUE(style.EnableBackground);
    EXPECT_EQ(style.Pos.y, 240.0f);
    EXPECT_EQ(style.ShowedParametersDispl, -3);
    EXPECT_EQ(style.FontScale, 1.0f);
    EXPECT_TRUE(m_Control.Exists("Panel.Colors.ActiveAdd.b"));
    EXPECT_TRUE(m_Control.Exists("Panel.BackgroundDispl.x"));
}

// After seven saves the file holds 7, .bak1 through .bak5 hold 6 down to 2, and no sixth backup or
// leftover .tmp file exists. The value lines come before the open-branch lines marked with '%',
// and the file ends with the selected path in parentheses.
TEST_F(TuningPanelTest, SaveKeepsFiveRotatingBackups)
{
    const std::string file = m_Dir.File("values.txt");
    Select("Sky.Tint");
    for (int save = 1; save <= 7; ++save) {
        Leaf("Sky.Tint").GetValue(0)->Set(static_cast<float>(save));
        ASSERT_TRUE(m_Control.Save(file));
    }
    EXPECT_THAT(TestSupport::ReadFile(file), HasSubstr("Sky.Tint 7.0000000000\r\n"));
    for (int backup = 1; backup <= 5; ++backup)
        EXPECT_THAT(TestSupport::ReadFile(file + ".bak" + std::to_string(backup)),
                    HasSubstr("Sky.Tint " + std::to_string(7 - backup) + ".0000000000\r\n"));
    EXPECT_FALSE(std::filesystem::exists(file + ".bak6"));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    const std::string text = TestSupport::ReadFile(file);
    const size_t lastValue = text.find("Sky.Mode");
    const size_t openState = text.find("%Sky \r\n");
    ASSERT_NE(openState, std::string::npos);
    EXPECT_LT(lastValue, openState);
    EXPECT_TRUE(text.ends_with("(Sky.Tint) \r\n"));
}

// A directory at the .tmp path stops the new text being written. Save then returns false and
// leaves the main file, .bak1 and the backup count as they were.
TEST_F(TuningPanelTest, FailedSaveKeepsThePreviousFiles)
{
    const std::string file = m_Dir.File("values.txt");
    ASSERT_TRUE(m_Control.Save(file));
    ASSERT_TRUE(m_Control.Save(file));
    const std::string saved = TestSupport::ReadFile(file);
    const std::string backup = TestSupport::ReadFile(file + ".bak1");
    std::filesystem::create_directory(file + ".tmp");  // the new text cannot be written
    Leaf("Sky.Tint").GetValue(0)->Set(9.0f);
    EXPECT_FALSE(m_Control.Save(file));
    EXPECT_EQ(TestSupport::ReadFile(file), saved);
    EXPECT_EQ(TestSupport::ReadFile(file + ".bak1"), backup);
    EXPECT_FALSE(std::filesystem::exists(file + ".bak2"));
}

// A freshly loaded tree is unmodified, and one W step on a shown leaf is enough to change that.
TEST_F(TuningPanelTest, IsModifiedFollowsTheVisibleValues)
{
    EXPECT_FALSE(m_Control.IsModified());
    Select("Sky.Tint");
    Press({'W'});
    EXPECT_TRUE(m_Control.IsModified());
}

}  // namespace
