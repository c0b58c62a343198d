/*
 * Tests TuningControl's paths and registrations. It covers how SplitPath cuts paths, how values
 * are found and created by path, defaults given by DefineValue, callbacks bound to one to five
 * paths, the change handler, and notification by path, prefix and all. It also covers regex rename
 * rules with the remapping of registrations, unregistering by pattern, and row selection in the
 * shown tree. CallLog records handler and callback calls as text in call order, so each test
 * compares the exact sequence of calls, and Take empties the record between steps. The fixture
 * feeds lines to the control's own loader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/Allocations/AllocationCounter.h"
#include "TuningTestSupport.h"
#include "Utils/TuningControl/StructLoader.h"
#include "Utils/TuningControl/TuningControl.h"

using TPath = TuningControl::TPath;

namespace {

// Records every call, from the change handler and from callbacks, as text in call order.
class CallLog : public TuningControl::CChangeHandler {
public:
    // The handler receives the path and the value passed to ChangeValue.
    void OnValueChanged(const std::string& path, float value) override { Add("handler " + path, {value}); }

    TuningControl::TCallback1 One(const std::string& name)
    {
        // The lambda captures this, so its calls are recorded in this log under the given name.
        return [this, name](float a) { Add(name, {a}); };
    }
    TuningControl::TCallback2 Two(const std::string& name)
    {
        return [this, name](float a, float b) { Add(name, {a, b}); };
    }

    // Values are truncated to int, so 0.79 is written as 0 and 3.5 as 3; a call with no values is
    // recorded as its name alone.
    void Add(const std::string& name, const std::vector<float>& values)
    {
        std::string call = name;
        for (const float value : values)
            call += " " + std::to_string(static_cast<int>(value));
        calls.push_back(call);
    }

    // Returns the calls so far and empties the record, so each check sees only the calls made
    // since the last Take.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
};

class TuningControlTest : public ::testing::Test {
protected:
    // Parses one line with mode 2 through the control's own loader, and stops the test if the line
    // fails.
    void Load(const std::string& line) { ASSERT_TRUE(tuning.GetLoader().ParseLine(line, 2)); }

    TuningControl tuning;
    CallLog log;
};

}  // namespace

TEST(TuningPaths, SplitAtRunsOfDots)
{
    const std::pair<const char*, TPath> cases[] = {
        {"a.b.c", {"a", "b", "c"}}, {"a..b", {"a", "b"}}, {"a.", {"a", ""}},
        {".a", {"", "a"}},          {"", {""}},           {"..a...b..", {"", "a", "b", ""}},
    };
    // A run of dots is one separator, but a leading or trailing dot gives an empty first or last
    // part, and the empty path is a single empty part.
    for (const auto& [path, parts] : cases)
        EXPECT_EQ(TuningControl::SplitPath(path), parts) << path;
}

// The frame reads tuned values by path: a value that exists is found by every spelling of its path, as
// SplitPath reads it, and without allocating.
TEST_F(TuningControlTest, AnExistingValueIsFoundByEverySpellingOfItsPathWithoutAllocating)
{
    const std::pair<const char*, const char*> spellings[] = {{"CameraSelector.BlackTime", "CameraSelector..BlackTime"},
                                                             {"a.", "a.."},
                                                             {".a", ".a"},
                                                             {"", ""},
                                                             {"..x...y..", ".x.y."}};
    for (const auto& [path, other] : spellings) {
        // The first GetValueRef creates the leaf. After that, both spellings must return the same
        // float and allocate nothing, which AllocationCounter checks across the lookups.
        float& value = tuning.GetValueRef(path);
        const size_t allocations = AllocationCounter::Count();
        EXPECT_EQ(&tuning.GetValueRef(path), &value) << path;
        EXPECT_EQ(&tuning.GetValueRef(other), &value) << other;
        EXPECT_TRUE(tuning.Exists(other)) << other;
        EXPECT_EQ(AllocationCounter::Count(), allocations) << path;
    }
    EXPECT_FALSE(tuning.Exists("a.b")) << "a is a leaf, not a branch";
    // Exists is true only for leaves, and the first spelling made CameraSelector a branch.
    EXPECT_FALSE(tuning.Exists("CameraSelector")) << "a branch is not a leaf";
}

TEST_F(TuningControlTest, ValueReferencesStayValidAsTheTreeGrows)
{
    // GetValueRef creates the leaf as an enabled, registered float reading 0, and returns a
    // reference into its first value.
    float& value = tuning.GetValueRef("Water.Reflection.Intensity");
    TuningControl::CLeaf& leaf = tuning.GetLeaf("Water.Reflection.Intensity");
    EXPECT_FALSE(leaf.IsDisabled());
    EXPECT_TRUE(leaf.GetValue(0)->IsRegistered());
    EXPECT_EQ(leaf.GetInfo().type, TuningControl::CLeafInfo::TypeFloat);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(&tuning.GetValueRef("Water.Reflection.Intensity"), &value);
    EXPECT_EQ(&tuning.GetValueRef("Water..Reflection.Intensity"), &value);  // a double dot is one
    // This maximum is later applied when Set writes a value.
    leaf.GetInfo().hasMaximum = true;
    leaf.GetInfo().maximum = 2.0f;

    // Hundreds of siblings, cousins and new branches.
    for (int i = 0; i < 400; ++i) {
        // 1200 new leaves are created: siblings, leaves in new branches, and top-level leaves. The
        // reference taken earlier must still point at the leaf's value afterwards.
        tuning.GetValueRef("Water.Reflection.Extra" + std::to_string(i));
        tuning.GetValueRef("Water.Group" + std::to_string(i) + ".Value");
        tuning.GetValueRef("Top" + std::to_string(i));
    }
    EXPECT_EQ(&tuning.GetValueRef("Water.Reflection.Intensity"), &value);
    value = 0.5f;
    EXPECT_EQ(tuning.GetLeaf("Water.Reflection.Intensity").GetValue(0)->GetCurrent(), 0.5f);
    // The value still reads the limits of its own leaf.
    tuning.GetLeaf("Water.Reflection.Intensity").GetValue(0)->Set(7.0f);
    // Set clamps 7 to the leaf's maximum of 2, and the old reference sees the result.
    EXPECT_EQ(value, 2.0f);
    EXPECT_TRUE(tuning.Exists("Water.Reflection.Extra399"));
    EXPECT_FALSE(tuning.Exists("Water.Reflection.Missing"));
    // Exists creates nothing, so asking a second time still finds no leaf.
    EXPECT_FALSE(tuning.Exists("Water.Reflection.Missing"));
}

TEST_F(TuningControlTest, DefinedDefaultsGiveWayToLoadedValues)
{
    Load("#Loaded 0.79");
    // The loaded 0.79 wins over the default 512. Defining the value enables the leaf, and the leaf
    // stays unmodified because its current value equals the stored one.
    EXPECT_EQ(tuning.DefineValue(512.0f, "Loaded"), 0.79f);
    EXPECT_FALSE(tuning.GetLeaf("Loaded").IsDisabled());
    EXPECT_FALSE(tuning.GetLeaf("Loaded").IsModified());

    // With no loaded leaf, the default becomes the current value while the stored value stays 0,
    // so the leaf counts as modified.
    float& created = tuning.DefineValue(512.0f, "Water.Size");
    EXPECT_EQ(created, 512.0f);
    EXPECT_EQ(tuning.GetLeaf("Water.Size").GetValue(0)->GetStored(), 0.0f);
    EXPECT_TRUE(tuning.GetLeaf("Water.Size").IsModified());
    // A second define returns the same float and keeps 512, ignoring the new default of 1.
    EXPECT_EQ(&tuning.DefineValue(1.0f, "Water.Size"), &created);
    EXPECT_EQ(created, 512.0f);

    // Asking for all values of a new path creates a multi-value leaf holding a single 0.
    const std::vector<float> values = tuning.GetAllValues("List");
    EXPECT_EQ(values, std::vector<float>{0.0f});
    EXPECT_TRUE(tuning.GetLeaf("List").IsMultiValue());
}

TEST_F(TuningControlTest, RegistrationsAreCalledAtOnceAndOnChangesAfterTheHandler)
{
    tuning.SetChangeHandler(&log);
    Load("#Colors.Add 0.79 (-3)");
    // Register calls the callback at once with the leaf's current value, 0.79 from the loaded
    // line.
    tuning.Register("Colors.Add", [&](float value) { log.Add("first " + std::to_string(value), {}); });
    EXPECT_EQ(log.Take(), std::vector<std::string>{"first 0.790000"});
    EXPECT_FALSE(tuning.GetLeaf("Colors.Add").IsDisabled());  // asking enables the leaf

    tuning.Register("Colors.Add", log.One("second"));
    // Registrations are kept per exact path, so neither Colors nor Colors.Add.More is reached by a
    // change to Colors.Add.
    tuning.Register("Colors", log.One("shorter"));
    tuning.Register("Colors.Add.More", log.One("longer"));
    log.Take();

    // The leaf was changed by the caller; ChangeValue only tells.
    tuning.ChangeValue("Colors.Add", 3.0f);
    // ChangeValue calls the handler first, then the path's callbacks in the order they were
    // registered, each with the value passed in.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"handler Colors.Add 3", "first 3.000000", "second 3"}));
    EXPECT_EQ(tuning.GetValueRef("Colors.Add"), 0.79f);

    // NotifyPath reads the leaf and does not tell the handler.
    tuning.GetValueRef("Colors.Add") = 5.0f;
    tuning.NotifyPath("Colors.Add");
    // NotifyPath passes the leaf's current value, 5, to the callbacks.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"first 5.000000", "second 5"}));

    // Without a handler a change still reaches the callbacks.
    tuning.SetChangeHandler(nullptr);
    tuning.ChangeValue("Colors", 2.0f);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"shorter 2"});
}

TEST_F(TuningControlTest, BindingsOfSeveralPathsAreStoredUnderEachOfThem)
{
    Load("Fog.A 1");
    tuning.Register2("Fog.A", "Fog.B", log.Two("f"));
    // Register2 calls the callback at once with both leaves' values; Fog.B is created and reads 0.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"f 1 0"});
    tuning.GetValueRef("Fog.B") = 2.0f;
    tuning.ChangeValue("Fog.A", 9.0f);  // the values come from the leaves
    tuning.ChangeValue("Fog.B", 9.0f);
    // A change to either path calls the binding once, with both values read from the leaves, 1 and
    // 2, not the 9 passed in.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"f 1 2", "f 1 2"}));
    tuning.Register("Fog.A", log.One("one"));
    log.Take();
    tuning.NotifyAll();  // one-value bindings first, then a binding once per path
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"one 1", "f 1 2", "f 1 2"}));

    // New leaves of a binding are created last path first.
    tuning.Register3("New.x", "New.y", "New.z", [](float, float, float) {});
    std::vector<std::string> names;
    for (const auto& [name, leaf] : tuning.GetRoot().FindBranch(TPath{"New"})->GetLeaves())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"z", "y", "x"}));

    // Four and five paths, with a path named twice.
    std::vector<float> four;
    tuning.Register4("Fog.A", "Fog.B", "Fog.A", "Fog.C", [&](float a, float b, float c, float d) {
        four = {a, b, c, d};
    });
    // A path named twice gets the same value in both places, so Fog.A gives 1 as both a and c;
    // Fog.C is new and reads 0.
    EXPECT_EQ(four, (std::vector<float>{1, 2, 1, 0}));
    int calls = 0;
    tuning.Register5("Fog.A", "Fog.B", "Fog.C", "Fog.D", "Fog.E", [&](float, float, float, float, float) { ++calls; });
    // The count is reset after Register5's own immediate call. A change to Fog.A then calls the
    // five-path binding once, and calls the four-path binding as well.
    calls = 0;
    four.clear();
    tuning.ChangeValue("Fog.A", 0.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(four.empty());
}

TEST_F(TuningControlTest, NotifyPrefixReachesEveryPathThatBeginsWithIt)
{
    tuning.Register("Grass.Wave.X", log.One("x"));
    tuning.Register2("Grass.Wave.Y", "Other", log.Two("pair"));
    tuning.Register("Grass.WaveSpeed", log.One("speed"));
    tuning.Register("Grass", log.One("grass"));
    tuning.Register("Other", log.One("other"));
    log.Take();
    tuning.NotifyPrefix("Grass.Wave.");
    // Prefixes are matched as plain strings: "Grass.Wave." reaches Grass.Wave.X and the pair
    // holding Grass.Wave.Y, but not Grass.WaveSpeed or Grass. The pair is called once even though
    // it is also registered under Other.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"x 0", "pair 0 0"}));
    tuning.NotifyPrefix("Grass.WaveSpeed");
    EXPECT_EQ(log.Take(), std::vector<std::string>{"speed 0"});
}

TEST_F(TuningControlTest, RenameRulesRewriteWholePaths)
{
    // Group 1 takes the shortest text after 'ump_' up to an underscore, and group 2 the last part,
    // all over the whole path. For example, "Scene.Materials.bump_Sand_Wet_2.Diffuse.x" gives Sand
    // and x. A path that does not match gives "".
    const char* sceneRule = ".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)";
    tuning.RemapPaths(sceneRule, "BumpMaterials.\\1.\\2");
    const std::pair<const char*, const char*> cases[] = {
        {"Scene.Materials.Bump_Rock_01.Shininess", "BumpMaterials.Rock.Shininess"},
        {"Scene.Materials.bump_Sand_Wet_2.Diffuse.x", "BumpMaterials.Sand.x"},
        {"Scene.Materials.Rock_01.Shininess", ""},
        {"Scene.Materials.Bump_Rock.Shininess", ""},  // no '_' after the group
    };
    for (const auto& [path, renamed] : cases)
        EXPECT_EQ(tuning.ApplyRenameRules(path), renamed) << path;

    // The replacement's own escapes; the first rule that matches wins.
    TuningControl other;
    other.RemapPaths("(a)(b)", "[&] \\2\\1 \\9 \\& \\\\ end\\");
    other.RemapPaths(".*", "never");
    EXPECT_EQ(other.ApplyRenameRules("ab"), "[ab] ba  & \\ end");
    EXPECT_EQ(other.ApplyRenameRules("x"), "never");
}

TEST_F(TuningControlTest, RemappingMovesOneValueRegistrations)
{
    Load("Scene.Materials.Bump_Rock_A.Gloss 3");
    tuning.Register("Scene.Materials.Bump_Rock_A.Gloss", log.One("a"));
    tuning.Register("Scene.Materials.Bump_Rock_B.Gloss", log.One("b"));
    tuning.Register2("Scene.Materials.Bump_Rock_A.Gloss", "Other", log.Two("pair"));
    tuning.Register("Scene.Plain", log.One("plain"));
    log.Take();

    // Both Bump_Rock_A and Bump_Rock_B rename to BumpMaterials.Rock.Gloss, so the 2 moved
    // one-value callbacks share a new leaf reading 0 and are each called with it. The old leaves
    // are left disabled.
    EXPECT_EQ(tuning.RemapPaths(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2"), 2);
    // Both moved callbacks are called once with the new, shared leaf's value.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"a 0", "b 0"}));
    EXPECT_TRUE(tuning.GetLeaf("Scene.Materials.Bump_Rock_A.Gloss").IsDisabled());
    EXPECT_TRUE(tuning.GetLeaf("Scene.Materials.Bump_Rock_B.Gloss").IsDisabled());
    EXPECT_FALSE(tuning.GetLeaf("BumpMaterials.Rock.Gloss").IsDisabled());

    // The one-value callbacks are gone from the old path, and the pair still reads the old leaf's
    // 3 and Other's 0.
    tuning.ChangeValue("Scene.Materials.Bump_Rock_A.Gloss", 1.0f);  // only the wider binding stayed
    EXPECT_EQ(log.Take(), std::vector<std::string>{"pair 3 0"});
    // The moved callbacks receive the value passed in, 4, in the order they were registered.
    tuning.ChangeValue("BumpMaterials.Rock.Gloss", 4.0f);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"a 4", "b 4"}));

    // A later registration under an old-style path stays where it is until the next remap.
    tuning.Register("Scene.Materials.Bump_Sand_A.Gloss", log.One("late"));
    log.Take();
    tuning.ChangeValue("Scene.Materials.Bump_Sand_A.Gloss", 1.0f);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"late 1"});
}

TEST_F(TuningControlTest, ARuleThatKeepsAPathLeavesItsRegistrationsAlone)
{
    tuning.Register("Keep.Me", log.One("kept"));
    log.Take();
    // '&' puts the whole match back, so the path stays the same: nothing moves, the count is 0 and
    // no callback runs.
    EXPECT_EQ(tuning.RemapPaths("Keep\\..*", "&"), 0);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_FALSE(tuning.GetLeaf("Keep.Me").IsDisabled());
    tuning.ChangeValue("Keep.Me", 1.0f);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"kept 1"});
}

TEST_F(TuningControlTest, UnregisteringByPatternDropsBindingsOfEveryWidth)
{
    tuning.Register("Scene.A", log.One("one"));
    tuning.Register2("Scene.B", "Keep.B", log.Two("two"));
    tuning.Register5("Scene.C", "Keep.C1", "Keep.C2", "Keep.C3", "Keep.C4",
                     [&](float, float, float, float, float) { log.Add("five", {}); });
    tuning.Register("Keep.A", log.One("kept"));
    tuning.Register("NotScene.A", log.One("not"));
    log.Take();
    // Scene.A's own registration goes. Bindings of several paths stay under their Keep paths, and
    // NotScene.A stays because the pattern does not match it. NotifyAll then calls one-value
    // bindings first, then each wider binding once per path it is still under: once for the pair,
    // four times for the five-path binding.
    tuning.UnregisterMatching("Scene");
    tuning.NotifyAll();
    // A binding of several paths goes only from under the paths that match.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"kept 0", "not 0", "two 0 0", "five", "five", "five", "five"}));
}

TEST_F(TuningControlTest, SelectionStaysWithinTheShownRows)
{
    // Hidden.z loads disabled, and Hidden gives no row in the shown tree.
    for (const char* line : {"A.x 1", "A.y 2", "#Hidden.z 3", "B 4"})
        Load(line);
    tuning.GetRoot().SetOpen(true);
    tuning.SelectRow(0);
    // Row 0 is the root, and its sub index is -1.
    EXPECT_EQ(tuning.GetSelectedNode(), &tuning.GetRoot());
    EXPECT_EQ(tuning.GetSelectedSubIndex(), -1);

    // Rows: root, A (closed), B.
    tuning.SelectRow(100);
    EXPECT_EQ(tuning.GetSelectedRow(), 2);
    EXPECT_EQ(tuning.GetSelectedPath(), "B");
    EXPECT_TRUE(tuning.GetLeaf("B").IsHighlighted());
    tuning.SelectRow(-100);
    EXPECT_EQ(tuning.GetSelectedRow(), 0);
    EXPECT_FALSE(tuning.GetLeaf("B").IsHighlighted());

    // Opening A gives the rows root, A, A.x, A.y and B, so A.y is row 3; the sub index asked as -1
    // comes back as 0.
    tuning.SelectPath(TPath{"A", "y"}, -1);  // opens A on the way
    EXPECT_EQ(tuning.GetSelectedRow(), 3);
    EXPECT_EQ(tuning.GetSelectedPath(), "A.y");
    EXPECT_EQ(tuning.GetSelectedSubIndex(), 0);
    // A hidden or missing path moves the selection back to row 0.
    tuning.SelectPath(TPath{"Hidden", "z"}, -1);
    EXPECT_EQ(tuning.GetSelectedRow(), 0);
    tuning.SelectPath(TPath{"Missing"}, -1);
    EXPECT_EQ(tuning.GetSelectedRow(), 0);

    // Closing every node also leaves the selected path empty.
    tuning.SetOpenAll(false);
    EXPECT_FALSE(tuning.GetRoot().FindBranch(TPath{"A"})->IsOpen());
    EXPECT_EQ(tuning.GetSelectedPath(), "");
}
