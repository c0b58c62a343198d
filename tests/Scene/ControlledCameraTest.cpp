// The steered cameras, driven through the window layer's input: keys and buttons as the display server
// would report them, mouse motion through the process's DirectInput mouse, the cursor where the program
// put it. Every test runs in a fresh working folder, where the cameras keep their states file.
#include <gtest/gtest.h>

#include <memory>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "GeomFixture.h"
#include "Platform/Window/Input.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Windows.h"
#include "Scene/Model/ControlledCamera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/ObjectInformation.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "SceneTestSupport.h"
#include "Support/FakeClock.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"
#include "Utils/Input/MouseDevice.h"

using namespace SceneTest;

namespace {

// Tests drive CControlledCamera and CRoundControlledCamera only through process-wide input state:
// Platform calls set keys and buttons, AddMouseMotion queues DirectInput deltas that ProcessInput
// reads through the shared mouse device, and SetCursorPos places the cursor. The first fixture
// runs each test in its own temporary folder and clears the camera singleton afterwards. Each
// later GetInstance therefore reads only the states file that test wrote. The byte helpers build
// and read states files by offset, so the record layout is checked apart from the camera's own
// loader. The second fixture repeats the folder handling on top of GeomFixture to see how a Scene
// holds the singleton camera.
constexpr size_t kRecord = ControlledCameraState::kFileBytes;
// A whole states file is exactly this many bytes: the loader refuses anything shorter or longer,
// as ShortOrDamagedStatesFilesAreRefused shows.
constexpr size_t kFileSize = CControlledCamera::kStateCount * kRecord;
// The exact log line for a refused file. Tests count it before and after a load, because the
// LogWatch keeps every message for the whole test.
const char* const kBadFile = "Error while loading controlled camera states, bad file format.";

// Only whole-line matches count, so a message with other wording or extra text adds nothing.
int CountOf(const LogWatch& log, const std::string& message)
{
    int count = 0;
    for (const std::string& line : log.Messages())
        count += line == message ? 1 : 0;
    return count;
}

// Rotates local +z by the orientation with TransformNormal, which ignores translation, and gives
// the view direction in the camera's y-up terms: the identity orientation gives (0, 0, 1).
D3DXVECTOR3 Forward(const D3DXMATRIX& orientation)
{
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &z, &orientation);
    return out;
}

// Writes the float's bit pattern low byte first, the same order GetFloat reads. The file tests
// rely on the states file using this order.
void PutFloat(std::string& bytes, size_t offset, float value)
{
    // bit_cast keeps the exact bits, so the NaN written into the damaged file reaches the loader
    // unchanged.
    const uint32_t word = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char(word >> (8 * i));
}

float GetFloat(const std::string& bytes, size_t offset)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= uint32_t(uint8_t(bytes[offset + size_t(i)])) << (8 * i);
    return std::bit_cast<float>(word);
}

// A states file whose record `index` holds a position with an identity orientation.
std::string StatesFile(int index, const D3DXVECTOR3& eye, float nearPlane, float farPlane, float fov)
{
    // Every other byte stays zero, so each other record has its stored flag (byte 108) clear and
    // the loader takes only record `index`.
    std::string bytes(kFileSize, '\0');
    // Index 1 starts at kRecord, index 7 at 7 × kRecord.
    const size_t at = size_t(index) * kRecord;
    // The eye takes the record's first twelve bytes as x, y, z.
    PutFloat(bytes, at, eye.x);
    PutFloat(bytes, at + 4, eye.y);
    PutFloat(bytes, at + 8, eye.z);
    // The 4×4 orientation starts at byte 36. A stride of 20 bytes is five floats, so i = 0..3
    // writes _11, _22, _33 and _44 at 36, 56, 76 and 96, giving the identity.
    for (int i = 0; i < 4; ++i)
        PutFloat(bytes, at + 36 + 20 * size_t(i), 1);
    // Byte 108 is the stored flag the tests read back after Ctrl+digit.
    bytes[at + 108] = 1;
    // The far plane comes before the near plane in the record: far at 112, near at 116, field of
    // view at 120.
    PutFloat(bytes, at + 112, farPlane);
    PutFloat(bytes, at + 116, nearPlane);
    PutFloat(bytes, at + 120, fov);
    return bytes;
}

// The process has one mouse device for good, made on first use: whichever test comes first must find a
// pointer, so that the device exists.
void AcquireMouseDevice()
{
    // Availability has to be marked before the first GetMouseDevice, because that call makes the
    // one device the process keeps.
    Platform::MarkMouseAvailable(true);
    CMouseDevice* mouse = GetMouseDevice();
    ASSERT_NE(mouse->m_pDevice, nullptr);
    // Acquired so that reads return the motion queued with AddMouseMotion.
    mouse->m_pDevice->Acquire();
}

