// A change applied to a scene object on every update, as a rule to its meshes (skinning, noise and the
// like). Objects hold modifiers without owning them.
#pragma once

#include <string>

class Camera;
class Object;

class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;

    virtual void Apply(Object* object) = 0;
    virtual std::string GetName() const { return "Undefined"; }

    // The camera of the last scene pass, for modifiers that fade with the distance to the viewer; null
    // until a pass ran with a camera, and again once that camera is gone.
    static void SetViewCamera(Camera* camera) { s_pViewCamera = camera; }
    static Camera* GetViewCamera() { return s_pViewCamera; }

private:
    static inline Camera* s_pViewCamera = nullptr;
};
