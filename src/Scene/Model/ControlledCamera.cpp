/*
 * Drives a free-flight camera and an orbit camera from the mouse and keyboard. Only one controlled
 * camera exists at a time, in s_pInstance, and a process-wide thread timer calls its ProcessInput.
 * The free-flight camera keeps its eye in y-up space with an orientation matrix and reads relative
 * mouse motion as running totals measured against a baseline. The orbit camera keeps an eye, a
 * centre, an axis and an angle, and it reads cursor positions. Digit keys store and restore
 * numbered records. Those records are read from the states file when a camera is created and
 * written back only when a camera is destroyed.
 */
#include "Scene/Model/ControlledCamera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/Window/Input.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Windows.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/ObjectInformation.h"
#include "Utils/Input/MouseDevice.h"
#include "Utils/Log.h"

CControlledCamera* CControlledCamera::s_pInstance = nullptr;

namespace {

// Measured in radians from straight up or down.
constexpr float kPitchMargin = 0.01f;
// Radians of turn per mouse count.
constexpr float kMouseTurn = 0.002f;
constexpr float kPanFactor = 0.3f;
constexpr float kWheelFactor = 0.05f;
constexpr float kSlowFactor = 0.2f;

// Logged once for any states file that is rejected.
const char* const kBadStatesFile = "Error while loading controlled camera states, bad file format.\n";

D3DXVECTOR3 SwapYZ(const D3DXVECTOR3& v)
{
    return D3DXVECTOR3(v.x, v.z, v.y);
}

D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    return TransformNormal(v, rotation);
}

// The horizontal right-hand side of a y-up viewing direction.
D3DXVECTOR3 SideOf(const D3DXVECTOR3& forward)
{
    // A forward direction of (0, 0, 1) gives (1, 0, 0).
    return Normalised(D3DXVECTOR3(forward.z, 0, -forward.x));
}

// A record of the states file: little-endian 32-bit fields at fixed offsets.
class RecordWriter {
public:
    explicit RecordWriter(uint8_t* record) : m_Record(record) {}
    // The float's bits are written unchanged, so a read gives back the identical value.
    void Float(size_t offset, float value) { Word(offset, std::bit_cast<uint32_t>(value)); }
    void Vector(size_t offset, const D3DXVECTOR3& v)
    {
        Float(offset, v.x);
        Float(offset + 4, v.y);
        Float(offset + 8, v.z);
    }
    void Word(size_t offset, uint32_t value)
    {
        // The least significant byte goes first, whatever the host's byte order.
        for (int i = 0; i < 4; ++i)
            m_Record[offset + size_t(i)] = uint8_t(value >> (8 * i));
    }

private:
    uint8_t* m_Record;
};

class RecordReader {
public:
    explicit RecordReader(const uint8_t* record) : m_Record(record) {}
    float Float(size_t offset) const { return std::bit_cast<float>(Word(offset)); }
    D3DXVECTOR3 Vector(size_t offset) const { return D3DXVECTOR3(Float(offset), Float(offset + 4), Float(offset + 8)); }
    uint32_t Word(size_t offset) const
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(m_Record[offset + size_t(i)]) << (8 * i);
        return value;
    }

private:
    const uint8_t* m_Record;
};

// Byte offsets within a record. The eye, centre and axis take 12 bytes each. The orientation takes
// 64 bytes, ending at 100. The flag is a single byte with padding after it, and the angle ends at
// byte 128.
enum : size_t {
    kEye = 0,
    kCentre = 12,
    kAxis = 24,
    kOrientation = 36,
    kReserved = 100,
    kStoredFlag = 108,
    kFarPlane = 112,
    kNearPlane = 116,
    kFov = 120,
    kAngle = 124,
};

