// The scene object that carries geometry: a node whose meshes draw it. What is here is what its meshes ask
// of it: its name and world matrix (from Object) and whether its meshes test themselves against the
// scene's occluders.
#pragma once

#include <string>

#include "Scene/Object.h"

class GeomObject : public Object {
public:
    explicit GeomObject(const std::string& name) : Object(name) {}

    int GetType() const override { return kGeomObject; }
    bool HasGeometry() const override { return true; }

    // Occluder objects switch this off so that they are never hidden themselves.
    void SetOcclusionQueries(bool enabled) { m_occlusionQueries = enabled; }
    bool GetOcclusionQueries() const { return m_occlusionQueries; }

private:
    bool m_occlusionQueries = true;
};
