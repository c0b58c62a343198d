/*
 * Checks the tuning text shipped as a resource and its load and save round trip. Loading it must
 * log nothing and give the expected top-level names, leaf descriptions and values. Writing it back
 * after the enabled values have been asked for must reproduce the resource byte for byte and load
 * again to the same tree. Further tests cover the stop on a line of blanks in LoadFromFile, the
 * reporting loader that reads on past failed lines, and a load with nothing to read. LogCapture
 * collects the messages logged while it lives, TempDir supplies the files to load, and the helpers
 * stand in for the program's components and the panel's save.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TuningTestSupport.h"
#include "Utils/TuningControl/StructLoader.h"
#include "Utils/TuningControl/TuningControl.h"

using TPath = TuningControl::TPath;

namespace {

// Mode passed to the file loaders so that lines marked '#' load as disabled leaves instead of
// being dropped or losing the mark, which keeps them in both the tree and the saved text.
constexpr int kKeepDisabled = TuningControl::CStructLoader::ModeKeepDisabled;

// What the components of the program would do: ask for every value the text does not mark as unused.
void AskForEnabledValues(TuningControl& tuning)
{
    // Disabled leaves are skipped, so the values left unasked keep the mark the text gave them;
    // the round-trip tests call this on each tree before saving, so both trees are asked for the
    // same leaves.
    ForEachLeaf(tuning.GetRoot(), [](const std::string&, TuningControl::CLeaf& leaf) {
        if (!leaf.IsDisabled())
            leaf.GetAllValues();
    });
}

// The whole text as the panel saves it: value lines, open-state lines and the selection line.
std::string SavedText(TuningControl& tuning)
{
    // WriteTree gives the value and open-state lines. The selection line is added only when a path
    // is selected, in the '(path) ' form with a CRLF end that the loader reads back as the
    // selection.
    std::string text = WriteTree(tuning.GetRoot());
    if (!tuning.GetSelectedPath().empty())
        text += "(" + tuning.GetSelectedPath() + ") \r\n";
    return text;
}

// Lists a branch's direct children the way the expected lists are written: first the branches,
// each with a trailing dot, then the leaves, each in the containers' iteration order.
std::vector<std::string> Names(const TuningControl::CBranch& branch)
{
    std::vector<std::string> names;
    for (const auto& [name, child] : branch.GetBranches())
        names.push_back(name + ".");
    for (const auto& [name, child] : branch.GetLeaves())
        names.push_back(name);
    return names;
}

}  // namespace

// The resource must load and log nothing. The expected list fixes both which children the root has
// and their order, branches before leaves as Names lists them.
TEST(ControlFile, TheShippedTextLoadsCompletely)
{
    TuningControl tuning;
    LogCapture log;
    EXPECT_TRUE(tuning.LoadFromResource());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});

    const std::vector<std::string> branchesAndLeaves{"Tuning.",
                                                     "ControlledCamera.",
                                                     "Ambient.",
                                                     "Scene.",
                                                     "Leaves.",
                                                     "Grass.",
                                                     "SunRays.",
                                                     "BackgroundColor.",
                                                     "Skybox.",
                                                     "CameraSelector.",
                                                     "Fog.",
                                                     "Water.",
                                                     "Waterfall.",
                                                     "Sounds.",
                                                     "MipMapNumber",
                                                     "NamesTextShadowShiftX",
                                                     "MipMapLODBias",
                                                     "NamesTextShadowShiftY",
                                                     "EnableControl",
                                                     "ShowUsedVideoMemory",
                                                     "DisableEnvBump",
                                                     "Windowed",
                                                     "MultipassDepthBias",
                                                     "LogoColorB",
                                                     "LogoColorR",
                                                     "LogoColorG",
                                                     "CameraNo"};
    EXPECT_EQ(Names(tuning.GetRoot()), branchesAndLeaves);

    // Describe gives values as two numbers, then the type, step exponent, precision exponent and
    // range, with '..' for a missing bound and 'disabled' for the mark. For example, step -2 means
    // steps of 0.01.
    EXPECT_EQ(Describe(tuning.GetLeaf("Tuning.Colors.ActiveAdd.r")),
              "values 0.7900000215/0.7900000215 type float step -2 precision -3 range 0.0000 1.0000");
    EXPECT_EQ(Describe(tuning.GetLeaf("Tuning.Pos.y")),
              "values 240.0000000000/240.0000000000 type int step 1 precision 0 range 0.0000 ..");
    EXPECT_EQ(Describe(tuning.GetLeaf("LogoColorR")),
              "values 255.0000000000/255.0000000000 type float step 1 precision -5 range .. .. disabled");
    // The frame-rate and help texts are light, so that with their black shadow they read over trees and sky.
    const float luminance = 0.3f * tuning.GetLeaf("LogoColorR").GetValue(0)->GetCurrent() +
                            0.6f * tuning.GetLeaf("LogoColorG").GetValue(0)->GetCurrent() +
                            0.1f * tuning.GetLeaf("LogoColorB").GetValue(0)->GetCurrent();
    // The weights 0.3, 0.6 and 0.1 sum to 1, so the luminance is on the channels' 0 to 255 scale;
    // with LogoColorR at 255, a bound of 200 asks for a colour close to white.
    EXPECT_GT(luminance, 200.0f);
    // An exact float comparison: the number in the text must parse to the very float of the
    // literal.
    EXPECT_EQ(tuning.GetLeaf("MultipassDepthBias").GetValue(0)->GetCurrent(), -0.00001f);
    EXPECT_EQ(tuning.GetLeaf("Tuning.EnableDraw").GetValue(0)->GetCurrent(), 0.0f);
    // The aspect ratio reads back as the name AR_16_9 through the leaf's named values, and the
    // text defines four of them.
    EXPECT_EQ(tuning.GetLeaf("ControlledCamera.AspectRatio").GetValue(0)->GetText(), "AR_16_9");
    EXPECT_EQ(tuning.GetLeaf("ControlledCamera.AspectRatio").GetInfo().namedValues.size(), 4u);
    // The scene's grass, leaves and sun rays read their values from the text, not their built-in defaults.
    EXPECT_EQ(tuning.GetLeaf("Grass.MaxDrawDistance").GetValue(0)->GetCurrent(), 209997.0f);
    // Paths run several levels deep, and each part of the path is a branch name up to the leaf.
    EXPECT_EQ(tuning.GetLeaf("Grass.Generation.Grass_Surface01.Subdivisions.WidthCells").GetValue(0)->GetCurrent(),
              60.0f);
    EXPECT_EQ(tuning.GetLeaf("Grass.Generation.Quality4.Grass_Surface01_05.GrassPerCell").GetValue(0)->GetCurrent(),
              0.0999999270f);
    // Every grass layer switched on has grass at every quality.
    for (int sample = 1; sample <= 8; ++sample) {
        const std::string layer = "Grass_Surface01_0" + std::to_string(sample);
        // Layer n is switched on when its Grass_Sample0n value is above zero. For example, sample
        // 3 gives layer Grass_Surface01_03 and the paths
        // Grass.Generation.Quality0.Grass_Surface01_03.GrassPerCell through Quality4. GetValueRef
        // creates a missing leaf reading 0, so a missing path fails the check instead of being
        // skipped.
        if (tuning.GetValueRef("Grass.Generation.Grass_Surface01.Grass_Sample0" + std::to_string(sample)) <= 0)
            continue;
        for (int quality = 0; quality <= 4; ++quality)
            EXPECT_GT(tuning.GetValueRef("Grass.Generation.Quality" + std::to_string(quality) + "." + layer +
                                         ".GrassPerCell"),
                      0.0f)
                << layer << " at quality " << quality;
    }
    EXPECT_EQ(tuning.GetLeaf("Leaves.Tree.WaveDirY.Y").GetValue(0)->GetCurrent(), -0.119f);
    EXPECT_EQ(tuning.GetLeaf("SunRays.NumSimulateousRays.Max").GetValue(0)->GetCurrent(), 85.0f);
    // So do the scene's colours, sky turn, camera planes, fog and sound limits.
    EXPECT_EQ(tuning.GetLeaf("BackgroundColor.G").GetValue(0)->GetCurrent(), 0.4899999f);
    // Each value is compared exactly with the float its text parses to, not with a rounded one.
    EXPECT_EQ(tuning.GetLeaf("Skybox.RotationAngle").GetValue(0)->GetCurrent(), -1.4500003f);
    EXPECT_EQ(tuning.GetLeaf("ControlledCamera.FarPlane").GetValue(0)->GetCurrent(), 817000.0f);
    EXPECT_EQ(tuning.GetLeaf("CameraSelector.InitialCameraGroup").GetValue(0)->GetCurrent(), -1.0f);
    EXPECT_EQ(tuning.GetLeaf("Ambient.b").GetValue(0)->GetCurrent(), 0.2598039f);
    EXPECT_EQ(tuning.GetLeaf("Fog.LinearEnd").GetValue(0)->GetCurrent(), 146000.0f);
    // One fog colour, the sky's haze, under one name for every reader.
    EXPECT_EQ(tuning.GetLeaf("Fog.Color.r").GetValue(0)->GetCurrent(), 0.5f);
    EXPECT_EQ(tuning.GetLeaf("Fog.Color.g").GetValue(0)->GetCurrent(), 0.6f);
    EXPECT_EQ(tuning.GetLeaf("Fog.Color.b").GetValue(0)->GetCurrent(), 0.64f);
    // Exists is false for the single-channel name, so the colour lives only under the three
    // Fog.Color leaves.
    EXPECT_FALSE(tuning.Exists("Fog.ColorR"));
    // The waterfall's effects take their values from the text: the water's colour, refraction, reflection and
    // the speeds of its ripples and foam (an effect without them would show the rock behind it unchanged).
    for (const char* name : {"RefractDepthColor.r", "RefractDepthColor.g", "RefractDepthColor.b", "RefractShift",
                             "RefractFade", "FresnelPower", "FresnelBias", "FresnelScale", "BumpSpeed", "FoamSpeed"})
        EXPECT_GT(tuning.GetLeaf(std::string("Waterfall.") + name).GetValue(0)->GetCurrent(), 0.0f) << name;
    EXPECT_EQ(tuning.GetLeaf("Sounds.Ambient.MaxVolume").GetValue(0)->GetCurrent(), 30.0f);
    EXPECT_EQ(tuning.GetLeaf("Scene.Omni001.Range").GetValue(0)->GetCurrent(), 800.0f);

    // The selection line picks the camera switch, with its branch open.
    EXPECT_TRUE(tuning.GetRoot().IsOpen());
    // Loading applies the '%' open-state lines and the '(path)' selection line: the root and the
    // ControlledCamera branch are open, and the Enable leaf carries the highlight.
    EXPECT_TRUE(tuning.GetRoot().FindBranch(TPath{"ControlledCamera"})->IsOpen());
    EXPECT_EQ(tuning.GetSelectedPath(), "ControlledCamera.Enable");
    EXPECT_TRUE(tuning.GetLeaf("ControlledCamera.Enable").IsHighlighted());
}

// The text passes through the writer twice: from the resource to a tree to text, then from that
// text to a second tree and to text again.
TEST(ControlFile, WritingAndLoadingAgainGivesTheSameTree)
{
    TuningControl first;
    ASSERT_TRUE(first.LoadFromResource());
    // Values are asked for before writing, as the program's components would ask, so that the
    // text's marks match the shipped ones.
    AskForEnabledValues(first);
    const std::string written = SavedText(first);
    // The shipped text is in the writer's own form, byte for byte.
    EXPECT_EQ(written, ControlFileResource(TuningControl::kControlFileResource));

    TempDir folder;
    TuningControl second;
    LogCapture log;
    // The written file exists, so the loader reads its text, and it must parse with no message
    // logged.
    EXPECT_TRUE(second.LoadFromFile(folder.Write("values.txt", written), 0, kKeepDisabled));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    // DescribeTree lists every leaf with its values, type, steps, range and mark, so this compares
    // the whole of both trees.
    EXPECT_EQ(DescribeTree(second.GetRoot()), DescribeTree(first.GetRoot()));
    AskForEnabledValues(second);
    // Asking for the same leaves in the second tree gives the same marks, so its saved text must
    // match the first byte for byte.
    EXPECT_EQ(SavedText(second), written);
}

TEST(ControlFile, ChangedValuesAndStepsSurviveASaveAndALoad)
{
    TuningControl first;
    ASSERT_TRUE(first.LoadFromResource());
    AskForEnabledValues(first);
    // GetValueRef writes straight into the leaf's current value, and that value is what the writer
    // saves.
    first.GetValueRef("Tuning.FontScale") = 1.25f;
    for (int exponent = -6; exponent <= 3; ++exponent) {
        // Creates the leaves Steps.E0 to Steps.E9 with step exponents -6 to 3, so E0 gets -6 and
        // E9 gets 3, each reading 0.5.
        TuningControl::CLeaf& leaf = first.GetLeaf("Steps.E" + std::to_string(exponent + 6));
        leaf.GetInfo().stepExponent = exponent;
        leaf.GetValueRef() = 0.5f;
    }
    // GetLeaf with true creates List, and InsertValue(0) adds a value, so after the reload the
    // leaf must hold two values.
    first.GetLeaf("List", true).InsertValue(0);
    first.GetLeaf("List").GetAllValues();
    // The open state of a leaf is saved too, and the saved texts are compared whole below.
    first.GetLeaf("List").SetOpen(true);

    TempDir folder;
    TuningControl second;
    const std::string saved = SavedText(first);
    EXPECT_TRUE(second.LoadFromFile(folder.Write("values.txt", saved), 0, kKeepDisabled));
    AskForEnabledValues(second);
    // Comparing whole texts covers values, steps, open states and the selection at once; the
    // checks after it pin down single pieces.
    EXPECT_EQ(SavedText(second), saved);
    for (int exponent = -6; exponent <= 3; ++exponent)
        EXPECT_EQ(second.GetLeaf("Steps.E" + std::to_string(exponent + 6)).GetInfo().stepExponent, exponent);
    EXPECT_EQ(second.GetValueRef("Tuning.FontScale"), 1.25f);
    EXPECT_EQ(second.GetLeaf("List").GetValues().size(), 2u);
}

TEST(ControlFile, ALineOfBlanksStopsTheTextAndIsNamed)
{
    // The built-in text 109 holds a line of blanks between two values.
    TuningControl fromResource;
    LogCapture resourceLog;
    // The file does not exist, so built-in text 109 is read instead. Parsing stops at its second
    // line, which is logged with its text, so First loads, Second does not, and the call returns
    // false.
    EXPECT_FALSE(fromResource.LoadFromFile("/no/such/folder/values.txt", 109, kKeepDisabled));
    EXPECT_TRUE(fromResource.Exists("First"));
    EXPECT_FALSE(fromResource.Exists("Second"));
    EXPECT_EQ(resourceLog.Messages(), std::vector<std::string>{"ошибка описания параметра в строке 2 '   '"});
    // Even after a failed load, the root is left open and the selection stays on row 0.
    EXPECT_TRUE(fromResource.GetRoot().IsOpen());
    EXPECT_EQ(fromResource.GetSelectedRow(), 0);

    // The same from a file: the lines after it are read but not parsed.
    TempDir folder;
    TuningControl fromFile;
    LogCapture fileLog;
    // The file exists, so its own text is read and not built-in text 109. A line holding a tab and
    // a blank counts as a line of blanks too.
    EXPECT_FALSE(fromFile.LoadFromFile(folder.Write("values.txt", "First 1\n\t \nSecond 2\n"), 109, kKeepDisabled));
    EXPECT_TRUE(fromFile.Exists("First"));
    EXPECT_FALSE(fromFile.Exists("Second"));
    EXPECT_EQ(fileLog.Messages(), std::vector<std::string>{"ошибка описания параметра в строке 2 '\t '"});
}

TEST(ControlFile, TheReportingLoaderReadsEveryLine)
{
    TempDir folder;
    TuningControl tuning;
    LogCapture log;
    const std::string path = folder.Write("values.txt", "A 1\r\nbroken\r\nB 2\r\n\r\n(B) \r\n# x\r\n");
    EXPECT_FALSE(tuning.LoadFromFileWithReport(path, kKeepDisabled));
    EXPECT_TRUE(tuning.Exists("A"));
    EXPECT_TRUE(tuning.Exists("B"));
    EXPECT_EQ(tuning.GetSelectedPath(), "B");
    // Each failed line is logged as read, its line end included.
    EXPECT_NE(log.Text().find("ошибка описания параметра в строке 2 'broken\r\n"), std::string::npos);
    EXPECT_NE(log.Text().find("ошибка описания параметра в строке 6 '# x\r\n"), std::string::npos);

    // A file whose lines all parse gives true, even when it is loaded into a tree that already
    // holds values.
    EXPECT_TRUE(tuning.LoadFromFileWithReport(folder.Write("good.txt", "C 3\n"), kKeepDisabled));
    TuningControl none;
    // For this loader a missing file is a failure, yet the root is still left open.
    EXPECT_FALSE(none.LoadFromFileWithReport("/no/such/folder/values.txt", kKeepDisabled));
    EXPECT_TRUE(none.GetRoot().IsOpen());
}

TEST(ControlFile, NothingToReadIsNoFailureForTheFileLoader)
{
    TuningControl tuning;
    // Nothing is read, neither from the missing file nor from text 200, and LoadFromFile counts
    // that as success. The tree is just the open root, one row, and it is selected.
    EXPECT_TRUE(tuning.LoadFromFile("/no/such/folder/values.txt", 200, kKeepDisabled));
    EXPECT_EQ(tuning.GetRoot().GetRowCount(), 1);
    EXPECT_TRUE(tuning.GetRoot().IsOpen());
    EXPECT_EQ(tuning.GetSelectedNode(), &tuning.GetRoot());
}
