/*
 * Tests WalkableSurface, which samples a ground object on a regular grid into a RegularNet of
 * nodes joined by links, and it also tests the net on its own. The fixture's Ground makes test
 * ground from a size, a height function, a filter of kept cells and an offset. Grid points that
 * meet the ground become nodes and the rest stay empty; links then join neighbours. The surface
 * answers heights, nodes near a point and valid positions. It saves a 52-byte header followed by
 * one 20-byte record per node. Save writes into the working folder on disk, while Load reads from
 * the fixture's storage map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Scene/GroundFixture.h"
#include "Scene/Navigation/RegularNet.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Support/LogWatch.h"
#include "Support/TempFolder.h"

using namespace SceneTest;
using TestSupport::LogWatch;

namespace {

// The expected log texts are compared verbatim, trailing space and line feed included.
const char* const kBadFormat = "Error while loading surface, bad surface format. \n";
const char* const kBadVersion = "Error while loading surface, bad surface file header version. \n";
const char* const kObjectDiffers =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

// A saddle: the two triangles of a cell disagree everywhere but on the diagonal from its low corner.
float Saddle(float x, float y)
{
    // Height grows as the product of x and y: at (2, 2) it is 1, at (4, 4) it is 4.
    return x * y * 0.25f;
}

// Reads the four bytes at offset in native order; memcpy avoids an unaligned read, and the caller
// must keep offset + 4 within the string.
uint32_t WordAt(const std::string& bytes, size_t offset)
{
    uint32_t word;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

void SetWord(std::string& bytes, size_t offset, uint32_t word)
{
    // Overwrites four bytes in place, so the string must already reach offset + 4.
    std::memcpy(bytes.data() + offset, &word, 4);
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes exact; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every node's position, row by row.
std::vector<D3DXVECTOR3> Positions(const WalkableSurface& surface)
{
    std::vector<D3DXVECTOR3> positions;
    for (const NetNode* node : surface.GetNet().GetNodes())
        positions.push_back(node->GetPosition());
    return positions;
}

}  // namespace

class WalkableSurfaceTest : public GroundFixture {
protected:
    // The surface file of a generated surface, written in a temporary working folder.
    std::string SavedFile(const WalkableSurface& surface)
    {
        // Save writes into the working folder, so the test switches into a temporary folder and
        // then switches back before reading the file.
        TestSupport::TempFolder temp("surface");
        const std::filesystem::path working = std::filesystem::current_path();
        std::filesystem::current_path(temp.Path());
        EXPECT_TRUE(surface.Save("Ground.bin"));
        std::filesystem::current_path(working);
        return ReadFile(temp.File("Ground.bin"));
    }
};

TEST_F(WalkableSurfaceTest, GeneratesANodeAtEveryGridPointOverTheGroundWithItsLinks)
{
    // Ground 4 units square, every cell kept, shifted by (10, 20) with a base height of 5.
    GeomObject* ground = Ground(
        4, Saddle, [](int, int) { return true; }, D3DXVECTOR3(10, 20, 5));
    WalkableSurface surface;
    // Eight cells across and four along give cells of 4 / 8 = 0.5 by 4 / 4 = 1, and (8 + 1) * (4 +
    // 1) = 45 grid points.
    ASSERT_TRUE(surface.Generate(ground, 8, 4));
    ASSERT_TRUE(surface.IsInitialised());

    const RegularNet& net = surface.GetNet();
    EXPECT_EQ(net.GetNodeCount(), 9 * 5);
    EXPECT_FLOAT_EQ(net.GetCellWidth(), 0.5f);
    EXPECT_FLOAT_EQ(net.GetCellHeight(), 1.0f);
    EXPECT_FLOAT_EQ(surface.GetOriginX(), 10.0f);
    // Max y is the y offset plus the ground size: 20 + 4 = 24.
    EXPECT_FLOAT_EQ(surface.GetMaxY(), 24.0f);
    EXPECT_FLOAT_EQ(surface.GetMinHeight(), 5.0f);
    // Highest point: 5 + Saddle(4, 4) = 5 + 4 = 9.
    EXPECT_FLOAT_EQ(surface.GetMaxHeight(), 9.0f);

    const struct {
        int row, column, links;
    } cases[] = {{0, 0, 3}, {4, 8, 3}, {0, 3, 5}, {2, 0, 5}, {2, 3, 8}};
    for (const auto& c : cases) {
        const NetNode* node = surface.GetNode(c.row, c.column);
        ASSERT_NE(node, nullptr) << c.row << ", " << c.column;
        EXPECT_EQ(node->GetLinkCount(), c.links) << c.row << ", " << c.column;
        EXPECT_FLOAT_EQ(node->GetPosition().x, 10.0f + 0.5f * float(c.column));
        // The row picks y and the column picks x: node (2, 3) lies at x = 11.5, z = 5 +
        // Saddle(1.5, 2) = 5.75.
        EXPECT_FLOAT_EQ(node->GetZ(), 5.0f + Saddle(0.5f * float(c.column), float(c.row)));
        EXPECT_EQ(node->GetSpare(), 0.0f);
        EXPECT_EQ(node->GetLabel(), 0);
        for (int i = 0; i < node->GetLinkCount(); ++i) {
            const NetLink link = node->GetLink(i);
            const D3DXVECTOR3 d = link.target->GetPosition() - node->GetPosition();
            // Link length is the full 3D distance, so height differences count.
            EXPECT_FLOAT_EQ(link.length, D3DXVec3Length(&d));
        }
    }
    // Index 3 of a corner node, past its three links, has no target.
    EXPECT_EQ(surface.GetNode(0, 0)->GetLink(3).target, nullptr);
    // Rows run from 0 to 4, so row 5 is outside the grid.
    EXPECT_EQ(surface.GetNode(5, 0), nullptr);
}

TEST_F(WalkableSurfaceTest, ASurfaceBuiltAgainAnswersFromItsNewGrid)
{
    WalkableSurface surface;
    ASSERT_TRUE(surface.Generate(Ground(
                                     4, Flat, [](int, int) { return true; }, D3DXVECTOR3(0, 0, 50)),
                                 2, 2));
    ASSERT_EQ(surface.GetNet().GetNodeCount(), 9);
    // Generating again on a built surface replaces the whole grid and its height range.
    ASSERT_TRUE(surface.Generate(Ground(4, Saddle), 4, 4));

    const RegularNet& net = surface.GetNet();
    ASSERT_EQ(net.GetNodeCount(), 25);
    // Net indices run row by row, the column changing fastest.
    for (int row = 0, index = 0; row <= 4; ++row)
        for (int column = 0; column <= 4; ++column, ++index)
            EXPECT_EQ(net.GetNodeByIndex(index), surface.GetNode(row, column)) << row << ", " << column;
    // Far along +x the nearest node is the one at (4, 0), row 0, column 4.
    EXPECT_EQ(net.GetNearestNode(D3DXVECTOR3(100, 0, 0)), surface.GetNode(0, 4));
    EXPECT_FLOAT_EQ(surface.GetMinHeight(), 0.0f);
    EXPECT_FLOAT_EQ(surface.GetMaxHeight(), 4.0f) << "the old grid lay at 50";
    for (int pick = 0; pick < 20; ++pick) {
        const NetNode* node = surface.GetRandomNode();
        // Each random node must be the node found again at its own x and y.
        EXPECT_EQ(node, surface.GetNodeAt(node->GetPosition().x, node->GetPosition().y));
    }
}

TEST_F(WalkableSurfaceTest, GridPointsOffTheGroundAreHoles)
{
    // The ground lacks the two cells at the far corner of x, so the grid points inside them find nothing.
    GeomObject* ground = Ground(4, Flat, [](int x, int y) { return !(x == 3 && y >= 2); });
    WalkableSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 8, 8));
    // With cells of 0.5, node (6, 7) lies at x 3.5, y 3, inside a removed cell, and node (8, 7)
    // lies on that cell's far side; nodes (6, 5) and (3, 7) lie on kept ground.
    EXPECT_EQ(surface.GetNode(6, 7), nullptr);
    EXPECT_EQ(surface.GetNode(8, 7), nullptr);
    EXPECT_NE(surface.GetNode(6, 5), nullptr);
    EXPECT_NE(surface.GetNode(3, 7), nullptr);
    D3DXVECTOR3 point(0, 0, 42);
    // x 3.6 falls in a removed cell and gets no surface point; x 2.6 at the same y does.
    EXPECT_FALSE(surface.GetSurfacePoint(3.6f, 3.1f, &point));
    EXPECT_TRUE(surface.GetSurfacePoint(2.6f, 3.1f, &point));
}

TEST(RegularNet, AMissingNodeTakesTheDiagonalsBesideItButKeepsTheStraightLinks)
{
    // Link counts of a 3 x 3 net, row by row, with one grid point left empty (-1 marks it). A diagonal needs
    // both nodes that share an edge with it, so a hole on an edge also takes the diagonals that pass beside
    // it on one side only.
    const struct {
        const char* name;
        int holeRow, holeColumn;
        int links[3][3];
    } cases[] = {
        {"no hole", -1, -1, {{3, 5, 3}, {5, 8, 5}, {3, 5, 3}}},
        {"the centre", 1, 1, {{2, 2, 2}, {2, -1, 2}, {2, 2, 2}}},
        {"an edge", 1, 2, {{3, 4, 1}, {5, 5, -1}, {3, 4, 1}}},
    };
    // For the centre hole, edge node (0, 1) loses its link to (1, 1) and both of its diagonals,
    // since each diagonal also needs (1, 1): 5 - 3 = 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegularNet net;
        net.Init(0, 0, 2, 2, 3, 3);
        for (int r = 0; r < 3; ++r)
            for (int column = 0; column < 3; ++column)
                if (r != c.holeRow || column != c.holeColumn)
                    net.CreateNode(0.0f, r, column);
        // Linking comes after every node is created, so each node can see all of its neighbours.
        net.LinkNodes();
        for (int r = 0; r < 3; ++r) {
            for (int column = 0; column < 3; ++column) {
                const NetNode* node = net.GetNode(r, column);
                if (c.links[r][column] < 0) {
                    EXPECT_EQ(node, nullptr);
                    continue;
                }
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(node->GetLinkCount(), c.links[r][column]) << r << ", " << column;
            }
        }
    }
}

TEST_F(WalkableSurfaceTest, SaveAndLoadRestoreEveryNode)
{
    // Ground without the cell at x 3, y 0, so some grid points have no node and the file holds
    // fewer records than grid points.
    GeomObject* ground = Ground(4, Saddle, [](int x, int y) { return x != 3 || y != 0; });
    WalkableSurface generated;
    ASSERT_TRUE(generated.Generate(ground, 6, 5));
    const std::string file = SavedFile(generated);

    const size_t nodes = size_t(generated.GetNet().GetNodeCount());
    // 52 header bytes plus 20 bytes for each node.
    ASSERT_EQ(file.size(), 52 + 20 * nodes);
    // The first two words are read as format 0 and version 1, which the damaged-file cases below
    // contradict.
    EXPECT_EQ(WordAt(file, 0), 0u);
    EXPECT_EQ(WordAt(file, 4), 1u);
    // Words at 44 and 48 hold the cell counts across and along.
    EXPECT_EQ(WordAt(file, 44), 6u);
    EXPECT_EQ(WordAt(file, 48), 5u);
    // Records go column by column: the second is row 1 of column 0, the last the far corner.
    EXPECT_EQ(WordAt(file, 52 + 20), 1u);
    EXPECT_EQ(WordAt(file, 52 + 20 + 4), 0u);
    // The last record holds row 5 and column 6, the far corner of the 6 x 5 grid.
    EXPECT_EQ(WordAt(file, file.size() - 20), 5u);
    EXPECT_EQ(WordAt(file, file.size() - 16), 6u);

    // The test expects both 0 and the saved count of 6 to be accepted.
    for (int requested : {0, 6}) {
        // The file is put back on each pass so both loads read the same bytes.
        storage.files["Ground.bin"] = file;
        WalkableSurface loaded;
        ASSERT_TRUE(loaded.Load("Ground.bin", ground, requested, 0)) << requested;
        EXPECT_EQ(Positions(loaded), Positions(generated));
        EXPECT_EQ(loaded.GetNode(5, 6)->GetLinkCount(), generated.GetNode(5, 6)->GetLinkCount());
        EXPECT_EQ(loaded.GetMaxHeight(), generated.GetMaxHeight());
        // The loaded surface keeps the object it was given.
        EXPECT_EQ(loaded.GetAreaObject(), ground);
    }
}

TEST_F(WalkableSurfaceTest, DamagedOrForeignFilesAreRefusedWithTheirMessage)
{
    GeomObject* ground = Ground(2);
    WalkableSurface generated;
    ASSERT_TRUE(generated.Generate(ground, 2, 2));
    const std::string good = SavedFile(generated);

    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        int cellsX;
        const char* message;
    } cases[] = {
        {"format word 1 with version 1", [](std::string& f) { SetWord(f, 0, 1); }, 0, kBadFormat},
        {"version 2", [](std::string& f) { SetWord(f, 4, 2); }, 0, kBadVersion},
        {"shorter than the header", [](std::string& f) { f.resize(51); }, 0, kBadFormat},
        {"empty", [](std::string& f) { f.clear(); }, 0, kBadFormat},
        {"a cut-off record", [](std::string& f) { f.resize(f.size() - 7); }, 0, kBadFormat},
        {"no cells across", [](std::string& f) { SetWord(f, 44, 0); }, 0, kBadFormat},
        {"negative cells", [](std::string& f) { SetWord(f, 48, uint32_t(-3)); }, 0, kBadFormat},
        {"a grid too large to hold", [](std::string& f) { SetWord(f, 44, 0x7FFFFFFF); }, 0, kBadFormat},
        {"more records than grid points", [](std::string& f) { f += f.substr(52); }, 0, kBadFormat},
        {"another object's hash", [](std::string& f) { SetWord(f, 12, WordAt(f, 12) ^ 1); }, 0, kObjectDiffers},
        {"another grid than requested", [](std::string&) {}, 3, kObjectDiffers},
    };
    for (const auto& c : cases) {
        // Every case damages its own copy of the good file.
        std::string file = good;
        c.damage(file);
        storage.files["Ground.bin"] = file;
        WalkableSurface surface;
        LogWatch log;
        // Only the last case asks for 3 cells across against the saved 2; the others ask for 0.
        EXPECT_FALSE(surface.Load("Ground.bin", ground, c.cellsX, 0)) << c.what;
        EXPECT_EQ(log.PlainText(), c.message) << c.what;
        EXPECT_FALSE(surface.IsInitialised()) << c.what;
        // The caller builds the surface instead.
        EXPECT_TRUE(surface.Generate(ground, 2, 2)) << c.what;
    }

    // A file that is not there fails without a message.
    WalkableSurface surface;
    LogWatch log;
    // A missing file fails quietly, unlike a damaged one.
    EXPECT_FALSE(surface.Load("Missing.bin", ground, 0, 0));
    EXPECT_EQ(log.PlainText(), "");
}

TEST_F(WalkableSurfaceTest, ChangedGeometryIsSeenByTheHash)
{
    // Equal ground gives equal hashes and different heights a different one; no object gives the
    // default hash, which flat ground does not match.
    const SurfaceHash flat = SurfaceHash::OfObject(Ground(2));
    EXPECT_EQ(flat, SurfaceHash::OfObject(Ground(2)));
    EXPECT_FALSE(flat == SurfaceHash::OfObject(Ground(2, Saddle)));
    EXPECT_EQ(SurfaceHash::OfObject(nullptr), SurfaceHash());
    EXPECT_FALSE(flat == SurfaceHash());
}

TEST_F(WalkableSurfaceTest, RefusesWhatItCannotBuildOrWrite)
{
    GeomObject* ground = Ground(2);
    const struct {
        const char* what;
        GeomObject* area;
        int cellsX, cellsY;
        const char* message;
    } cases[] = {
        {"no object", nullptr, 4, 4, "Error while generating surface. Object to generate surface does not exist.\n"},
        {"no cell across", ground, 0, 4, "Error while generating surface. Bad grid of 0 x 4 cells.\n"},
        {"no cell along", ground, 4, -1, "Error while generating surface. Bad grid of 4 x -1 cells.\n"},
    };
    for (const auto& c : cases) {
        WalkableSurface surface;
        LogWatch log;
        EXPECT_FALSE(surface.Generate(c.area, c.cellsX, c.cellsY)) << c.what;
        EXPECT_EQ(log.PlainText(), c.message) << c.what;
        EXPECT_FALSE(surface.IsInitialised());
    }

    WalkableSurface surface;
    LogWatch log;
    // Saving a surface that was never built fails with a message.
    EXPECT_FALSE(surface.Save("Ground.bin"));
    EXPECT_EQ(log.PlainText(), "Error while saving surface. Trying to save uninitialized surface.\n");
}

TEST_F(WalkableSurfaceTest, SavesOnlyIntoTheWorkingFolder)
{
    const struct {
        const char* name;
        const char* safe;
    } names[] = {{"Grass01.bin", "Grass01.bin"},
                 {"../up.bin", ".._up.bin"},
                 {"/tmp/abs.bin", "_tmp_abs.bin"},
                 {"..\\up.bin", ".._up.bin"},
                 {"C:evil\nname", "C_evil_name"},
                 {"..", ""},
                 {"", ""}};
    // Slashes, backslashes, colons and line feeds become underscores; ".." and the empty name give
    // an empty name.
    for (const auto& n : names)
        EXPECT_EQ(WalkableSurface::SafeFileName(n.name), n.safe) << n.name;

    WalkableSurface surface;
    ASSERT_TRUE(surface.Generate(Ground(2), 2, 2));
    TestSupport::TempFolder temp("surface");
    std::filesystem::create_directories(temp.File("work"));
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(temp.File("work"));
    // "../up.bin" is written as ".._up.bin" inside the working folder, and ".." is refused, since
    // its safe name is empty.
    EXPECT_TRUE(surface.Save("../up.bin"));
    EXPECT_FALSE(surface.Save(".."));
    std::filesystem::current_path(working);
    EXPECT_TRUE(std::filesystem::exists(temp.File("work/.._up.bin")));
    EXPECT_FALSE(std::filesystem::exists(temp.File("up.bin")));
}

TEST_F(WalkableSurfaceTest, SurfacePointsFollowTheTwoTrianglesOfACell)
{
    WalkableSurface surface;
    D3DXVECTOR3 untouched(7, 8, 9);
    // A surface that was never built returns true and leaves the point unchanged.
    EXPECT_TRUE(surface.GetSurfacePoint(1, 1, &untouched));
    EXPECT_EQ(untouched, D3DXVECTOR3(7, 8, 9));

    // Cells of 1 x 1 over the saddle: in cell (1, 1), A = (1, 1), B = (2, 1), C = (2, 2), D = (1, 2).
    ASSERT_TRUE(surface.Generate(Ground(4, Saddle), 4, 4));
    const struct {
        const char* what;
        float x, y, z;
    } cases[] = {
        {"on node A", 1, 1, Saddle(1, 1)},
        {"on the diagonal", 1.5f, 1.5f, 0.5f * (Saddle(1, 1) + Saddle(2, 2))},
        {"on the diagonal near C", 1.9f, 1.9f, Saddle(1, 1) + 0.9f * (Saddle(2, 2) - Saddle(1, 1))},
        // Below the diagonal the plane through A, B and C: z = 0.25 + 0.25 (x - 1) + 0.5 (y - 1).
        {"in triangle ABC", 1.75f, 1.25f, 0.25f + 0.25f * 0.75f + 0.5f * 0.25f},
        // Above it the plane through A, C and D: z = 0.25 + 0.5 (x - 1) + 0.25 (y - 1).
        {"in triangle ACD", 1.25f, 1.75f, 0.25f + 0.5f * 0.25f + 0.25f * 0.75f},
    };
    // In triangle ABC at (1.75, 1.25): 0.25 + 0.1875 + 0.125 = 0.5625; on the diagonal midpoint:
    // (0.25 + 1) / 2 = 0.625.
    for (const auto& c : cases) {
        D3DXVECTOR3 point;
        ASSERT_TRUE(surface.GetSurfacePoint(c.x, c.y, &point)) << c.what;
        EXPECT_NEAR(point.z, c.z, 1e-5f) << c.what;
        // x and y come back exactly as asked; only z is computed.
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
    }
    D3DXVECTOR3 point;
    // Points off the grid, absurdly far away or NaN are refused.
    EXPECT_FALSE(surface.GetSurfacePoint(4.5f, 1, &point));
    EXPECT_FALSE(surface.GetSurfacePoint(1, 1e30f, &point));
    EXPECT_FALSE(surface.GetSurfacePoint(std::nanf(""), 1, &point));
}

TEST_F(WalkableSurfaceTest, FindsNodesAtAndNearPoints)
{
    WalkableSurface empty;
    D3DXVECTOR3 position(1, 1, 0);
    EXPECT_EQ(empty.GetNodeAt(1, 1), nullptr);
    EXPECT_EQ(empty.GetRandomNode(), nullptr);
    // A surface that was never built accepts any position.
    EXPECT_TRUE(empty.IsValidPosition(1, 1, &position));

    // Ground everywhere but the cell (1, 1), whose own grid point is therefore missing.
    WalkableSurface surface;
    // The kept-cell filter drops cells 1 and 2 on both axes, so grid point (2, 2), in the middle
    // of the hole, gets no node.
    ASSERT_TRUE(surface.Generate(Ground(4, Flat, [](int x, int y) { return x < 1 || x > 2 || y < 1 || y > 2; }), 4, 4));
    ASSERT_EQ(surface.GetNode(2, 2), nullptr);
    EXPECT_EQ(surface.GetNodeAt(2.5f, 2.5f), surface.GetNode(3, 2));
    EXPECT_EQ(surface.GetNodeAt(0.5f, 0.5f), surface.GetNode(0, 0));

    const RegularNet& net = surface.GetNet();
    // Far outside a small net the whole list is searched for the truly nearest node.
    EXPECT_EQ(net.GetNearestNode(D3DXVECTOR3(100, 2.2f, 0)), surface.GetNode(2, 4));
    EXPECT_EQ(net.GetNearestNode(D3DXVECTOR3(2.5f, 2.5f, 0)), surface.GetNode(1, 1));
    // A range smaller than half a cell holds the centre's grid point only.
    EXPECT_EQ(net.GetRandomNodeInRange(0, 0.4f, D3DXVECTOR3(1.5f, 0.5f, 0)), surface.GetNode(0, 1));
    EXPECT_EQ(net.GetRandomNodeInRange(0, 0.4f, D3DXVECTOR3(2.5f, 2.5f, 0)), nullptr);

    // Over ground the position gets the ground point; beside it, close enough to the nearest node.
    D3DXVECTOR3 ground(0.5f, 0.5f, 3);
    EXPECT_TRUE(surface.IsValidPosition(0.5f, 0.5f, &ground));
    // Over ground the position gets the ground height, here 0, in place of the 3 it came with.
    EXPECT_EQ(ground, D3DXVECTOR3(0.5f, 0.5f, 0));
    // The ring search meets (1, 1) first, about 1.56 away: within a cell's width and height.
    D3DXVECTOR3 near(2.1f, 2.1f, 0), far(2.1f, 2.1f, 10);
    EXPECT_TRUE(surface.IsValidPosition(2.1f, 2.1f, &near));
    // With z 10 the same x and y are too far from the node.
    EXPECT_FALSE(surface.IsValidPosition(2.1f, 2.1f, &far));
}

TEST_F(WalkableSurfaceTest, ASurfaceWithoutNodesAnswersNothing)
{
    // A file of the header alone loads as a grid without ground.
    GeomObject* ground = Ground(2);
    WalkableSurface generated;
    ASSERT_TRUE(generated.Generate(ground, 4, 4));
    // Only the 52 header bytes are kept, so the file holds no node records.
    storage.files["Ground.bin"] = SavedFile(generated).substr(0, 52);
    WalkableSurface surface;
    ASSERT_TRUE(surface.Load("Ground.bin", ground, 4, 4));
    EXPECT_EQ(surface.GetNet().GetNodeCount(), 0);

    D3DXVECTOR3 position(1, 1, 0);
    // With no nodes, every query fails or gives null, even inside the grid.
    EXPECT_FALSE(surface.GetSurfacePoint(1, 1, &position));
    EXPECT_FALSE(surface.IsValidPosition(1, 1, &position));
    EXPECT_FALSE(surface.IsValidPosition(100, 1, &position));
    EXPECT_EQ(surface.GetNodeAt(1, 1), nullptr);
    EXPECT_EQ(surface.GetRandomNode(), nullptr);
    EXPECT_EQ(surface.GetRandomNodeInRange(0, 10, position), nullptr);
    const RegularNet& net = surface.GetNet();
    EXPECT_EQ(net.GetNearestNode(D3DXVECTOR3(500, 2, 0)), nullptr);
    EXPECT_EQ(net.GetNodeTowards(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(3, 3, 0)), nullptr);
}

TEST(RegularNet, CollectionsGatherNodesByNameAndDistance)
{
    RegularNet net;
    // Nodes one unit apart on a 5 x 5 grid.
    net.Init(0, 0, 4, 4, 5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            net.CreateNode(0.0f, r, c);
    net.LinkNodes();
    // The node list is built after linking, so collection and random queries can walk it.
    net.BuildNodeList();

    // The five nodes within 1 of (2, 2): the centre and its straight neighbours, in list order.
    net.AddNodesToCollectionByPosition(1.0f, "Spawn", D3DXVECTOR3(2, 2, 0));
    // A node added by hand goes after those found by distance.
    net.AddNodeToCollection("Spawn", net.GetNode(0, 0));
    const NodeCollection* spawn = net.FindNodeCollection("Spawn");
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->GetNodes(), (std::vector<NetNode*>{net.GetNode(1, 2), net.GetNode(2, 1), net.GetNode(2, 2),
                                                        net.GetNode(2, 3), net.GetNode(3, 2), net.GetNode(0, 0)}));
    EXPECT_NE(net.GetRandomNodeFromCollection("Spawn"), nullptr);
    // Collection names are matched with case.
    EXPECT_EQ(net.FindNodeCollection("spawn"), nullptr);
    EXPECT_EQ(net.GetRandomNodeFromCollection("Missing"), nullptr);

    LogWatch log;
    net.AddNodesToCollectionByObject("Box", nullptr);
    // Gathering by object is logged as not implemented and leaves that collection without nodes.
    EXPECT_EQ(log.PlainText(), "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
    EXPECT_EQ(net.GetRandomNodeFromCollection("Box"), nullptr);

    // All collections are dropped together.
    net.RemoveNodeCollections();
    EXPECT_EQ(net.FindNodeCollection("Spawn"), nullptr);
}

TEST(RegularNet, SetsOutFromTheCornerFacingTheTarget)
{
    RegularNet net;
    net.Init(0, 0, 2, 2, 3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            net.CreateNode(0.0f, r, c);
    net.LinkNodes();
    net.BuildNodeList();

    const D3DXVECTOR3 p(0.5f, 0.5f, 0);
    // From inside cell (0, 0) toward (5, 5) the net sets out from the cell corner at (1, 1).
    EXPECT_EQ(net.GetNodeTowards(p, D3DXVECTOR3(5, 5, 0)), net.GetNode(1, 1));
    // (0, 1) and (1, 1) face the target equally: the later corner wins.
    EXPECT_EQ(net.GetNodeTowards(p, D3DXVECTOR3(5, 0.5f, 0)), net.GetNode(1, 1));
    // From a point on node (1, 1) that node is returned, even though the target lies behind it.
    EXPECT_EQ(net.GetNodeTowards(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(0, 0, 0)), net.GetNode(1, 1));
    // A target at the start point itself gives no node.
    EXPECT_EQ(net.GetNodeTowards(p, p), nullptr);
}
