// A change applied to a scene object on every update, as a rule to its meshes (skinning, noise and the
// like). Objects hold modifiers without owning them.
#pragma once

#include <string>

class Object;
struct SceneView;

class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;

    // `view` is the frame's view when the update runs for a scene frame (modifiers that fade with the
    // distance to the viewer read its camera), null otherwise.
    virtual void Apply(Object* object, const SceneView* view) = 0;
    virtual std::string GetName() const { return "Undefined"; }
};