void EncodeState(const ControlledCameraState& state, bool orbitFields, uint8_t* record)
{
    // Zeroing first leaves the padding and any orbit fields that are not written as 0.
    std::memset(record, 0, ControlledCameraState::kFileBytes);
    RecordWriter out(record);
    out.Vector(kEye, state.eye);
    for (int i = 0; i < 16; ++i)
        out.Float(kOrientation + 4 * size_t(i), state.orientation.m[i / 4][i % 4]);
    out.Word(kReserved, state.reserved[0]);
    out.Word(kReserved + 4, state.reserved[1]);
    record[kStoredFlag] = state.stored ? 1 : 0;
    out.Float(kFarPlane, state.farPlane);
    out.Float(kNearPlane, state.nearPlane);
    out.Float(kFov, state.fov);
    if (orbitFields) {
        out.Vector(kCentre, state.centre);
        out.Vector(kAxis, state.axis);
        out.Float(kAngle, state.angle);
    }
}

ControlledCameraState DecodeState(const uint8_t* record, bool orbitFields)
{
    const RecordReader in(record);
    ControlledCameraState state;
    state.eye = in.Vector(kEye);
    for (int i = 0; i < 16; ++i)
        state.orientation.m[i / 4][i % 4] = in.Float(kOrientation + 4 * size_t(i));
    state.reserved[0] = in.Word(kReserved);
    state.reserved[1] = in.Word(kReserved + 4);
    state.stored = record[kStoredFlag] != 0;
    state.farPlane = in.Float(kFarPlane);
    state.nearPlane = in.Float(kNearPlane);
    state.fov = in.Float(kFov);
    // Without orbit fields, the centre, axis and angle keep the values ControlledCameraState
    // starts with.
    if (orbitFields) {
        state.centre = in.Vector(kCentre);
        state.axis = in.Vector(kAxis);
        state.angle = in.Float(kAngle);
    }
    return state;
}

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A stored position that a camera can take: finite numbers and planes that make a projection. Nothing the
// cameras store fails this; a damaged or foreign file does.
bool IsSound(const ControlledCameraState& state)
{
    // A record that was never stored is accepted whatever bytes it holds.
    if (!state.stored)
        return true;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(state.orientation.m[i / 4][i % 4]))
            return false;
    // The field of view may be 0; the free-flight camera's RestoreState then keeps its own. The
    // near plane needs no finiteness check of its own, since a NaN or infinite near plane fails
    // the two comparisons.
    return IsFinite(state.eye) && IsFinite(state.centre) && IsFinite(state.axis) && std::isfinite(state.angle) &&
           std::isfinite(state.fov) && state.fov >= 0 && state.fov < D3DX_PI && state.nearPlane > 0 &&
           state.farPlane > state.nearPlane && std::isfinite(state.farPlane);
}

bool IsDigitKey(int key)
{
    return key >= '0' && key <= '9';
}

}  // namespace

// --- The free-flight camera ---

CControlledCamera::CControlledCamera() : CControlledCamera("ControlledCamera", true) {}

CControlledCamera::CControlledCamera(const std::string& name, bool persistStates)
    : Camera(name), m_bPersistStates(persistStates)
{
    // The camera starts with a 60-degree field of view and planes from 2 to 70000.
    m_Fov = D3DX_PI / 3;
    m_NearPlane = 2;
    m_FarPlane = 70000;
    D3DXMatrixIdentity(&m_Orientation);
    // The mouse totals run for the whole process: a new camera starts from where they stand, so that its
    // first step does not apply every motion made before it existed.
    const CMouseDevice& mouse = *GetMouseDevice();
    // The fourth total is not advanced by PollMouseState.
    m_MouseBaseline = {mouse.x, mouse.y, mouse.z, mouse.reserved};
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    // When this camera has already been replaced by SetInstance, the slot holds the new one and is
    // left alone.
    if (s_pInstance == this)
        s_pInstance = nullptr;
    // Each watcher is told while the object is still being destroyed.
    for (const auto& [watcher, onDeleted] : DeletionWatchers())
        onDeleted(this);
    // One write for the whole record set: the orbit camera's fields go with it when this is one.
    if (m_bPersistStates)
        WriteStates(m_States, m_bOrbitFields);
}

CControlledCamera* CControlledCamera::GetInstance(Camera* from)
{
    // An existing instance of either kind is returned as it is, and `from` is then ignored.
    if (s_pInstance != nullptr)
        return s_pInstance;
    auto* camera = new CControlledCamera();
    // Any previous instance is deleted and writes its states before this one reads them.
    SetInstance(camera);
    ReadStates(camera->m_States, false);
    camera->StartFrom(from);
    StartTimer();
    return camera;
}

