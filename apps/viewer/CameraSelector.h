// Which of the scene's animated cameras shows the scene. Cameras are grouped by the number in their names;
// the groups take turns in a cycle, each turn picks one camera of the group at random (see
// CRandomSelector), a shot lasts the time its camera's name gives, and shots are joined by a fade through
// black.
//
// Camera names follow "Camera<group>_<shot seconds>[c<cycle seconds>]<anything>": without the cycle the
// camera plays its whole animation once over each shot; with it the animation runs over the cycle time and
// each shot shows a stretch of it, starting at a random point the first time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Timer.h"
#include "viewer/RandomSelector.h"

class Camera;
class Scene;

struct TCameraInfo {
    Camera* camera = nullptr;  // not owned
    float speed = 1.0f;        // animation speed for the shot
    float shotTime = 10.0f;    // seconds
    int group = 1;             // from the name, counted from 1
    int useCount = 0;          // times chosen
    bool randomStart = false;  // shots start anywhere in the animation
};
// A default-built record stands in wherever a turn finds no camera: a 10-second shot without a camera.

// The numbers of a camera's name by the rule above; none for a name off the rule or with a number beyond an
// int. The name is read by hand, so that one of any length costs time in proportion to it and no stack.
struct TCameraName {
    int group = 0;
    int shot = 0;
    std::optional<int> cycle;
};
std::optional<TCameraName> ParseCameraName(const std::string& name);

// The record a camera's name gives it, with the speed taken from its animation's first and last keys. A
// name off the rule logs "FAILED to match camera name"; a shot or cycle time of 0 (which would make the
// shot or the speed meaningless) logs "Bad camera". Neither gives a record.
std::optional<TCameraInfo> MakeCameraInfo(Camera& camera);

class CCameraSelector {
public:
    // The first group is drawn from the program's random generator; the shot clock runs on `clock` (the
    // global timer when null).
    explicit CCameraSelector(CTimer* clock = nullptr);

    // Adds the camera to its group, making the groups up to it; a group below 1 logs "Bad camera".
    void AddCamera(const TCameraInfo& info);
    // Called every frame: when the shot has run out, freezes the leaving camera and starts the next
    // group's pick. Returns the camera of the current shot; null while a turn has no camera, when the
    // previous camera stays in view.
    Camera* SwitchCamera();
    // How much of the picture shows: 0 black, 1 all, eased in over the first and out over the last black
    // time of each shot. A black time of 0 or less means no fade.
    float GetFadeFactor();
    // The next group's turn: its pick becomes the current shot (the default record when it has none).
    // False, with nothing changed, while there are no groups.
    bool SelectNextShot();
    // Logs how often the shot changed and how often each camera of every group was picked.
    void LogStatistics() const;

    void SetBlackTime(float seconds) { m_blackTime = seconds; }
    // The group whose turn comes next is the one after this index (-1 starts with the first).
    void SetGroupIndex(int index) { m_groupIndex = index; }
    int GetGroupIndex() const { return m_groupIndex; }
    size_t GetGroupCount() const { return m_groups.size(); }
    const CRandomSelector<TCameraInfo>& GetGroup(size_t index) const { return *m_groups[index]; }
    const TCameraInfo& GetCurrent() const { return m_current; }
    int GetChangeCount() const { return m_changeCount; }

private:
    void FreezeLeavingCamera();
    void StartShot();

    int m_changeCount = 0;
    int m_groupIndex;
    std::vector<std::shared_ptr<CRandomSelector<TCameraInfo>>> m_groups;
    TCameraInfo m_current;
    CLocalTimer m_shotTimer;
    float m_shotEnd = 0.0f;
    float m_blackTime = 1.0f;
};

// Gives every camera of the scene (in name order) the picture's aspect and the near and far planes, and
// adds those whose names follow the rule to the selector.
void AddSceneCameras(const Scene& scene, CCameraSelector& selector, float aspect, float nearPlane, float farPlane);
