// Object information: how a scene object describes itself for the debugging read-out and for picking with
// the mouse. Geometry objects implement CObjectInformation, whose constructor enters them into the
// process-wide registry and whose destructor takes them out again. The registry's manager keeps the
// selected object and offers picking (repeated clicks at one spot walk through the objects under it, nearest
// first) and a multi-line read-out of the selection on the debug overlay.
//
// The selection and the handed-over camera are not owned: an object that leaves the registry while
// selected is deselected, and a camera that goes is forgotten. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

class Camera;
class GeomObject;
class Mesh;

class CObjectInformation {
public:
    // Enters the registry, creating its manager on first use.
    CObjectInformation();
    // A copy is an entry of its own with the source's pickable flag.
    CObjectInformation(const CObjectInformation& source);
    CObjectInformation& operator=(const CObjectInformation& source);
    // Leaves the registry (the first equal entry), and the selection when it is selected.
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    virtual unsigned GetVertexCount() const = 0;
    virtual unsigned GetTriangleCount() const = 0;
    // World position.
    virtual D3DXVECTOR3 GetPosition() const = 0;
    // Whether the ray through the viewport pixel (x, y) of the current view and projection hits the object,
    // and at what distance (positive in front of the eye).
    virtual bool IntersectRay(int x, int y, float* distance) = 0;
    virtual bool IsVisible() const = 0;

    // Picking considers only pickable objects; true after construction.
    void SetPickable(bool pickable) { m_pickable = pickable; }
    bool IsPickable() const { return m_pickable; }

private:
    bool m_pickable = true;
};

class CObjectInformationManager {
public:
    // What OnPick does.
    static constexpr int kPickSelect = 0;
    static constexpr int kPickToggleVisible = 1;
    // The debug flags a selected object shows: axes, box, name and the meshes' own debug drawing.
    static constexpr int32_t kSelectionDebugFlags = 0x3F;

    // Created on first use, with the font "NewFont.fnt" (a missing file leaves the font empty).
    static CObjectInformationManager* GetInstance();
    // Never creates.
    static CObjectInformationManager* PeekInstance();
    // Deletes the previous instance; null leaves none.
    static void SetInstance(CObjectInformationManager* manager);

    CObjectInformationManager();
    CObjectInformationManager(const CObjectInformationManager&) = delete;
    CObjectInformationManager& operator=(const CObjectInformationManager&) = delete;

    void Register(CObjectInformation* entry);
    // Takes out the first equal entry, keeping the order of the others, and deselects it when it is the
    // selection (its debug flags are left alone: the object is going). An entry not registered changes
    // nothing, so a geometry object may call this from its own destructor before the base's does.
    void Unregister(CObjectInformation* entry);
    const std::vector<CObjectInformation*>& GetEntries() const { return m_entries; }

    void ReloadFont();
    Font& GetFont() { return m_font; }

    GeomObject* GetSelected() const { return m_selected; }
    // The selection's registry entry; picking can select an entry that is no geometry object, which then
    // has no debug flags to show and no read-out.
    CObjectInformation* GetSelectedEntry() const { return m_selectedEntry; }
    // Clears the selection debug flags of the previous selection and sets them on the new one (null
    // deselects).
    void SetSelected(GeomObject* object);

    // Keeps the camera (null is ignored) and copies its view and projection, for the read-out's distance.
    void SetCamera(Camera* camera);
    Camera* GetCamera() const { return m_camera; }
    // Drops the camera when it is the one handed over; a camera calls this when it goes.
    void ForgetCamera(const Camera* camera);

    // kPickSelect: selects the next object under (x, y) from the last pick there, nearest first and wrapping
    // round; coming back to the selected object deselects it. kPickToggleVisible: toggles the selection's
    // visibility with its geometry subtree. Other kinds do nothing.
    void OnPick(int kind, int x, int y);
    int GetPickIndex() const { return m_pickIndex; }

    // Writes the description of the selected object, one line at a time, to the debug overlay. Without a
    // selection it prints nothing.
    void Describe();
    // The vertex layout of the mesh as text, from its FVF code, its effect's tangent use and its skinning.
    static std::string FormatVertexFormat(const Mesh& mesh);
    // The FVF part of FormatVertexFormat.
    static std::string FormatFvf(DWORD fvf);
    // "r g b a" with two decimals each.
    static std::string FormatColor(const D3DCOLORVALUE& color);

private:
    // The entry as the geometry object it is; null for any other kind of entry.
    static GeomObject* AsGeomObject(CObjectInformation* entry);
    static CObjectInformation* AsEntry(GeomObject* object);
    void Select(CObjectInformation* entry);
    void DescribeMesh(unsigned index, const Mesh& mesh);

    Font m_font;
    CachedText m_text;
    std::vector<CObjectInformation*> m_entries;
    int m_pickIndex = -1;
    Camera* m_camera = nullptr;
    D3DXMATRIX m_cameraView;
    D3DXMATRIX m_cameraProjection;
    int m_lastPickX = 0;
    int m_lastPickY = 0;
    GeomObject* m_selected = nullptr;
    // The selection's registry entry, so that its leaving can be seen without the geometry object, whose
    // own part is already gone by then.
    CObjectInformation* m_selectedEntry = nullptr;
};