// A fresh working folder for the states file, released keys and buttons, and the mouse device acquired.
class ControlledCameraTest : public ::testing::Test {
protected:
    // The working folder changes before any camera exists, so every states file read or written
    // lands in this test's folder.
    void SetUp() override
    {
        // Saved so TearDown can return to the folder the run started in.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
        AcquireMouseDevice();
        // Key and button state belong to the process, so a key still held or toggled from a
        // previous test would otherwise move the camera here.
        ReleaseEverything();
        // A known cursor start, since several tests check where the cursor ends up.
        SetCursorPos(0, 0);
    }
    void TearDown() override
    {
        // Clearing the singleton deletes it while the temporary folder is still current, so any
        // file it writes on deletion stays there. The next test's GetInstance then builds a fresh
        // camera.
        CControlledCamera::SetInstance(nullptr);
        ReleaseEverything();
        std::filesystem::current_path(m_previous);
    }
    static void ReleaseEverything()
    {
        // Clears all 256 virtual-key codes, both held and toggled, so a Caps Lock toggle cannot
        // carry into the next test.
        for (int key = 0; key < 256; ++key) {
            Platform::SetKeyDown(key, false);
            Platform::SetKeyToggled(key, false);
        }
        // Buttons 0, 1 and 2: the tests use 0 to drag-turn, 1 to pan and 2 to orbit.
        for (int button = 0; button < 3; ++button)
            Platform::SetMouseButton(button, false);
    }
    // One input step with the key held throughout.
    static void StepHolding(CControlledCamera& camera, int key)
    {
        Platform::SetKeyDown(key, true);
        camera.ProcessInput();
        Platform::SetKeyDown(key, false);
    }
    // The cameras open kStatesFileName relative to the working folder, which SetUp made this one.
    std::string File() const { return m_folder.File(CControlledCamera::kStatesFileName); }

    TestSupport::TempFolder m_folder{"quillmere-cameras"};
    std::filesystem::path m_previous;
    // Collects log output for the test so CountOf can look for the refusal message.
    LogWatch m_log;
};

TEST_F(ControlledCameraTest, StartsAsAFreeFlightCameraAtTheOrigin)
{
    CControlledCamera camera;
    EXPECT_EQ(camera.GetName(), "ControlledCamera");
    EXPECT_EQ(camera.GetType(), Object::kCamera);
    // π/3 radians.
    EXPECT_NEAR(camera.GetFov(), 1.0471976f, 1e-6f);
    EXPECT_EQ(camera.GetNearPlane(), 2);
    EXPECT_EQ(camera.GetFarPlane(), 70000);
    EXPECT_EQ(camera.GetMoveSpeed(), 40);
    EXPECT_TRUE(camera.GetPersistStates());
    ExpectNear(camera.GetEye(), {0, 0, 0});
    EXPECT_EQ(camera.GetOrientation(), Identity());
    for (int i = 0; i < CControlledCamera::kStateCount; ++i) {
        EXPECT_FALSE(camera.GetState(i).stored);
        EXPECT_EQ(camera.GetState(i).farPlane, 0);
        EXPECT_EQ(camera.GetState(i).fov, 0);
    }
}

TEST_F(ControlledCameraTest, TheViewTurnsTheYUpEyeIntoTheScene)
{
    CControlledCamera camera;
    camera.SetPosition({1, 2, 3});
    // The view and world matrices are rebuilt only here, so the later reads see the new position.
    camera.UpdateViewMatrix();
    // y-up (1, 2, 3) is the scene's (1, 3, 2); the identity orientation looks along the scene's +y.
    ExpectNear(camera.GetWorldPosition(), {1, 3, 2});
    ExpectNear(D3DXVECTOR3(camera.GetWorldMatrix()._41, camera.GetWorldMatrix()._42, camera.GetWorldMatrix()._43),
               {1, 3, 2});
    const auto inView = [&](const D3DXVECTOR3& point) {
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &point, &camera.GetViewMatrix());
        return out;
    };
    // A point 5 ahead along the scene's +y lands 5 along view z; one along the scene's x and z
    // lands on view x and y.
    ExpectNear(inView({1, 8, 2}), {0, 0, 5});
    ExpectNear(inView({2, 3, 2}), {1, 0, 0});
    ExpectNear(inView({1, 3, 3}), {0, 1, 0});
    ExpectNear(camera.GetUpVector(), {0, 0, 1});
    ExpectNear(camera.GetRightVector(), {1, 0, 0});
    // With the swap on, the reported position is the y-up eye unchanged.
    camera.SetSwapYZ(true);
    ExpectNear(camera.GetWorldPosition(), {1, 2, 3});
}

TEST_F(ControlledCameraTest, KeysMoveTheEyeOneSpeedAStep)
{
    struct Case {
        int key;
        bool wasd;
        D3DXVECTOR3 moved;
    };
    // Arrow, End and Insert keys work only without WASD; the letters work only with it. The last
    // two rows check each set is off while the other is chosen. Each case uses a new camera, so
    // moves do not add up.
    const Case cases[] = {
        {VK_LEFT, false, {-40, 0, 0}}, {VK_RIGHT, false, {40, 0, 0}}, {VK_UP, false, {0, 0, 40}},
        {VK_DOWN, false, {0, 0, -40}}, {VK_END, false, {0, 40, 0}},   {VK_INSERT, false, {0, -40, 0}},
        {'A', true, {-40, 0, 0}},      {'D', true, {40, 0, 0}},       {'W', true, {0, 0, 40}},
        {'S', true, {0, 0, -40}},      {'R', true, {0, 40, 0}},       {'F', true, {0, -40, 0}},
        {'W', false, {0, 0, 0}},       {VK_UP, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << (c.wasd ? " with" : " without") << " WASD");
        CControlledCamera camera;
        camera.SetWasdKeys(c.wasd);
        StepHolding(camera, c.key);
        ExpectNear(camera.GetEye(), c.moved);
    }
}

