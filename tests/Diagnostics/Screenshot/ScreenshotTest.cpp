// Screenshot names in the pictures folder, the failure texts, and a picture of the headless device.
#include "Diagnostics/Screenshot.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/D3DX/ImageFile.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Support/Files.h"
#include "Support/HeadlessDevice.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

// For the fixture's lifetime XDG_CONFIG_HOME points at the temporary folder and DISPLAY is unset.
// The written user-dirs.dirs names the folder's Pics subfolder, which does not exist yet, as the
// pictures folder.
class Screenshots : public ::testing::Test {
protected:
    Screenshots()
        : m_folder("screenshots"), m_config("XDG_CONFIG_HOME", m_folder.Path().c_str()), m_noDisplay("DISPLAY", nullptr)
    {
        m_folder.Write("user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"" + m_folder.Path() + "/Pics\"\n");
    }
    // Writes a small file under the numbered name so that the number counts as taken.
    void Take(int number) { m_folder.Write("Pics/Q Screenshot " + Number(number) + ".jpg", "x"); }
    std::string Expected(int number) { return m_folder.Path() + "/Pics/Q Screenshot " + Number(number) + ".jpg"; }
    // Pads to two digits; three-digit numbers print in full, as in the name with 100 below.
    static std::string Number(int n)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02i", n);
        return text;
    }

    TestSupport::TempFolder m_folder;
    TestSupport::ScopedEnv m_config;
    TestSupport::ScopedEnv m_noDisplay;
};

// The search takes the lowest unused number: with only 2 taken it still offers 1, and with 1 to 3
// taken it offers 4.
TEST_F(Screenshots, TheNextFreeNumberFillsGapsFirst)
{
    EXPECT_EQ(GetPicturesFolder(), m_folder.Path() + "/Pics");
    EXPECT_EQ(GetScreenshotFileName("Q"), Expected(1));
    Take(2);
    EXPECT_EQ(GetScreenshotFileName("Q"), Expected(1));
    Take(1);
    Take(3);
    EXPECT_EQ(GetScreenshotFileName("Q"), Expected(4));
    for (int n = 4; n <= 99; ++n)
        Take(n);
    EXPECT_EQ(GetScreenshotFileName("Q"), m_folder.Path() + "/Pics/Q Screenshot 100.jpg");
    for (int n = 100; n <= 999; ++n)
        Take(n);
    // Everything taken: the last number is written again.
    EXPECT_EQ(GetScreenshotFileName("Q"), m_folder.Path() + "/Pics/Q Screenshot 999.jpg");
}

// The folder is read as xdg-user-dirs reads it: a value it would not take leaves the line out, and a file
// that names no folder leaves ~/Pictures.
TEST(PicturesFolder, UserDirsLinesAreReadAsXdgUserDirsReadsThem)
{
    // The home folder is /home/u in every case. $HOME is replaced and a trailing slash is dropped.
    // Escaped quotes, dollars and backslashes are unescaped. Of several valid lines the last one
    // wins, and a later invalid line keeps the earlier value. An empty result means no folder was
    // named.
    const std::pair<const char*, const char*> cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pics\"\n", "/home/u/Pics"},
        {"XDG_PICTURES_DIR=\"/srv/pictures/\"", "/srv/pictures"},
        {"  XDG_PICTURES_DIR = \"$HOME/\" # the home folder itself\n", "/home/u"},
        {"\tXDG_PICTURES_DIR=\"/srv/My \\\"best\\\" \\$pictures\\\\\"\n", "/srv/My \"best\" $pictures\\"},
        {"XDG_PICTURES_DIR=\"/first\"\nXDG_PICTURES_DIR=\"/second\"\n", "/second"},
        {"XDG_PICTURES_DIR=\"/kept\"\nXDG_PICTURES_DIR=\"Pics\"\n", "/kept"},
        {"XDG_PICTURES_DIR=\"Pics", ""},
        {"XDG_PICTURES_DIR=\"/unclosed\n", ""},
        {"XDG_PICTURES_DIR=\"\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", ""},
        {"XDG_PICTURES_DIR=\"~/Pics\"\n", ""},
        {"XDG_PICTURES_DIR=/srv/unquoted\n", ""},
        {"XDG_PICTURES_DIRS=\"/srv/other\"\n", ""},
        {"# XDG_PICTURES_DIR=\"/srv/comment\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PicturesFolderFromUserDirs(text, "/home/u"), expected) << text;
}