void CControlledCamera::StartFrom(Camera* from)
{
    // Record 1 is the one stored and restored with the 1 key.
    const ControlledCameraState& saved = m_States[1];
    if (saved.stored) {
        m_Orientation = saved.orientation;
        UpdateViewMatrix();
        SetPosition(saved.eye);
        SetNearPlane(saved.nearPlane);
        SetFarPlane(saved.farPlane);
        // With the default far plane of 70000 this gives 175 units per timer tick.
        m_MoveSpeed = m_FarPlane * 0.0025f;
        return;
    }
    if (from == nullptr) {
        // Without a source camera or a stored record, the planes widen and the move speed keeps
        // its default.
        SetNearPlane(100);
        SetFarPlane(260000);
        return;
    }
    from->UpdateViewMatrix();
    m_Projection = from->GetProjectionMatrix();
    const D3DXMATRIX& world = from->GetWorldMatrix();
    // The source's world translation is read z-up and stored y-up, with y and z exchanged.
    SetPosition(D3DXVECTOR3(world._41, world._43, world._42));
    float x = 0;
    float y = 0;
    float z = 0;
    from->GetEulerAngles(x, y, z);
    UpdateViewMatrix();
    m_Rotation[0] = x + D3DX_PI / 2;
    m_Rotation[1] = z;
    // The planes as the copied projection holds them; the projection itself stays the copy.
    m_NearPlane = -m_Projection._43 / m_Projection._33;
    // For a perspective _33 of far/(far-near) and _43 of -near*_33, near comes back exactly. Far
    // is _33*(far-near), which is far itself. Near 10 and far 10000 are read back as 10 and 10000,
    // and the speed becomes 50.
    m_FarPlane = m_Projection._33 * m_NearPlane / (m_Projection._33 - 1);
    m_MoveSpeed = m_FarPlane * 0.005f;
}

std::map<const void*, std::function<void(CControlledCamera*)>>& CControlledCamera::DeletionWatchers()
{
    // Never destroyed: a camera may go in the process's last clean-up.
    static auto* watchers = new std::map<const void*, std::function<void(CControlledCamera*)>>;
    return *watchers;
}

void CControlledCamera::WatchDeletion(const void* watcher, std::function<void(CControlledCamera*)> onDeleted)
{
    DeletionWatchers()[watcher] = std::move(onDeleted);
}

void CControlledCamera::UnwatchDeletion(const void* watcher)
{
    DeletionWatchers().erase(watcher);
}

void CControlledCamera::SetInstance(CControlledCamera* camera)
{
    CControlledCamera* previous = s_pInstance;
    s_pInstance = camera;
    // Passing the current instance keeps it. Passing nullptr deletes it.
    if (previous != camera)
        delete previous;
}

void CControlledCamera::StartTimer()
{
    // A thread timer: it runs for the rest of the process and feeds whichever instance exists.
    static bool started = false;
    if (started)
        return;
    // `started` is set only when SetTimer succeeds, so a failure is retried on the next call. The
    // callback runs from the message loop of the thread that made the call.
    started = SetTimer(nullptr, 0, kInputInterval, &CControlledCamera::OnTimer) != 0;
}

void CControlledCamera::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // Ticks that arrive while no camera exists do nothing.
    if (s_pInstance != nullptr)
        s_pInstance->ProcessInput();
}

CControlledCamera::MouseTotals CControlledCamera::PollMouse(CMouseDevice& mouse)
{
    PollMouseState(mouse);
    // When polling fails the totals are returned unchanged, so the next delta is 0.
    return {mouse.x, mouse.y, mouse.z, mouse.reserved};
}

HRESULT CControlledCamera::PollMouseState(CMouseDevice& mouse)
{
    if (mouse.m_pDevice == nullptr)
        return E_FAIL;
    DIMOUSESTATE state{};
    const HRESULT result = mouse.m_pDevice->GetDeviceState(sizeof state, &state);
    if (SUCCEEDED(result)) {
        // The state's axis values are added to the process-wide totals. Callers take differences
        // of these totals, never the raw values.
        mouse.x += state.lX;
        mouse.y += state.lY;
        mouse.z += state.lZ;
    }
    return result;
}