TEST_F(ControlledCameraTest, CapsLockMakesEveryMovementOneFifth)
{
    CControlledCamera camera;
    // Caps Lock toggled, not held: one step is 40 / 5 = 8.
    Platform::SetKeyToggled(VK_CAPITAL, true);
    StepHolding(camera, VK_UP);
    ExpectNear(camera.GetEye(), {0, 0, 8});
    // The right button pans: 8 × 10 × 0.3 = 24 along x.
    Platform::SetMouseButton(1, true);
    Platform::AddMouseMotion(10, 0, 0);
    camera.ProcessInput();
    // Panning: speed × dx × 0.3 along the right-hand side.
    ExpectNear(camera.GetEye(), {8 * 10 * 0.3f, 0, 8});
}

TEST_F(ControlledCameraTest, TheWheelMovesAlongTheViewAndWinsOverTheKeys)
{
    CControlledCamera camera;
    Platform::SetKeyDown(VK_UP, true);
    // -WHEEL_DELTA is -120, so the eye moves 40 × -120 × 0.05 = -240 along z. The held Up key adds
    // nothing that step.
    Platform::AddMouseMotion(0, 0, -WHEEL_DELTA);
    camera.ProcessInput();
    // speed × wheel delta (DirectInput units) × 0.05, and no key step on top.
    ExpectNear(camera.GetEye(), {0, 0, 40 * -120 * 0.05f});
    // The wheel delta is spent by the first read, so with Up still held this step adds the plain
    // 40.
    camera.ProcessInput();
    ExpectNear(camera.GetEye(), {0, 0, 40 * -120 * 0.05f + 40});
}

TEST_F(ControlledCameraTest, DraggingTurnsTheViewAndStopsShortOfVertical)
{
    CControlledCamera camera;
    SetCursorPos(300, 200);
    Platform::SetMouseButton(0, true);
    // A small yaw to the right: the view turns about y.
    Platform::AddMouseMotion(100, 0, 0);
    camera.ProcessInput();
    const D3DXVECTOR3 turned = Forward(camera.GetOrientation());
    EXPECT_NEAR(std::atan2(turned.x, turned.z), 0.2f, 1e-4f);
    EXPECT_NEAR(turned.y, 0, 1e-5f);
    // The cursor stays where the drag began.
    SetCursorPos(350, 260);
    camera.ProcessInput();
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 300);
    EXPECT_EQ(cursor.y, 200);
    // Pitch steps that would pass the vertical are dropped; yaw still follows.
    for (int step = 0; step < 40; ++step) {
        Platform::AddMouseMotion(10, -100, 0);
        camera.ProcessInput();
        const D3DXVECTOR3 forward = Forward(camera.GetOrientation());
        const float fromUp = std::acos(std::clamp(forward.y / D3DXVec3Length(&forward), -1.0f, 1.0f));
        ASSERT_GE(fromUp, 0.0099f) << step;
        ASSERT_LE(fromUp, D3DX_PI - 0.0099f) << step;
    }
    const D3DXVECTOR3 steep = Forward(camera.GetOrientation());
    EXPECT_LT(std::acos(steep.y / D3DXVec3Length(&steep)), 0.2f);
    // Yaw is never dropped: 0.2 plus 40 × 10 × 0.002 = 0.8 gives 1.0 rad.
    EXPECT_NEAR(std::atan2(steep.x, steep.z), 0.2f + 40 * 10 * 0.002f, 1e-3f);
    // Letting go puts the cursor back where the drag began.
    Platform::SetMouseButton(0, false);
    SetCursorPos(10, 10);
    camera.ProcessInput();
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 300);
    EXPECT_EQ(cursor.y, 200);
}

TEST_F(ControlledCameraTest, APitchStepIntoTheMarginBelowVerticalIsDropped)
{
    // From level, 780 units turn 1.56 rad, ending just outside the 0.01 rad margin; 783 end inside it.
    const struct {
        LONG dy;
        float fromUp;
    } cases[] = {{-780, D3DX_PI / 2 - 780 * 0.002f}, {-783, D3DX_PI / 2}};
    for (const auto& c : cases) {
        CControlledCamera camera;
        SetCursorPos(300, 200);
        Platform::SetMouseButton(0, true);
        Platform::AddMouseMotion(0, c.dy, 0);
        camera.ProcessInput();
        const D3DXVECTOR3 forward = Forward(camera.GetOrientation());
        EXPECT_NEAR(std::acos(forward.y / D3DXVec3Length(&forward)), c.fromUp, 2e-4f) << c.dy;
        // Releasing and stepping ends the drag and puts the cursor back before the next case's new
        // camera.
        Platform::SetMouseButton(0, false);
        camera.ProcessInput();
    }
}

