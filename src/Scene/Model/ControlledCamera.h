// Cameras that a person steers at run time: a free-flight camera moved with the keyboard and the mouse, and
// an orbit camera that turns about an axis and a centre. Both keep ten stored positions, recalled with the
// digit keys (Ctrl+digit stores), which survive in "ControlledCameraStates.bin" in the working folder. At
// most one of them exists at a time, as the process-wide instance; a 20 ms timer of the main thread's
// message loop feeds it one input step per tick.
//
// The free-flight camera keeps its position and orientation in y-up coordinates (x, y up, z) and turns them
// into the scene's z-up space when it builds its view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"
#include "Scene/Model/Camera.h"

struct CMouseDevice;

// One stored position. The orbit fields (centre, axis, angle) are kept by the orbit camera only.
struct ControlledCameraState {
    static constexpr size_t kFileBytes = 128;

    D3DXVECTOR3 eye{0, 0, 0};
    D3DXVECTOR3 centre{0, 0, 0};
    D3DXVECTOR3 axis{0, 0, 0};
    D3DXMATRIX orientation{};
    uint32_t reserved[2] = {0, 0};
    bool stored = false;
    float farPlane = 0;
    float nearPlane = 0;
    float fov = 0;
    float angle = 0;
};

class CControlledCamera : public Camera {
public:
    static constexpr int kStateCount = 10;
    static constexpr UINT kInputInterval = 20;  // milliseconds between input steps
    static constexpr const char* kStatesFileName = "ControlledCameraStates.bin";

    // The mouse record's running totals: x, y, wheel, and a fourth that stays 0.
    using MouseTotals = std::array<LONG, 4>;

    CControlledCamera();
    // Writes the stored states to the file when persistStates is set.
    ~CControlledCamera() override;

    // The instance, made on the first call: its states from the file, and its position from state 1 when
    // that is stored, else from `from` (or default planes without one). The first call starts the timer.
    static CControlledCamera* GetInstance(Camera* from);
    // Deletes the previous instance (which writes its states when it persists them) and takes this one.
    static void SetInstance(CControlledCamera* camera);
    static CControlledCamera* PeekInstance() { return s_pInstance; }
    // Whoever keeps a pointer to a controlled camera hears when one is deleted, so that it can let go of it.
    // One handler per watcher: a later call of the same watcher replaces it.
    static void WatchDeletion(const void* watcher, std::function<void(CControlledCamera*)> onDeleted);
    static void UnwatchDeletion(const void* watcher);

    // Adds the relative motion of one device read to the record's totals, when the record has a device and
    // the read succeeds; returns the totals.
    static MouseTotals PollMouse(CMouseDevice& mouse);
    // The same read, answering with the device's result: E_FAIL without a device.
    static HRESULT PollMouseState(CMouseDevice& mouse);

    D3DXVECTOR3 GetWorldPosition() const override;
    // Sets the eye (y-up coordinates) as given.
    void SetPosition(const D3DXVECTOR3& position) override;
    void UpdateViewMatrix() override;
    // One input step; every distance is per step.
    virtual void ProcessInput();
    // Whether the camera consumes a virtual key, so that it does not end the screensaver.
    virtual bool IsCameraKey(int virtualKey) const;
    virtual void GetRotation(float rotation[2]) const;

    void SetWindow(HWND window) { m_Window = window; }
    // Also lets go of a captured cursor.
    void SetInputFrozen(bool frozen);
    void SetOrientation(const D3DXMATRIX& orientation);
    void SetRotationAngles(float x, float y);
    // The first speed is the distance of a movement per step; the rest are kept for callers only.
    void SetSpeeds(float move, float, float, float, float, float);
    void SetWasdKeys(bool wasdKeys) { m_bWasdKeys = wasdKeys; }

    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    const D3DXMATRIX& GetOrientation() const { return m_Orientation; }
    float GetMoveSpeed() const { return m_MoveSpeed; }
    const ControlledCameraState& GetState(int index) const { return m_States[size_t(index)]; }
    bool GetPersistStates() const { return m_bPersistStates; }

    // Reads the states file into `states`. False, leaving every state unstored, when there is no file or
    // when it is not ten whole records of sound values (logged).
    static bool ReadStates(std::array<ControlledCameraState, kStateCount>& states, bool orbitFields);
    // Writes the ten records; a file that cannot be created is skipped.
    static void WriteStates(const std::array<ControlledCameraState, kStateCount>& states, bool orbitFields);

protected:
    // The orbit camera's construction: its name and whether its states persist.
    CControlledCamera(const std::string& name, bool persistStates);

