// OpenGL's own error reports and the framebuffer checks reach the platform diagnostics in builds that
// check.
#include "DeviceFixture.h"

#include "Platform/OpenGL/GlChecks.h"
#include "Platform/Win32/Diagnostics.h"

#include <string>

namespace Platform::GL::Testing {
namespace {

std::vector<std::string> g_reports;

void Collect(const char* line)
{
    g_reports.push_back(line);
}

class Checks : public DeviceTest {
protected:
    void SetUp() override
    {
        if (!GlChecksEnabled())
            GTEST_SKIP() << "this build does not check OpenGL";
        DeviceTest::SetUp();
        g_reports.clear();
        SetDiagnosticSink(&Collect);
    }
    void TearDown() override { SetDiagnosticSink(nullptr); }
};

TEST_F(Checks, OpenGLErrorsAndIncompleteFramebuffersAreReported)
{
    // The fixture's Clear left the device's context current on this thread.
    glEnable(GLenum(0x1234));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_THAT(g_reports[0], testing::HasSubstr("OpenGL error"));

    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint empty = 0;
    glGenFramebuffers(1, &empty);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
    EXPECT_FALSE(CheckFramebuffer(GL_DRAW_FRAMEBUFFER, "a test"));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &empty);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_THAT(g_reports[1], testing::HasSubstr("framebuffer for a test is incomplete"));
}

TEST_F(Checks, DrawingThroughTheDeviceReportsNothing)
{
    DrawRhwQuad(0, 0, kSize, kSize);
    EXPECT_EQ(g_reports, std::vector<std::string>{});
}

}  // namespace
}  // namespace Platform::GL::Testing
