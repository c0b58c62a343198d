// A change applied to a scene object on every update, as a rule to its meshes (skinning, noise and the
// like). Objects hold modifiers without owning them.
#pragma once

#include <string>

class Object;

class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;

    virtual void Apply(Object* object) = 0;
    virtual std::string GetName() const { return "Undefined"; }
};