bool CControlledCamera::ReadStates(std::array<ControlledCameraState, kStateCount>& states, bool orbitFields)
{
    FILE* file = std::fopen(kStatesFileName, "rb");
    // A missing file fails quietly. A malformed one is logged.
    if (file == nullptr)
        return false;
    // One byte more than the records, to tell a longer file from a whole one.
    std::vector<uint8_t> bytes(kStateCount * ControlledCameraState::kFileBytes + 1);
    const size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::array<ControlledCameraState, kStateCount> read{};
    bool sound = size == kStateCount * ControlledCameraState::kFileBytes;
    // One unsound record rejects the whole file, and `states` is left untouched.
    for (int i = 0; sound && i < kStateCount; ++i) {
        read[size_t(i)] = DecodeState(&bytes[size_t(i) * ControlledCameraState::kFileBytes], orbitFields);
        sound = IsSound(read[size_t(i)]);
    }
    if (!sound) {
        LogPrintf(g_Log, "%s", kBadStatesFile);
        return false;
    }
    states = read;
    return true;
}

void CControlledCamera::WriteStates(const std::array<ControlledCameraState, kStateCount>& states, bool orbitFields)
{
    // The records are encoded before the file is opened. If the file cannot be opened, nothing is
    // written and nothing is reported.
    std::vector<uint8_t> bytes(kStateCount * ControlledCameraState::kFileBytes);
    for (int i = 0; i < kStateCount; ++i)
        EncodeState(states[size_t(i)], orbitFields, &bytes[size_t(i) * ControlledCameraState::kFileBytes]);
    FILE* file = std::fopen(kStatesFileName, "wb");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

D3DXVECTOR3 CControlledCamera::GetWorldPosition() const
{
    // The eye is kept y-up; the scene is z-up.
    return m_bSwapYZ ? m_Eye : SwapYZ(m_Eye);
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    // Only the eye changes. The view and world matrix follow at the next UpdateViewMatrix.
    m_Eye = position;
}

void CControlledCamera::UpdateViewMatrix()
{
    UpdateFovChange();
    // E exchanges y and z: from the camera's y-up space into the scene's z-up space.
    D3DXMATRIX exchange;
    D3DXMatrixIdentity(&exchange);
    exchange._22 = exchange._33 = 0;
    exchange._23 = exchange._32 = 1;
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_Eye.x, m_Eye.y, m_Eye.z);
    // With row vectors the order is: orient in y-up space, then move to the eye, then exchange
    // axes into the scene.
    const D3DXMATRIX camera = m_Orientation * translation * exchange;
    D3DXMatrixInverse(&m_View, nullptr, &camera);
    if (m_bReflected)
        m_View = m_ReflectMatrix * m_View * m_FlipMatrix;
    // Unlike Camera's version, these axes are not normalised.
    m_Up = D3DXVECTOR3(m_View._12, m_View._22, m_View._32);
    m_Right = D3DXVECTOR3(m_View._11, m_View._21, m_View._31);
    // The scene node receives the eye with y and z exchanged, so objects read its position z-up.
    D3DXMatrixTranslation(&MutableWorldMatrix(), m_Eye.x, m_Eye.z, m_Eye.y);
}

bool CControlledCamera::IsHeld(int virtualKey)
{
    // GetKeyState's high bit, which is set while the key is down, makes this true. The toggle bit
    // alone does not.
    return (GetKeyState(virtualKey) & 0xF000) != 0;
}

bool CControlledCamera::IsCursorInside(const POINT& cursor) const
{
    RECT rect{};
    // Without a window there is nothing to bound the cursor: input always counts.
    if (m_Window == nullptr || !GetWindowRect(m_Window, &rect))
        return true;
    // The edges count as inside. The rectangle is the whole window in screen coordinates.
    return cursor.x >= rect.left && cursor.x <= rect.right && cursor.y >= rect.top && cursor.y <= rect.bottom;
}

D3DXVECTOR3 CControlledCamera::Forward() const
{
    return TransformNormal(D3DXVECTOR3(0, 0, 1), m_Orientation);
}