    // Starts the process's input timer once; it feeds whichever instance exists.
    static void StartTimer();
    static bool IsHeld(int virtualKey);
    // The key of a movement: the letter with wasdKeys, else the other key.
    int Key(int letter, int other) const { return m_bWasdKeys ? letter : other; }
    // Whether the cursor lies within the window's rectangle (edges inside); always without a window.
    bool IsCursorInside(const POINT& cursor) const;
    // Ctrl+digit stores into, a digit alone restores from, each held digit's state.
    void ProcessDigits();
    virtual void StoreState(ControlledCameraState& state) const;
    virtual void RestoreState(const ControlledCameraState& state);

    bool m_bPersistStates = true;
    D3DXVECTOR3 m_Eye{0, 0, 0};
    D3DXMATRIX m_Orientation;
    float m_Rotation[2] = {0, 0};
    float m_MoveSpeed = 40;
    std::array<ControlledCameraState, kStateCount> m_States{};
    bool m_bWasdKeys = false;
    MouseTotals m_MouseBaseline{};
    bool m_bInputFrozen = false;
    HWND m_Window = nullptr;
    // Whether the states file carries the orbit fields (centre, axis, angle): set by the orbit camera.
    bool m_bOrbitFields = false;

private:
    void StartFrom(Camera* from);
    // Turns with the left or middle button held; the middle button also orbits the eye.
    void Rotate(LONG dx, LONG dy);
    void UpdateCursorCapture();
    void Move(float speed, LONG dx, LONG dy, LONG dWheel);
    // The viewing direction in y-up coordinates, not normalised.
    D3DXVECTOR3 Forward() const;

    static void OnTimer(HWND, UINT, UINT_PTR, DWORD);

    static CControlledCamera* s_pInstance;
    static std::map<const void*, std::function<void(CControlledCamera*)>>& DeletionWatchers();
};

class CRoundControlledCamera : public CControlledCamera {
public:
    // With `persist`, the states come from the file and the position from state 1 when it is stored.
    explicit CRoundControlledCamera(bool persist);
    ~CRoundControlledCamera() override;

    // The instance, made as an orbit camera on the first call (in the free-flight camera's slot).
    static CControlledCamera* GetInstance(bool persist);

    D3DXVECTOR3 GetWorldPosition() const override;
    void UpdateViewMatrix() override;
    void ProcessInput() override;
    bool IsCameraKey(int virtualKey) const override;

    void SetAngleLimits(float minAngle, float maxAngle);
    // Moves the eye to `distance` from the centre, along the line it is on.
    void SetDistance(float distance);
    void SetEyeAndAxis(const D3DXVECTOR3& eye, const D3DXVECTOR3& axis);
    const D3DXVECTOR3& GetAxis() const { return m_Axis; }
    void SetOptions(bool rotateWithButton, bool angleKeys, bool zoomKeys, bool limitTilt);
    void SetCentre(const D3DXVECTOR3& centre) { m_Centre = centre; }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }
    float GetAngle() const { return m_Angle; }

protected:
    void StoreState(ControlledCameraState& state) const override;
    void RestoreState(const ControlledCameraState& state) override;

private:
    // The eye's direction from the centre, turned about the axis by the angle.
    D3DXVECTOR3 TurnedDirection() const;
    void TurnWithCursor();
    // Turns the eye and the axis about `pivot` through the origin.
    void TurnAbout(const D3DXVECTOR3& pivot, float angle);
    void ProcessKeys();

    D3DXVECTOR3 m_Centre{0, 0, 0};
    D3DXVECTOR3 m_Axis{0, 1, 0};
    float m_Angle = 0;
    float m_MinAngle = D3DX_PI / 6;
    float m_MaxAngle = 2 * D3DX_PI / 3;
    bool m_bRotateWithButton = true;
    bool m_bAngleKeys = true;
    bool m_bLimitTilt = false;
    bool m_bZoomKeys = true;
    bool m_bHasLastCursor = false;
    POINT m_LastCursor{0, 0};
    bool m_bCursorHidden = false;
    POINT m_HiddenAt{0, 0};
};