TEST_F(ControlledCameraTest, TheMiddleButtonAlsoOrbitsTheEyeAboutTheOrigin)
{
    CControlledCamera camera;
    camera.SetPosition({0, 0, -100});
    Platform::SetMouseButton(2, true);
    // π/2 / 0.002 truncates to 785 units, or 1.570 rad. That leaves the eye about 100 × 0.0008 ≈
    // 0.08 off, within the 0.1 tolerance.
    Platform::AddMouseMotion(int(D3DX_PI / 2 / 0.002f), 0, 0);
    camera.ProcessInput();
    // A quarter turn about y: the eye goes round the origin as the view turns, still facing it.
    ExpectNear(camera.GetEye(), {-100, 0, 0}, 0.1f);
    ExpectNear(Forward(camera.GetOrientation()), {1, 0, 0}, 1e-3f);
}

TEST_F(ControlledCameraTest, TheMiddleButtonOrbitsTheEyeAboutTheSelectedObject)
{
    // The selection stands at (10, 30, 20) in the scene, (10, 20, 30) in the camera's y-up terms; the eye
    // 100 in front of it.
    auto* root = new GeomObject("Root");
    auto* selected = new GeomObject("Selected");
    root->AddChild(selected);
    // The selection is set through the object-information singleton, which the camera consults for
    // its orbit centre.
    selected->SetLocalMatrix(Translation(10, 30, 20));
    root->UpdateTransforms();
    CObjectInformationManager::GetInstance()->SetSelected(selected);
    CControlledCamera camera;
    // 100 along -z from the selection's y-up position (10, 20, 30). A quarter turn takes the
    // offset (0, 0, -100) to (-100, 0, 0), giving (-90, 20, 30).
    camera.SetPosition({10, 20, -70});
    Platform::SetMouseButton(2, true);
    Platform::AddMouseMotion(int(D3DX_PI / 2 / 0.002f), 0, 0);
    camera.ProcessInput();
    // A quarter turn about the selection's vertical; turning about the origin would put it at (-70, 20, -10).
    ExpectNear(camera.GetEye(), {-90, 20, 30}, 0.1f);
    delete selected;
    delete root;
    // Resets the object-information singleton so later tests start with no selection.
    CObjectInformationManager::SetInstance(nullptr);
}

TEST_F(ControlledCameraTest, PollingAddsEachReadToTheRecordsTotals)
{
    CMouseDevice& mouse = *GetMouseDevice();
    // PollMouse returns running totals, so the test compares differences rather than raw values.
    // The first call also takes up anything queued earlier.
    const CControlledCamera::MouseTotals before = CControlledCamera::PollMouse(mouse);
    Platform::AddMouseMotion(3, -2, WHEEL_DELTA);
    const CControlledCamera::MouseTotals after = CControlledCamera::PollMouse(mouse);
    EXPECT_EQ(after[0] - before[0], 3);
    EXPECT_EQ(after[1] - before[1], -2);
    EXPECT_EQ(after[2] - before[2], WHEEL_DELTA);
    EXPECT_EQ(after[3], 0);
    Platform::AddMouseMotion(1, 0, 0);
    // PollMouseState reads straight into the record's fields, so mouse.x carries the new unit.
    EXPECT_EQ(CControlledCamera::PollMouseState(mouse), DI_OK);
    EXPECT_EQ(mouse.x, after[0] + 1);

    // A record without a device keeps its totals.
    CMouseDevice none;
    none.x = 5;
    // With no DirectInput device the read fails with E_FAIL and the totals stay as they were.
    EXPECT_EQ(CControlledCamera::PollMouseState(none), E_FAIL);
    EXPECT_EQ(CControlledCamera::PollMouse(none), (CControlledCamera::MouseTotals{5, 0, 0, 0}));
}

TEST_F(ControlledCameraTest, FrozenInputOnlyFollowsTheMouseTotals)
{
    CControlledCamera camera;
    // While frozen, keys and the wheel move nothing, but the mouse is still read, so its totals
    // keep up.
    camera.SetInputFrozen(true);
    Platform::AddMouseMotion(0, 0, WHEEL_DELTA);
    StepHolding(camera, VK_UP);
    ExpectNear(camera.GetEye(), {0, 0, 0});
    // The wheel turned while frozen is not applied later.
    camera.SetInputFrozen(false);
    // The wheel delta was taken up while frozen, so unfreezing does not replay it.
    camera.ProcessInput();
    ExpectNear(camera.GetEye(), {0, 0, 0});
}

TEST_F(ControlledCameraTest, CtrlDigitStoresAndTheDigitRestores)
{
    CControlledCamera camera;
    camera.SetPosition({10, 20, 30});
    camera.SetFov(0.5f);
    camera.SetNearPlane(5);
    Platform::SetKeyDown(VK_CONTROL, true);
    // Ctrl held with a digit stores into the slot of that digit; the same digit alone restores it.
    StepHolding(camera, '3');
    Platform::SetKeyDown(VK_CONTROL, false);
    ASSERT_TRUE(camera.GetState(3).stored);
    ExpectNear(camera.GetState(3).eye, {10, 20, 30});

    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 1);
    camera.SetOrientation(turned);
    camera.SetPosition({-1, -2, -3});
    camera.SetFov(1.2f);
    camera.SetNearPlane(7);
    // The far plane is changed after the store, so restoring brings back the far plane captured
    // then, 70000, not 900.
    camera.SetFarPlane(900);
    // A digit without a stored state does nothing.
    StepHolding(camera, '4');
    ExpectNear(camera.GetEye(), {-1, -2, -3});

    StepHolding(camera, '3');
    ExpectNear(camera.GetEye(), {10, 20, 30});
    EXPECT_EQ(camera.GetOrientation(), Identity());
    EXPECT_FLOAT_EQ(camera.GetFov(), 0.5f);
    EXPECT_EQ(camera.GetNearPlane(), 5);
    EXPECT_EQ(camera.GetFarPlane(), 70000);
}