void CControlledCamera::ProcessInput()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    CMouseDevice& mouse = *GetMouseDevice();
    if (!IsCursorInside(cursor)) {
        // Motion made outside is dropped, not applied when the cursor comes back.
        m_MouseBaseline = PollMouse(mouse);
        return;
    }
    float speed = m_MoveSpeed;
    if (GetKeyState(VK_CAPITAL) & 1)
        speed *= kSlowFactor;
    const MouseTotals totals = PollMouse(mouse);
    const LONG dx = totals[0] - m_MouseBaseline[0];
    const LONG dy = totals[1] - m_MouseBaseline[1];
    const LONG dWheel = totals[2] - m_MouseBaseline[2];
    // The baseline moves on even while input is frozen, so motion made while frozen is never
    // applied later.
    m_MouseBaseline = totals;
    if (m_bInputFrozen)
        return;
    if (IsHeld(VK_LBUTTON) || IsHeld(VK_MBUTTON))
        Rotate(dx, dy);
    UpdateCursorCapture();
    Move(speed, dx, dy, dWheel);
    ProcessDigits();
}

void CControlledCamera::Rotate(LONG dx, LONG dy)
{
    const float yaw = float(dx) * kMouseTurn;
    float pitch = float(dy) * kMouseTurn;
    const D3DXVECTOR3 forward = Normalised(Forward());
    // The view never turns closer than the margin to straight up or down.
    const float tilt = std::acos(std::clamp(forward.y, -1.0f, 1.0f)) + pitch;
    if (tilt < kPitchMargin || tilt > D3DX_PI - kPitchMargin)
        pitch = 0;
    const D3DXVECTOR3 side = SideOf(forward);
    D3DXMATRIX aboutSide;
    D3DXMatrixRotationAxis(&aboutSide, &side, pitch);
    D3DXMATRIX aboutUp;
    D3DXMatrixRotationY(&aboutUp, yaw);
    const D3DXMATRIX rotation = aboutSide * aboutUp;
    // Post-multiplying applies the turn in world space, after the existing orientation.
    m_Orientation = m_Orientation * rotation;
    if (IsHeld(VK_MBUTTON)) {
        D3DXVECTOR3 centre(0, 0, 0);
        if (CObjectInformationManager* information = CObjectInformationManager::PeekInstance())
            if (GeomObject* selected = information->GetSelected())
                centre = SwapYZ(selected->GetWorldPosition());
        // With the middle button the eye also orbits the selected object, converted to y-up, or
        // the origin when nothing is selected.
        m_Eye = TransformNormal(m_Eye - centre, rotation) + centre;
    }
}

void CControlledCamera::UpdateCursorCapture()
{
    // While a drag turns the view the cursor stays where the drag began, and goes back there afterwards.
    const bool dragging = IsHeld(VK_LBUTTON) || IsHeld(VK_MBUTTON);
    if (dragging) {
        // The position is saved on the first tick of a drag, and every later tick puts the cursor
        // back there.
        if (!m_bCursorCaptured) {
            POINT cursor{};
            GetCursorPos(&cursor);
            m_SavedCursorX = cursor.x;
            m_SavedCursorY = cursor.y;
            m_bCursorCaptured = true;
        }
        SetCursorPos(m_SavedCursorX, m_SavedCursorY);
    } else if (m_bCursorCaptured) {
        m_bCursorCaptured = false;
        SetCursorPos(m_SavedCursorX, m_SavedCursorY);
    }
}

