// Every generated fixed-function shader must compile and link: a table of keys that together reach each
// branch of the generator.
#include "Platform/OpenGL/FixedFunction.h"
#include "Platform/OpenGL/GlContext.h"
#include "Platform/OpenGL/GlProgram.h"

#include <gtest/gtest.h>

namespace Platform::GL {
namespace {

// Suite fixture with one headless OpenGL context shared by every test; if creating it fails,
// s_context stays null and s_error keeps the reason, so each test fails in SetUp with that message
// instead of crashing.
class FixedFunctionShaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        // release hands the owned context to the raw static pointer, and TearDownTestSuite deletes
        // it.
        s_context = CreateHeadlessContext(error).release();
        if (s_context == nullptr)
            s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_context;
        s_context = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_context, nullptr) << s_error;
        // The context is made current before each test because BuildProgram and glDeleteProgram
        // act on whichever context is current on the thread.
        ASSERT_TRUE(s_context->MakeCurrent());
    }
    // On a failed link it prints the error and then both generated sources, so the failing branch
    // of the generator can be seen; glDeleteProgram ignores 0, so it runs whether or not linking
    // worked.
    static void ExpectLinks(const FixedVertexKey& vertex, const FixedPixelKey& pixel)
    {
        std::string error;
        GLuint program = BuildProgram(GenerateFixedVertexShader(vertex), GenerateFixedPixelShader(pixel), error);
        EXPECT_NE(program, 0u) << error << "\n" << GenerateFixedVertexShader(vertex) << GenerateFixedPixelShader(pixel);
        glDeleteProgram(program);
    }
    static inline GlContext* s_context = nullptr;
    static inline std::string s_error;
};

// Stage 0 runs through each operation value from 2 to 26 with stage 1 held fixed; for 22 and 23
// the alpha operation is 2, and for every other value it is the same as the colour operation.
TEST_F(FixedFunctionShaders, EveryStageOperationCompiles)
{
    FixedVertexKey vertex;
    // Mask 0x3 marks coordinate sets 0 and 1 as read, each with two components.
    vertex.texCoordReads = 0x3;
    vertex.texInputSize[0] = vertex.texInputSize[1] = 2;
    vertex.texSource[1] = 1;
    for (uint8_t op = 2; op <= 26; ++op) {
        FixedPixelKey pixel;
        pixel.stages[0] = {op, {1, 2, 0}, op == 22 || op == 23 ? uint8_t(2) : op, {1, 2, 3}, 1, kTexture2D, 0};
        pixel.stages[1] = {4, {0, 2 | 0x10, 1 | 0x20}, 2, {5, 3, 1}, 5, kTexture2D, 0};
        SCOPED_TRACE(int(op));
        ExpectLinks(vertex, pixel);
    }
}

// Every vertex feature is switched on at once and only the fog mode changes, so each fog path is
// linked alongside lighting, vertex blending and texture generation.
TEST_F(FixedFunctionShaders, LightingFogBlendingAndGenerationCompile)
{
    FixedVertexKey vertex;
    vertex.hasNormal = vertex.hasColor0 = vertex.hasColor1 = 1;
    vertex.lighting = 1;
    vertex.lightTypes[0] = 3;
    vertex.lightTypes[2] = 1;
    vertex.lightTypes[7] = 2;
    vertex.diffuseSource = 1;
    vertex.specularSource = 2;
    vertex.specularEnable = vertex.localViewer = vertex.normalizeNormals = 1;
    vertex.blendMatrices = 3;
    vertex.clipPlanes = 1;
    vertex.texCoordReads = 0x1F;
    vertex.varyingReads = kReadsAllVaryings;
    // Each of the five sets gets its own generation value 0..4, while transform and input size
    // cycle through 1..4; for example, set 4 gets texGen 4, texTransform 1 and texInputSize 1.
    for (int s = 0; s < 5; ++s) {
        vertex.texGen[s] = uint8_t(s);
        vertex.texTransform[s] = uint8_t(s % 4 + 1);
        vertex.texInputSize[s] = uint8_t(s % 4 + 1);
    }
    FixedPixelKey pixel;
    pixel.stages[0] = {4, {1, 2, 0}, 2, {2, 1, 0}, 1, kTextureCube, 0};
    pixel.stages[1] = {4, {1, 2, 0}, 2, {2, 1, 0}, 1, kTexture2D, 3};
    pixel.stages[2] = {4, {1, 2, 0}, 2, {2, 1, 0}, 1, kTextureVolume, 4};
    pixel.alphaFunc = 5;
    pixel.specularAdd = 1;
    // Vertex fog 0 pairs with pixel kPixelFogVertex and kFogFromSpecularAlpha pairs with pixel
    // mode 3; the others pass through unchanged. Flat shading is on only for 1 and range fog only
    // for 2.
    for (uint8_t fog : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3), kFogFromSpecularAlpha}) {
        vertex.fogMode = fog;
        vertex.rangeFog = fog == 2;
        pixel.fogMode = fog == 0 ? kPixelFogVertex : uint8_t(fog == kFogFromSpecularAlpha ? 3 : fog);
        pixel.flatShading = vertex.flatShading = fog == 1;
        SCOPED_TRACE(int(fog));
        ExpectLinks(vertex, pixel);
    }
    // The keys still hold the loop's last case, fog from specular alpha, when the pretransformed
    // variant is linked.
    vertex.pretransformed = 1;
    ExpectLinks(vertex, pixel);
}