TEST_F(ControlledCameraTest, OutsideTheWindowNothingMovesAndTheMotionIsDropped)
{
    // The test moves the real cursor, so it runs only where no display server's pointer would be
    // disturbed.
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
        GTEST_SKIP() << "the test moves the cursor, which it may do only without a display server";
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Controlled camera test";
    RegisterClassA(&windowClass);
    // The window covers x 100 to 300 and y 100 to 200, in screen coordinates.
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 100, 100, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CControlledCamera camera;
    // With a window set, input counts only while the cursor is over it.
    camera.SetWindow(window);

    // x = 99 is one pixel left of the window.
    SetCursorPos(99, 150);
    Platform::AddMouseMotion(0, 0, WHEEL_DELTA);
    StepHolding(camera, VK_UP);
    ExpectNear(camera.GetEye(), {0, 0, 0});
    // Back inside (the edge counts as inside): the wheel turned outside is not applied.
    SetCursorPos(300, 200);
    StepHolding(camera, VK_UP);
    ExpectNear(camera.GetEye(), {0, 0, 40});
    DestroyWindow(window);
}

TEST_F(ControlledCameraTest, TheCameraKeysOfEachCamera)
{
    CControlledCamera flight;
    CRoundControlledCamera orbit(false);
    // Digits, code 255, the left button, Ctrl and Caps Lock belong to both cameras in both key
    // modes.
    const int always[] = {'0', '5', '9', 255, VK_LBUTTON, VK_CONTROL, VK_CAPITAL};
    for (bool wasd : {false, true}) {
        flight.SetWasdKeys(wasd);
        orbit.SetWasdKeys(wasd);
        for (int key : always) {
            EXPECT_TRUE(flight.IsCameraKey(key)) << key;
            EXPECT_TRUE(orbit.IsCameraKey(key)) << key;
        }
        for (int key : {int(VK_RBUTTON), int(VK_MBUTTON), int(VK_SHIFT), int(VK_END), int(VK_LEFT), int(VK_UP),
                        int(VK_RIGHT), int(VK_DOWN), int(VK_INSERT)})
            EXPECT_TRUE(flight.IsCameraKey(key)) << key;
        for (int key : {'A', 'D', 'F', 'R', 'S', 'W'}) {
            EXPECT_EQ(flight.IsCameraKey(key), wasd) << key;
            EXPECT_EQ(orbit.IsCameraKey(key), wasd) << key;
        }
        // Without WASD the orbit camera also uses Page Down and Delete for its angle; with WASD
        // those and its arrow keys drop out.
        for (int key : {int(VK_NEXT), int(VK_END), int(VK_LEFT), int(VK_DOWN), int(VK_INSERT), int(VK_DELETE)})
            EXPECT_EQ(orbit.IsCameraKey(key), !wasd) << key;
        for (int key : {int(VK_ESCAPE), int(VK_SPACE), int('Q'), int(VK_F1), int(VK_RETURN)}) {
            EXPECT_FALSE(flight.IsCameraKey(key)) << key;
            EXPECT_FALSE(orbit.IsCameraKey(key)) << key;
        }
        EXPECT_FALSE(flight.IsCameraKey(VK_DELETE));
        EXPECT_FALSE(orbit.IsCameraKey(VK_SHIFT));
        EXPECT_FALSE(orbit.IsCameraKey(VK_RBUTTON));
    }
}

TEST_F(ControlledCameraTest, TheTenRecordsSurviveInTheStatesFile)
{
    {
        CControlledCamera camera;
        camera.SetPosition({1, 2, 3});
        camera.SetFov(0.75f);
        // Ctrl stays down for both steps, so both '1' and '7' store. TearDown releases it.
        Platform::SetKeyDown(VK_CONTROL, true);
        StepHolding(camera, '1');
        StepHolding(camera, '7');
    }
    const std::string bytes = TestSupport::ReadFile(File());
    ASSERT_EQ(bytes.size(), kFileSize);
    // Slot 0 was never stored, so its flag is 0.
    EXPECT_EQ(bytes[0 * kRecord + 108], 0);
    EXPECT_EQ(bytes[1 * kRecord + 108], 1);
    EXPECT_EQ(bytes[7 * kRecord + 108], 1);
    // Offset 4 is the eye's y.
    EXPECT_EQ(GetFloat(bytes, 7 * kRecord + 4), 2);
    EXPECT_EQ(GetFloat(bytes, 7 * kRecord + 36), 1);  // the orientation's _11
    EXPECT_EQ(GetFloat(bytes, 7 * kRecord + 112), 70000);
    EXPECT_EQ(GetFloat(bytes, 7 * kRecord + 116), 2);
    EXPECT_EQ(GetFloat(bytes, 7 * kRecord + 120), 0.75f);

    // Read back on creation; state 1 gives the starting position and the speed.
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    EXPECT_EQ(CControlledCamera::PeekInstance(), camera);
    EXPECT_EQ(CControlledCamera::GetInstance(nullptr), camera);
    EXPECT_TRUE(camera->GetState(7).stored);
    EXPECT_FALSE(camera->GetState(2).stored);
    ExpectNear(camera->GetEye(), {1, 2, 3});
    EXPECT_EQ(camera->GetFarPlane(), 70000);
    EXPECT_EQ(camera->GetNearPlane(), 2);
    // The speed follows state 1's far plane: 70000 × 0.0025 = 175.
    EXPECT_FLOAT_EQ(camera->GetMoveSpeed(), 70000 * 0.0025f);
    EXPECT_EQ(CountOf(m_log, kBadFile), 0);
}