void CControlledCamera::Move(float speed, LONG dx, LONG dy, LONG dWheel)
{
    if (IsHeld(VK_RBUTTON)) {
        const D3DXVECTOR3 forward = Forward();
        const D3DXVECTOR3 right = SideOf(forward);
        const D3DXVECTOR3 up = Normalised(Cross(right, forward));
        // Panning follows the mouse along the screen's right and up. At a speed of 175 and dx =
        // 10, this is 175 * 10 * 0.3 = 525 units.
        m_Eye += right * speed * float(dx) * kPanFactor + up * speed * float(dy) * kPanFactor;
    }
    int strafe = 0;
    // If both sides are held, the A key wins. If both directions are held below, the W key wins.
    if (IsHeld(Key('A', VK_LEFT)))
        strafe = -1;
    else if (IsHeld(Key('D', VK_RIGHT)))
        strafe = 1;
    if (strafe != 0)
        m_Eye += SideOf(Forward()) * speed * float(strafe);
    int advance = 0;
    if (IsHeld(Key('W', VK_UP)))
        advance = 1;
    else if (IsHeld(Key('S', VK_DOWN)))
        advance = -1;
    // The wheel wins over the keys.
    const D3DXVECTOR3 forward = Normalised(Forward());
    // A wheel change of 120 moves 120 * 0.05 = 6 times the speed.
    if (std::abs(dWheel) >= 1)
        m_Eye += forward * speed * float(dWheel) * kWheelFactor;
    else if (advance != 0)
        m_Eye += forward * speed * float(advance);
    // R and F move along the y-up space's vertical. Both held cancel out.
    if (IsHeld(Key('R', VK_END)))
        m_Eye.y += speed;
    if (IsHeld(Key('F', VK_INSERT)))
        m_Eye.y -= speed;
}

void CControlledCamera::ProcessDigits()
{
    const bool store = IsHeld(VK_CONTROL);
    for (int k = 0; k < kStateCount; ++k) {
        // The digit key for k selects record k. Holding a key repeats the action on every tick.
        if (!IsHeld('0' + k))
            continue;
        ControlledCameraState& state = m_States[size_t(k)];
        if (store) {
            StoreState(state);
            // Storing marks the record, so it is restored from then on and passes IsSound's checks
            // when read back.
            state.stored = true;
        } else if (state.stored) {
            RestoreState(state);
        }
    }
}

// Virtual: the orbit camera adds its own fields.
void CControlledCamera::StoreState(ControlledCameraState& state) const
{
    state.orientation = m_Orientation;
    state.nearPlane = m_NearPlane;
    state.farPlane = m_FarPlane;
    state.eye = m_Eye;
    state.fov = m_Fov;
}

void CControlledCamera::RestoreState(const ControlledCameraState& state)
{
    // The planes come back as they were stored; the projection follows at the next rebuild.
    m_Orientation = state.orientation;
    m_NearPlane = state.nearPlane;
    m_FarPlane = state.farPlane;
    m_Eye = state.eye;
    // A stored field of view of 0 keeps the current one.
    if (state.fov > 0)
        m_Fov = state.fov;
}

bool CControlledCamera::IsCameraKey(int key) const
{
    // These are the keys the camera reads; Letter keys count only in WASD mode, and digits count
    // in every mode.
    switch (key) {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_bWasdKeys;
    default:
        return IsDigitKey(key);
    }
}

void CControlledCamera::GetRotation(float rotation[2]) const
{
    // These are the angles set by StartFrom or SetRotationAngles.
    rotation[0] = m_Rotation[0];
    rotation[1] = m_Rotation[1];
}

void CControlledCamera::SetInputFrozen(bool frozen)
{
    m_bInputFrozen = frozen;
    // Dropping the capture flag leaves the cursor where it is.
    m_bCursorCaptured = false;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_Orientation = orientation;
    // Unlike SetPosition, this rebuilds the view at once.
    UpdateViewMatrix();
}

void CControlledCamera::SetRotationAngles(float x, float y)
{
    m_Rotation[0] = x;
    m_Rotation[1] = y;
}

void CControlledCamera::SetSpeeds(float move, float, float, float, float, float)
{
    // Only the move speed is kept; the other five values are ignored.
    m_MoveSpeed = move;
}

// --- The orbit camera ---

CRoundControlledCamera::CRoundControlledCamera(bool persist) : CControlledCamera("ControlledCamera", persist)
{
    // The flag makes the destructor write the centre, axis and angle too.
    m_bOrbitFields = true;
    m_Eye = D3DXVECTOR3(0, 0, 20000);
    // Record 1 is read with orbit fields. Without persistence, or with an unreadable file, the eye
    // starts 20000 up the z axis.
    if (persist && ReadStates(m_States, true) && m_States[1].stored) {
        const ControlledCameraState& saved = m_States[1];
        SetNearPlane(saved.nearPlane);
        SetFarPlane(saved.farPlane);
        m_Eye = saved.eye;
        m_Axis = saved.axis;
        m_Centre = saved.centre;
        m_Angle = saved.angle;
        SetFov(saved.fov);
    }
    UpdateViewMatrix();
}