TEST_F(Screenshots, AFileThatNamesNoFolderLeavesThePicturesFolderOfHome)
{
    // HOME is redirected so that the fallback lands inside the temporary folder, as home/Pictures;
    // a valid $HOME path resolves against the same redirected HOME.
    const TestSupport::ScopedEnv home("HOME", m_folder.File("home").c_str());
    for (const char* text : {"XDG_PICTURES_DIR=\"\"\n", "XDG_PICTURES_DIR=\"Pics\n", "XDG_PICTURES_DIR=\"$HOME\"\n"}) {
        m_folder.Write("user-dirs.dirs", text);
        EXPECT_EQ(GetPicturesFolder(), m_folder.File("home/Pictures")) << text;
    }
    m_folder.Write("user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(GetPicturesFolder(), m_folder.File("home/Bilder"));
}

TEST_F(Screenshots, WithoutADeviceTheFailureCarriesItsText)
{
    try {
        // A null device throws std::invalid_argument before any file name is worked out.
        Screenshot(0, FALSE, nullptr, "Q", nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }
}

TEST_F(Screenshots, TheFrontBufferIsSavedAsAJpegOfTheMonitorsSize)
{
    IDirect3D9* direct3d = Platform::GL::CreateOpenGLDirect3D();
    // The back buffer is 320x240, but the size checked below is 1920x1080, so the picture is not
    // taken at the back buffer's size.
    IDirect3DDevice9* device = TestSupport::CreateHeadlessDevice(direct3d, TestSupport::HeadlessParameters(320, 240));
    // Without headless OpenGL the test releases the Direct3D object and is skipped.
    if (device == nullptr) {
        direct3d->Release();
        GTEST_SKIP() << "no headless OpenGL";
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const std::string file = m_folder.File("shot.jpg");
    // With an explicit file name the name prefix is null; 0 means the picture was written.
    EXPECT_EQ(Screenshot(0, FALSE, device, nullptr, file.c_str()), 0);
    D3DXIMAGE_INFO info{};
    const std::string bytes = TestSupport::ReadFile(file);
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 1920u);
    EXPECT_EQ(info.Height, 1080u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    // A folder that does not exist cannot take the file.
    const std::string missing = m_folder.File("no/such/folder/shot.jpg");
    try {
        // The same call into a missing nested folder throws std::runtime_error that names the
        // path; only the numbered-name path below creates a missing folder.
        Screenshot(0, FALSE, device, nullptr, missing.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Function \"Screenshot\": The file \"" + missing + "\" could not be created.");
    }
    TestSupport::ReleaseHeadless(device, direct3d);
}

TEST_F(Screenshots, AMissingPicturesFolderIsMadeForTheNumberedName)
{
    IDirect3D9* direct3d = Platform::GL::CreateOpenGLDirect3D();
    IDirect3DDevice9* device = TestSupport::CreateHeadlessDevice(direct3d, TestSupport::HeadlessParameters(320, 240));
    if (device == nullptr) {
        direct3d->Release();
        GTEST_SKIP() << "no headless OpenGL";
    }
    // The Pics folder is checked to be absent first, so the file found at number 1 shows the call
    // created it.
    ASSERT_FALSE(std::filesystem::exists(m_folder.File("Pics")));
    device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Screenshot(0, FALSE, device, "Q", nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(Expected(1)));
    TestSupport::ReleaseHeadless(device, direct3d);
}

// The colour of one pixel of a decoded A8R8G8B8 picture is that colour up to the losses of JPEG.
bool ShowsColour(const Platform::SImageFile& image, UINT x, UINT y, DWORD colour)
{
    const Platform::SImageSurface& surface = image.Surface(0, 0);
    // Pixels are four bytes each, and rows are pitch bytes apart.
    const uint8_t* pixel = surface.bytes.data() + y * surface.pitch + x * 4;
    for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 is compared with the lowest byte of the colour; a difference of up to 8 is
        // allowed for JPEG losses, and alpha is not checked.
        if (std::abs(int(pixel[channel]) - int((colour >> (8 * channel)) & 0xFF)) > 8)
            return false;
    }
    return true;
}

TEST_F(Screenshots, ThePictureShowsTheLastPresentedFrameTheRightWayUp)
{
    IDirect3D9* direct3d = Platform::GL::CreateOpenGLDirect3D();
    IDirect3DDevice9* device = TestSupport::CreateHeadlessDevice(direct3d, TestSupport::HeadlessParameters(320, 240));
    if (device == nullptr) {
        direct3d->Release();
        GTEST_SKIP() << "no headless OpenGL";
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2060A0, 1.0f, 0);
    // A square near the top: a picture upside down would show it near the bottom.
    const D3DRECT square{20, 20, 80, 60};
    device->Clear(1, &square, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const std::string file = m_folder.File("frame.jpg");
    ASSERT_EQ(Screenshot(0, FALSE, device, nullptr, file.c_str()), 0);
    const std::string bytes = TestSupport::ReadFile(file);
    Platform::SImageFile image;
    ASSERT_EQ(Platform::DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image), S_OK);
    // The point (50, 40) lies inside the square from (20, 20) to (80, 60). The point (50, 200)
    // lies below it and (200, 40) to its right, so both show the background.
    EXPECT_TRUE(ShowsColour(image, 50, 40, 0xFFFFFFFF));
    EXPECT_TRUE(ShowsColour(image, 50, 200, 0xFF2060A0));
    EXPECT_TRUE(ShowsColour(image, 200, 40, 0xFF2060A0));
    TestSupport::ReleaseHeadless(device, direct3d);
}
}  // namespace