TEST_F(ControlledCameraTest, ShortOrDamagedStatesFilesAreRefused)
{
    const std::string good = StatesFile(1, {5, 6, 7}, 3, 3000, 0.9f);
    std::string nan = good;
    // Offset 40 is the orientation's _12.
    PutFloat(nan, 1 * kRecord + 40, std::nanf(""));
    std::string planes = good;
    // A far plane of 1, below the near plane of 3.
    PutFloat(planes, 1 * kRecord + 112, 1);
    // Cut inside the third record (two records plus 5 bytes), only 3 bytes, one byte too many, a
    // NaN, and inverted planes.
    const std::string files[] = {good.substr(0, kRecord * 2 + 5), good.substr(0, 3), good + "x", nan, planes};
    for (const std::string& file : files) {
        TestSupport::WriteFile(File(), file);
        const int before = CountOf(m_log, kBadFile);
        CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
        EXPECT_EQ(CountOf(m_log, kBadFile), before + 1) << file.size();
        EXPECT_FALSE(camera->GetState(1).stored) << file.size();
        // A refused file gives near 100, far 260000 and speed 40, not the constructor's 2 and
        // 70000.
        EXPECT_EQ(camera->GetNearPlane(), 100);
        EXPECT_EQ(camera->GetFarPlane(), 260000);
        EXPECT_EQ(camera->GetMoveSpeed(), 40);
        // Clearing the singleton makes the next GetInstance read the file again.
        CControlledCamera::SetInstance(nullptr);
    }
    // The same file whole is taken.
    TestSupport::WriteFile(File(), good);
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    // Record 1 of the intact file gives the eye and the near plane.
    ExpectNear(camera->GetEye(), {5, 6, 7});
    EXPECT_EQ(camera->GetNearPlane(), 3);
}

TEST_F(ControlledCameraTest, WithoutAFileTheInstanceStartsFromTheSceneCamera)
{
    ScenePack::Scene pack;
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1, 4.0f / 3, 10, 10000);
    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, 0.5f);
    world._41 = 10, world._42 = 20, world._43 = 30;
    const std::unique_ptr<Camera> scenePack =
        CreatePackCamera(*ScenePackWriter::AddCamera(&pack, "Camera01", world, projection));
    Camera& scene = *scenePack;
    // The scene camera's world transform comes from this local matrix, rotated 0.5 rad about z and
    // placed at (10, 20, 30).
    scene.SetLocalMatrix(world);
    Object root("SceneRoot");
    root.AddChild(&scene);
    root.UpdateTransforms();

    CControlledCamera* camera = CControlledCamera::GetInstance(&scene);
    // The scene's (10, 20, 30) is (10, 30, 20) in the camera's y-up terms.
    ExpectNear(camera->GetEye(), {10, 30, 20});
    // The near and far planes are taken back out of the projection built with 10 and 10000.
    EXPECT_NEAR(camera->GetNearPlane(), 10, 1e-3f);
    EXPECT_NEAR(camera->GetFarPlane(), 10000, 1);
    EXPECT_NEAR(camera->GetMoveSpeed(), 50, 0.01f);
    EXPECT_EQ(camera->GetProjectionMatrix(), scene.GetProjectionMatrix());
    EXPECT_EQ(camera->GetOrientation(), Identity());
    // The scene camera's turn is reported as two angles while the orientation matrix stays the
    // identity.
    float rotation[2];
    camera->GetRotation(rotation);
    EXPECT_NEAR(rotation[0], D3DX_PI / 2, 1e-5f);
    EXPECT_NEAR(rotation[1], -0.5f, 1e-5f);
}

TEST_F(ControlledCameraTest, TheTimerFeedsTheInstanceEveryTwentyMilliseconds)
{
    TestSupport::FakeClock clock;
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    Platform::SetKeyDown(VK_UP, true);
    // Whenever the timer was started, it comes due within one interval of fake time.
    int ticks = 0;
    // When the timer started is not known in fake time, so the clock moves one interval at a time,
    // up to three, until a WM_TIMER arrives.
    for (int step = 0; step < 3 && ticks == 0; ++step) {
        clock.Advance(CControlledCamera::kInputInterval);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            DispatchMessageA(&msg);
            ++ticks;
        }
    }
    EXPECT_EQ(ticks, 1);
    // The one tick ran one input step with Up held: 40 along z.
    ExpectNear(camera->GetEye(), {0, 0, 40});
    // Not again before the next interval.
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
}