// The states are written once, with the orbit fields, by the free-flight camera's destructor.
CRoundControlledCamera::~CRoundControlledCamera() = default;

CControlledCamera* CRoundControlledCamera::GetInstance(bool persist)
{
    // Any existing instance is returned, even a free-flight one.
    if (CControlledCamera* existing = PeekInstance())
        return existing;
    auto* camera = new CRoundControlledCamera(persist);
    SetInstance(camera);
    StartTimer();
    return camera;
}

D3DXVECTOR3 CRoundControlledCamera::GetWorldPosition() const
{
    return m_bSwapYZ ? SwapYZ(m_Eye) : m_Eye;
}

D3DXVECTOR3 CRoundControlledCamera::TurnedDirection() const
{
    // This is the direction from the centre to the eye, turned about the axis by the angle.
    return Rotated(Normalised(m_Eye - m_Centre), m_Axis, m_Angle);
}

void CRoundControlledCamera::UpdateViewMatrix()
{
    const D3DXVECTOR3 d = TurnedDirection();
    // The side and up vectors are built square to the axis. m_Right is not updated here, and
    // neither a field-of-view change nor a reflection is applied.
    const D3DXVECTOR3 s = Normalised(Cross(m_Axis, d));
    const D3DXVECTOR3 u = Normalised(Cross(s, m_Axis));
    m_Up = u;
    m_View = ViewFromAxes(m_Axis, u, s, m_Eye);
    // The translation is written as it stands, without exchanging y and z.
    D3DXMatrixTranslation(&MutableWorldMatrix(), m_Eye.x, m_Eye.y, m_Eye.z);
}

void CRoundControlledCamera::ProcessInput()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    if (!m_bHasLastCursor) {
        // Seeding on the first tick makes the first delta 0.
        m_LastCursor = cursor;
        m_bHasLastCursor = true;
    }
    if (!m_bRotateWithButton || IsHeld(VK_LBUTTON)) {
        TurnWithCursor();
    } else if (m_bCursorHidden) {
        // When the button is released, the hidden cursor returns to where it was hidden and is
        // shown again.
        SetCursorPos(m_HiddenAt.x, m_HiddenAt.y);
        ShowCursor(TRUE);
        m_bCursorHidden = false;
    }
    // The cursor is read after TurnWithCursor may have moved it, so the next delta starts from
    // there.
    GetCursorPos(&m_LastCursor);
    ProcessKeys();
    ProcessDigits();
}

void CRoundControlledCamera::TurnWithCursor()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    if (!m_bCursorHidden) {
        m_HiddenAt = cursor;
        ShowCursor(FALSE);
        m_bCursorHidden = true;
    }
    // The cursor is kept within a small square so that it never stops at a screen edge.
    if (cursor.x < 10 || cursor.x > 400) {
        m_LastCursor.x += 200 - cursor.x;
        cursor.x = 200;
    }
    if (cursor.y < 10 || cursor.y > 400) {
        m_LastCursor.y += 200 - cursor.y;
        cursor.y = 200;
    }
    SetCursorPos(cursor.x, cursor.y);
    const LONG dx = cursor.x - m_LastCursor.x;
    const LONG dy = cursor.y - m_LastCursor.y;
    if (dx == 0 && dy == 0)
        return;
    const D3DXVECTOR3 before = m_Axis;
    const D3DXVECTOR3 d = TurnedDirection();
    m_Axis = Rotated(m_Axis, d, float(dx) * -kMouseTurn);
    // Vertical motion turns the axis about its side, much more slowly than horizontal motion turns
    // it about the direction.
    m_Axis = Rotated(m_Axis, Cross(m_Axis, d), float(dy) * -0.0003f);
    if (m_bLimitTilt) {
        m_Axis = Normalised(m_Axis);
        const D3DXVECTOR3 d0 = Normalised(m_Eye - m_Centre);
        // The tilt is the angle between the axis and the direction from the eye to the centre,
        // from 0 to pi. A step that leaves the limits is undone completely.
        const float tilt = std::acos(std::clamp(-D3DXVec3Dot(&d0, &m_Axis), -1.0f, 1.0f));
        if (tilt < m_MinAngle || tilt > m_MaxAngle)
            m_Axis = before;
    }
}