// Both outputs are preset to 0xFF, so a result the function fails to write shows up as a mismatch.
TEST(FixedFunctionReads, PixelKeysNameTheVaryingsTheyRead)
{
    // Stage 0 modulates its texture by the diffuse colour; each case changes one thing.
    struct Case {
        const char* name;
        void (*change)(FixedPixelKey&);
        uint8_t texCoords, varyings;
    };
    // In "stage after the end", stage 1 keeps the default key, so the textured stage 2 behind it
    // adds no coordinate set and the mask stays 0x1.
    const Case cases[] = {
        {"textured stage", [](FixedPixelKey&) {}, 0x1, 0},
        {"no texture bound", [](FixedPixelKey& k) { k.stages[0].textureType = kTextureNone; }, 0, 0},
        {"texture not an argument", [](FixedPixelKey& k) { k.stages[0].colorArg[1] = k.stages[0].alphaArg[1] = 0; }, 0,
         0},
        {"second textured stage", [](FixedPixelKey& k) { k.stages[1] = k.stages[0]; }, 0x3, 0},
        {"stage after the end", [](FixedPixelKey& k) { k.stages[2] = k.stages[0]; }, 0x1, 0},
        {"specular argument", [](FixedPixelKey& k) { k.stages[0].alphaArg[2] = 4; }, 0x1, kReadsSpecular},
        {"specular added", [](FixedPixelKey& k) { k.specularAdd = 1; }, 0x1, kReadsSpecular},
        {"vertex fog", [](FixedPixelKey& k) { k.fogMode = kPixelFogVertex; }, 0x1, kReadsFogFactor},
        {"table fog", [](FixedPixelKey& k) { k.fogMode = 3; }, 0x1, kReadsFogDepth},
    };
    for (const Case& c : cases) {
        FixedPixelKey key;
        key.stages[0] = {4, {1, 2, 0}, 4, {1, 2, 0}, 1, kTexture2D, 0};
        c.change(key);
        uint8_t texCoords = 0xFF, varyings = 0xFF;
        FixedPixelReads(key, texCoords, varyings);
        EXPECT_EQ(texCoords, c.texCoords) << c.name;
        EXPECT_EQ(varyings, c.varyings) << c.name;
    }
}

// A nonzero return marks a key that cannot be drawn; the valid one-stage key returns 0, and
// swapping a refused operation into stage 1 alone changes that.
TEST(FixedFunctionValidation, RefusesOperationsThePipelineCannotDraw)
{
    FixedPixelKey pixel;
    pixel.stages[0] = {4, {1, 2, 0}, 2, {2, 1, 0}, 1, kTexture2D, 0};
    EXPECT_EQ(ValidateFixedPixelKey(pixel), 0);
    pixel.stages[1] = {17, {1, 2, 0}, 2, {2, 1, 0}, 1, kTexture2D, 0};  // premodulate
    EXPECT_NE(ValidateFixedPixelKey(pixel), 0);
    pixel.stages[1] = {4, {1, 2, 0}, 22, {2, 1, 0}, 1, kTexture2D, 0};  // bump mapping as an alpha operation
    EXPECT_NE(ValidateFixedPixelKey(pixel), 0);
}

}  // namespace
}  // namespace Platform::GL