TEST_F(ControlledCameraTest, TheOrbitCameraLooksAlongItsAxis)
{
    CRoundControlledCamera camera(false);
    EXPECT_FALSE(camera.GetPersistStates());
    // The orbit camera starts 20000 out along z and keeps no states file.
    ExpectNear(camera.GetEye(), {0, 0, 20000});
    ExpectNear(camera.GetAxis(), {0, 1, 0});
    // Above the centre, looking along the axis with the way up away from the centre.
    camera.SetEyeAndAxis({0, 0, 100}, {0, 1, 0});
    camera.UpdateViewMatrix();
    const auto inView = [&](const D3DXVECTOR3& point) {
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &point, &camera.GetViewMatrix());
        return out;
    };
    // Looking along +y from (0, 0, 100), a point 50 ahead sits at view z 50. Up points away from
    // the centre, so +z is view up.
    ExpectNear(inView({0, 50, 100}), {0, 0, 50});
    ExpectNear(inView({1, 0, 100}), {1, 0, 0});
    ExpectNear(inView({0, 0, 101}), {0, 1, 0});
    ExpectNear(camera.GetWorldPosition(), {0, 0, 100});

    // Zoom keys move the eye away from and towards the centre.
    StepHolding(camera, VK_END);
    // End moves the eye from 100 to 200 out from the centre; Insert brings it back to 100.
    ExpectNear(camera.GetEye(), {0, 0, 200});
    StepHolding(camera, VK_INSERT);
    ExpectNear(camera.GetEye(), {0, 0, 100}, 1e-3f);
    // Left turns the eye and the axis together about the way ahead's normal, through the origin.
    StepHolding(camera, VK_LEFT);
    // One Left step turns 0.01 rad.
    ExpectNear(camera.GetEye(), {100 * std::sin(-0.01f), 0, 100 * std::cos(0.01f)}, 1e-3f);
    ExpectNear(camera.GetAxis(), {0, 1, 0}, 1e-4f);
    // Angle keys turn the view about the axis.
    StepHolding(camera, VK_NEXT);
    // Each Page Down or Delete step changes the angle by 0.01.
    EXPECT_FLOAT_EQ(camera.GetAngle(), 0.01f);
    StepHolding(camera, VK_DELETE);
    EXPECT_FLOAT_EQ(camera.GetAngle(), 0);
}

TEST_F(ControlledCameraTest, DraggingTurnsTheOrbitAxisWithTheCursorKeptInItsSquare)
{
    CRoundControlledCamera camera(false);
    camera.SetEyeAndAxis({0, 0, 100}, {0, 1, 0});
    SetCursorPos(200, 200);
    // The first step records the cursor without a button, so later moves have a start to measure
    // from.
    camera.ProcessInput();
    // Without the button nothing turns.
    SetCursorPos(210, 200);
    camera.ProcessInput();
    ExpectNear(camera.GetAxis(), {0, 1, 0});

    Platform::SetMouseButton(0, true);
    camera.ProcessInput();
    SetCursorPos(220, 200);
    camera.ProcessInput();
    // Ten to the right turns the axis about the eye's direction by -0.02.
    ExpectNear(camera.GetAxis(), {std::sin(0.02f), std::cos(0.02f), 0});
    // Beyond the square the cursor goes back to its middle; the motion still counts.
    SetCursorPos(450, 200);
    camera.ProcessInput();
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 200);
    ExpectNear(camera.GetAxis(), {std::sin(0.02f + 0.46f), std::cos(0.02f + 0.46f), 0}, 1e-4f);
    // Letting go puts the cursor back where the drag hid it.
    Platform::SetMouseButton(0, false);
    camera.ProcessInput();
    GetCursorPos(&cursor);
    // 210 is where the cursor stood when the button went down.
    EXPECT_EQ(cursor.x, 210);
    EXPECT_EQ(cursor.y, 200);
}

TEST_F(ControlledCameraTest, TheOrbitTiltStaysWithinItsLimitsWhenAsked)
{
    for (bool limit : {false, true}) {
        CRoundControlledCamera camera(false);
        // The last option turns the tilt limits on or off.
        camera.SetOptions(false, true, true, limit);
        camera.SetEyeAndAxis({0, 0, 100}, {0, 1, 0});
        SetCursorPos(200, 200);
        camera.ProcessInput();
        float lowest = D3DX_PI;
        float highest = 0;
        // Down as far as it goes, then up as far as it goes: each limit is met in its own direction.
        for (int drag : {190, -190}) {
            for (int step = 0; step < 60; ++step) {
                POINT cursor{};
                GetCursorPos(&cursor);
                SetCursorPos(200, cursor.y + drag);
                camera.ProcessInput();
                const D3DXVECTOR3 axis = camera.GetAxis();
                // Tilt is measured from -z.
                const float tilt = std::acos(std::clamp(-axis.z / D3DXVec3Length(&axis), -1.0f, 1.0f));
                lowest = std::min(lowest, tilt);
                highest = std::max(highest, tilt);
            }
        }
        if (limit) {
            EXPECT_GE(lowest, D3DX_PI / 6 - 1e-4f);
            EXPECT_LE(highest, 2 * D3DX_PI / 3 + 1e-4f);
        } else {
            // Without limits, at least one of the bounds must be passed, so the limited run really
            // shows clamping.
            EXPECT_TRUE(lowest < D3DX_PI / 6 || highest > 2 * D3DX_PI / 3);
        }
    }
}

