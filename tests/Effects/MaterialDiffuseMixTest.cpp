/*
 * Tests how a material's JSON user data chooses its effect pattern and mix number.
 * ReadMaterialUserData parses the text and ReadMaterialDiffuseMix turns it into a
 * MaterialDiffuseMix. A recognised diffuseMixMode string picks the "MatDiffMix.*" pattern with a
 * number; a missing key, or JSON that is not an object, falls back to "Basic.*" without one.
 */
#include <gtest/gtest.h>

#include <string>

#include "Effects/MaterialDiffuseMix.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

// Mode names are case-sensitive: "overlay" in lower case still picks the mix pattern and has a mix
// type, but the number is 0 rather than 2.
TEST(MaterialDiffuseMix, TheModeNameChoosesThePatternAndTheNumber)
{
    struct Case {
        std::string metadata;
        std::string pattern;
        bool hasMixType;
        int32_t mixType;
    };
    const Case cases[] = {
        {R"({"diffuseMixMode": "MULTIPLY"})", "MatDiffMix.*", true, 1},
        {R"({"diffuseMixMode": "OVERLAY"})", "MatDiffMix.*", true, 2},
        {R"({"diffuseMixMode": "ADD"})", "MatDiffMix.*", true, 3},
        {R"({"diffuseMixMode": "COLOR"})", "MatDiffMix.*", true, 4},
        {R"({"diffuseMixMode": "overlay"})", "MatDiffMix.*", true, 0},
        {R"({"other": "OVERLAY"})", "Basic.*", false, 0},
        {R"(["diffuseMixMode", "OVERLAY"])", "Basic.*", false, 0},
    };
    for (const Case& c : cases) {
        const MaterialDiffuseMix mix = ReadMaterialDiffuseMix(ReadMaterialUserData(c.metadata));
        EXPECT_EQ(mix.effectPattern, c.pattern) << c.metadata;
        EXPECT_EQ(mix.hasMixType, c.hasMixType) << c.metadata;
        EXPECT_EQ(mix.mixType, c.mixType) << c.metadata;
    }
}

TEST(MaterialDiffuseMix, BrokenUserDataIsLoggedAndReadAsNone)
{
    // Both truncated JSON and a number instead of a mode string log a line containing "Material
    // user data" and are read as if no mode were given.
    for (const std::string metadata : {R"({"diffuseMixMode": )", R"({"diffuseMixMode": 2})"}) {
        LogWatch log;
        const MaterialDiffuseMix mix = ReadMaterialDiffuseMix(ReadMaterialUserData(metadata));
        EXPECT_EQ(mix.effectPattern, "Basic.*") << metadata;
        EXPECT_FALSE(mix.hasMixType) << metadata;
        EXPECT_NE(log.PlainText().find("Material user data"), std::string::npos) << metadata;
    }
}