void CRoundControlledCamera::TurnAbout(const D3DXVECTOR3& pivot, float angle)
{
    // A point 1000 units ahead is turned along with the eye, and the axis is rebuilt from the two.
    // Both turns are about a line through the origin.
    const D3DXVECTOR3 ahead = Rotated(m_Eye + m_Axis * 1000.0f, pivot, angle);
    m_Eye = Rotated(m_Eye, pivot, angle);
    m_Axis = Normalised(ahead - m_Eye);
}

void CRoundControlledCamera::ProcessKeys()
{
    const D3DXVECTOR3 d = Normalised(m_Eye - m_Centre);
    const D3DXVECTOR3 s = Cross(m_Axis, d);
    // Each tick turns by 0.01 radians. A wins over D, and W wins over S.
    if (IsHeld(Key('A', VK_LEFT)))
        TurnAbout(Normalised(Cross(d, s)), -0.01f);
    else if (IsHeld(Key('D', VK_RIGHT)))
        TurnAbout(Normalised(Cross(d, s)), 0.01f);
    if (IsHeld(Key('W', VK_UP)))
        TurnAbout(s, -0.01f);
    else if (IsHeld(Key('S', VK_DOWN)))
        TurnAbout(s, 0.01f);
    if (m_bZoomKeys) {
        // Zoom moves 100 units per tick along the line from the centre to the eye.
        if (IsHeld(Key('R', VK_END)))
            m_Eye += Normalised(m_Eye - m_Centre) * 100.0f;
        else if (IsHeld(Key('F', VK_INSERT)))
            m_Eye -= Normalised(m_Eye - m_Centre) * 100.0f;
    }
    if (m_bAngleKeys) {
        // Delete and Page Down change the angle by 0.01 radians per tick.
        if (IsHeld(VK_DELETE))
            m_Angle -= 0.01f;
        else if (IsHeld(VK_NEXT))
            m_Angle += 0.01f;
    }
}

void CRoundControlledCamera::StoreState(ControlledCameraState& state) const
{
    CControlledCamera::StoreState(state);
    state.centre = m_Centre;
    state.axis = m_Axis;
    state.angle = m_Angle;
}

void CRoundControlledCamera::RestoreState(const ControlledCameraState& state)
{
    CControlledCamera::RestoreState(state);
    // The orbit camera takes the stored field of view as it is, even one the free-flight camera would skip.
    m_Fov = state.fov;
    m_Centre = state.centre;
    m_Axis = state.axis;
    m_Angle = state.angle;
}

bool CRoundControlledCamera::IsCameraKey(int key) const
{
    switch (key) {
    case VK_LBUTTON:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_bWasdKeys;
    case VK_NEXT:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        // The arrow and editing keys count only when WASD mode is off.
        return !m_bWasdKeys;
    default:
        return IsDigitKey(key);
    }
}

void CRoundControlledCamera::SetAngleLimits(float minAngle, float maxAngle)
{
    // The limits are radians in the 0 to pi range of the tilt test, applied only with limitTilt.
    m_MinAngle = minAngle;
    m_MaxAngle = maxAngle;
}

void CRoundControlledCamera::SetDistance(float distance)
{
    // The direction from the centre is kept, and only the distance changes.
    m_Eye = m_Centre + Normalised(m_Eye - m_Centre) * distance;
}

void CRoundControlledCamera::SetEyeAndAxis(const D3DXVECTOR3& eye, const D3DXVECTOR3& axis)
{
    m_Eye = eye;
    // The axis is stored without normalising.
    m_Axis = axis;
}

void CRoundControlledCamera::SetOptions(bool rotateWithButton, bool angleKeys, bool zoomKeys, bool limitTilt)
{
    m_bRotateWithButton = rotateWithButton;
    m_bAngleKeys = angleKeys;
    m_bZoomKeys = zoomKeys;
    m_bLimitTilt = limitTilt;
}