TEST_F(ControlledCameraTest, TheOrbitCameraKeepsItsOwnFieldsInTheFile)
{
    {
        // True turns persistence on, so this camera writes the states file.
        CRoundControlledCamera camera(true);
        camera.SetCentre({1, 1, 1});
        camera.SetEyeAndAxis({0, 0, 500}, {0, 1, 0});
        Platform::SetKeyDown(VK_CONTROL, true);
        StepHolding(camera, '1');
        Platform::SetKeyDown(VK_CONTROL, false);
        // The angle changes after the store, so restoring gives 0 again.
        StepHolding(camera, VK_NEXT);
    }
    const std::string bytes = TestSupport::ReadFile(File());
    ASSERT_EQ(bytes.size(), kFileSize);
    // The orbit record puts the centre at bytes 12 to 23 and the axis from 24, so axis y is at 28.
    EXPECT_EQ(GetFloat(bytes, kRecord + 12), 1);  // centre x
    EXPECT_EQ(GetFloat(bytes, kRecord + 28), 1);  // axis y

    auto* camera = static_cast<CRoundControlledCamera*>(CRoundControlledCamera::GetInstance(true));
    // Once the instance exists, the argument no longer matters: both calls return it.
    EXPECT_EQ(CRoundControlledCamera::GetInstance(false), camera);
    ExpectNear(camera->GetCentre(), {1, 1, 1});
    ExpectNear(camera->GetAxis(), {0, 1, 0});
    ExpectNear(camera->GetEye(), {0, 0, 500});
    // The eye and axis are moved away first, so the '1' restore visibly brings them back.
    camera->SetEyeAndAxis({9, 9, 9}, {1, 0, 0});
    StepHolding(*camera, '1');
    ExpectNear(camera->GetAxis(), {0, 1, 0});
    ExpectNear(camera->GetEye(), {0, 0, 500});
    EXPECT_EQ(camera->GetAngle(), 0);
}

TEST_F(ControlledCameraTest, AnOrbitCameraWithoutPersistenceWritesNothing)
{
    {
        CRoundControlledCamera camera(false);
    }
    // Without persistence nothing is written, even when the camera is destroyed.
    EXPECT_FALSE(std::filesystem::exists(File()));
}

class SceneControlledCameraTest : public GeomFixture {
protected:
    // The base SetUp runs first, and the folder changes before any camera reads the states file.
    void SetUp() override
    {
        GeomFixture::SetUp();
        AcquireMouseDevice();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the singleton goes while the temporary folder is current, and
        // the base fixture is torn down last.
        CControlledCamera::SetInstance(nullptr);
        std::filesystem::current_path(m_previous);
        GeomFixture::TearDown();
    }

    TestSupport::TempFolder m_folder{"quillmere-cameras"};
    std::filesystem::path m_previous;
};

TEST_F(SceneControlledCameraTest, UseControlledCameraStartsFromTheCurrentCamera)
{
    ScenePack::Scene pack;
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1, 4.0f / 3, 10, 10000);
    // release() hands ownership to the scene once AddObject accepts it.
    Camera* camera =
        CreatePackCamera(*ScenePackWriter::AddCamera(&pack, "Camera01", Translation(1, 2, 3), projection)).release();
    ASSERT_TRUE(scene->AddObject(camera));
    camera->SetLocalMatrix(Translation(1, 2, 3));
    scene->GetRoot()->UpdateTransforms();
    scene->SetCurrentCamera(camera);
    // The singleton becomes the scene's current camera, starting from the camera that was current:
    // (1, 2, 3) becomes (1, 3, 2) in y-up terms.
    scene->UseControlledCamera();
    ASSERT_EQ(scene->GetCurrentCamera(), CControlledCamera::PeekInstance());
    ASSERT_NE(scene->GetCurrentCamera(), nullptr);
    ExpectNear(CControlledCamera::PeekInstance()->GetEye(), {1, 3, 2});
    // The scene does not own the instance; the test's tear-down deletes it.
    scene->SetCurrentCamera(nullptr);
}

TEST_F(SceneControlledCameraTest, TheSceneLetsGoOfAControlledCameraThatIsReplaced)
{
    scene->UseControlledCamera();
    ASSERT_NE(scene->GetCurrentCamera(), nullptr);
    CControlledCamera::SetInstance(new CControlledCamera());  // deletes the one the scene shows
    // The scene has dropped its pointer to the deleted camera instead of keeping it dangling.
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
    // Rendering with no current camera must still work.
    scene->Render();

    // A scene that went first is not told.
    scene->UseControlledCamera();
    // The scene is destroyed before the camera it shows, so clearing the singleton afterwards has
    // no scene to tell.
    scene.reset();
    CControlledCamera::SetInstance(nullptr);
}

}  // namespace
