/*
 * Keeps one manager, created on first use, which every object-information entry joins on
 * construction and leaves on destruction. The manager also holds the camera, the font, the
 * selection and the state of click picking. OnPick casts a ray through every pickable entry, sorts
 * the hits by distance and, on repeated clicks at one point, walks on to the next farther hit.
 * Select moves the selection debug flags to the chosen object, and Describe prints that object and
 * each of its meshes to the debug overlay.
 */
#include "Scene/Model/ObjectInformation.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Effects/Material.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"

namespace {

std::unique_ptr<CObjectInformationManager>& Instance()
{
    // The manager lives in this function-local static, so GetInstance, PeekInstance and
    // SetInstance share it, and it is destroyed at program exit.
    static std::unique_ptr<CObjectInformationManager> instance;
    return instance;
}

const char* PositionKind(DWORD fvf)
{
    // The mask keeps the bits that tell the position kind; a value not listed gives an empty name.
    switch (fvf & 0x400E) {
    case 0x002:
        return "POSITION ";
    case 0x004:
        return "POSITION_RHW ";
    case 0x006:
        return "POSITION_B1 ";
    case 0x008:
        return "POSITION_B2 ";
    case 0x00A:
        return "POSITION_B3 ";
    case 0x00C:
        return "POSITION_B4 ";
    case 0x00E:
        return "POSITION_B5 ";
    case 0x4002:
        return "POSITION_W ";
    default:
        return "";
    }
}

// The letters of the map slots in slot order: the three diffuse slots share one.
constexpr const char* kMapLetters[kMapIdCount] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

std::string MapLetters(const Material& material)
{
    // Each used slot adds its letters in slot order, so diffuse slots 0 and 2 plus slot 3 give
    // "DDB".
    std::string letters;
    for (int slot = 0; slot < kMapIdCount; ++slot) {
        if (material.IsMapUsed(slot))
            letters += kMapLetters[slot];
    }
    return letters;
}

}  // namespace

CObjectInformation::CObjectInformation()
{
    CObjectInformationManager::GetInstance()->Register(this);
}

// A copy takes the pickable flag and registers as an entry of its own.
CObjectInformation::CObjectInformation(const CObjectInformation& source) : m_pickable(source.m_pickable)
{
    CObjectInformationManager::GetInstance()->Register(this);
}

// Assignment copies only the flag; this object is registered already and stays so.
CObjectInformation& CObjectInformation::operator=(const CObjectInformation& source)
{
    m_pickable = source.m_pickable;
    return *this;
}

// An entry destroyed after SetInstance(nullptr) has no manager to leave and skips unregistering.
CObjectInformation::~CObjectInformation()
{
    // Never creates a manager just to leave it.
    if (CObjectInformationManager* manager = CObjectInformationManager::PeekInstance())
        manager->Unregister(this);
}

CObjectInformationManager* CObjectInformationManager::GetInstance()
{
    // The first entry constructed therefore also builds the manager and loads its font.
    if (!Instance())
        Instance() = std::make_unique<CObjectInformationManager>();
    return Instance().get();
}

CObjectInformationManager* CObjectInformationManager::PeekInstance()
{
    return Instance().get();
}

void CObjectInformationManager::SetInstance(CObjectInformationManager* manager)
{
    // The pointer is taken over and the previous manager deleted; passing null makes the next
    // GetInstance build a fresh one.
    Instance().reset(manager);
}

CObjectInformationManager::CObjectInformationManager()
{
    D3DXMatrixIdentity(&m_cameraView);
    D3DXMatrixIdentity(&m_cameraProjection);
    ReloadFont();
    m_text.SetFont(&m_font);
}

void CObjectInformationManager::Register(CObjectInformation* entry)
{
    m_entries.push_back(entry);
}

void CObjectInformationManager::Unregister(CObjectInformation* entry)
{
    const auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    if (found == m_entries.end())
        return;
    // The pick walk's index keeps naming the same object; the leaving one ends the walk.
    const int index = static_cast<int>(found - m_entries.begin());
    // With pick index 3 and entry 1 leaving, the index becomes 2. Removing the selected entry
    // clears both selection pointers without touching debug flags.
    if (index == m_pickIndex)
        m_pickIndex = -1;
    else if (index < m_pickIndex)
        --m_pickIndex;
    m_entries.erase(found);
    if (entry == m_selectedEntry) {
        m_selected = nullptr;
        m_selectedEntry = nullptr;
    }
}

void CObjectInformationManager::ReloadFont()
{
    // A missing font leaves it empty; the read-out goes to the debug overlay either way.
    m_font.LoadFromFile("NewFont.fnt");
}

void CObjectInformationManager::SetCamera(Camera* camera)
{
    if (!camera)
        return;
    // The matrices are copied now and do not follow later camera moves; a null camera leaves the
    // previous one in place.
    m_camera = camera;
    m_cameraView = camera->GetViewMatrix();
    m_cameraProjection = camera->GetProjectionMatrix();
}

void CObjectInformationManager::ForgetCamera(const Camera* camera)
{
    if (camera == m_camera)
        m_camera = nullptr;
}

GeomObject* CObjectInformationManager::AsGeomObject(CObjectInformation* entry)
{
    // Null for entries that are not GeomObjects, which can be selected but get no flags and no
    // description.
    return dynamic_cast<GeomObject*>(entry);
}

CObjectInformation* CObjectInformationManager::AsEntry(GeomObject* object)
{
    return object;
}

std::string CObjectInformationManager::FormatFvf(DWORD fvf)
{
    std::string text = "S: ";
    text += PositionKind(fvf);
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    static const char* const kSizes[] = {"(2) ", "(3) ", "(4) ", "(1) "};
    // Bits 8 to 11 count the texture coordinate sets, and each set's size code takes two bits from
    // bit 16 up. For example, set 1 reads bits 18 and 19, and code 0 means two components.
    const unsigned sets = (fvf >> 8) & 15;
    for (unsigned set = 0; set < sets; ++set)
        text += "TEXCOORD" + std::to_string(set) + kSizes[(fvf >> (16 + 2 * set)) & 3];
    return text;
}

std::string CObjectInformationManager::FormatVertexFormat(const Mesh& mesh)
{
    std::string text = FormatFvf(mesh.GetFVF());
    Material* material = mesh.GetMaterial();
    // Tangents and blend data are added from the material's effect and the mesh, beside what the
    // FVF bits show.
    if (material && material->GetEffectPart().NeedsTangents())
        text += " S: TANGENT BINORMAL ";
    if (!mesh.GetBlendData().empty())
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

std::string CObjectInformationManager::FormatColor(const D3DCOLORVALUE& color)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f %.2f", static_cast<double>(color.r), static_cast<double>(color.g),
                  static_cast<double>(color.b), static_cast<double>(color.a));
    return text;
}

void CObjectInformationManager::SetSelected(GeomObject* object)
{
    Select(AsEntry(object));
}

void CObjectInformationManager::Select(CObjectInformation* entry)
{
    // The previous selection loses its flags before the new one, if it is a GeomObject, gets them;
    // null clears the selection.
    if (m_selected)
        m_selected->ClearDebugFlags(kSelectionDebugFlags);
    m_selectedEntry = entry;
    m_selected = AsGeomObject(entry);
    if (m_selected)
        m_selected->SetDebugFlags(kSelectionDebugFlags);
}

void CObjectInformationManager::OnPick(int kind, int x, int y)
{
    // Toggling visibility acts on the current selection and ignores the click position.
    if (kind == kPickToggleVisible) {
        if (m_selected)
            m_selected->SetVisible(!m_selected->IsVisible(), true);
        return;
    }
    if (kind != kPickSelect)
        return;
    // A click at a new point restarts the walk, so the nearest hit is chosen.
    if (x != m_lastPickX || y != m_lastPickY)
        m_pickIndex = -1;

    // (distance, entry index) of every hit in front of the eye, nearest first.
    std::vector<std::pair<float, int>> hits;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        float distance = 0;
        // Hits at or behind the ray's origin are skipped.
        if (m_entries[index]->IsPickable() && m_entries[index]->IntersectRay(x, y, &distance) && distance > 0)
            hits.emplace_back(distance, static_cast<int>(index));
    }
    if (hits.empty())
        return;
    // stable_sort keeps hits at equal distance in registration order, so the walk through them
    // repeats the same way.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The walk goes on from the last pick's object to the next farther one, wrapping round to the nearest.
    auto next = std::find_if(hits.begin(), hits.end(), [this](const auto& hit) { return hit.second == m_pickIndex; });
    // When the last pick is no longer among the hits, or the index is -1, the nearest is taken;
    // after the farthest the walk wraps to the nearest.
    if (next != hits.end())
        ++next;
    if (next == hits.end())
        next = hits.begin();
    m_pickIndex = next->second;

    CObjectInformation* chosen = m_entries[static_cast<size_t>(m_pickIndex)];
    // Picking the selected object again deselects it. The walk index stays, so the next click here
    // moves on to the next farther hit, while the stored click point is left unchanged.
    if (chosen == m_selectedEntry) {
        Select(nullptr);
        return;
    }
    Select(chosen);
    m_lastPickX = x;
    m_lastPickY = y;
}

void CObjectInformationManager::Describe()
{
    if (!m_selected)
        return;
    m_text.Clear();
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const GeomObject& object = *m_selected;
    const D3DXVECTOR3 position = object.GetPosition();
    overlay->Printf("Object: %s", object.GetName().c_str());
    overlay->Printf("Position: %f, %f, %f", double(position.x), double(position.y), double(position.z));
    overlay->Printf("Animation time: %f", double(m_selected->GetAnimationTime()));
    if (m_camera)
        overlay->Printf("Distance from camera: %f", double(m_camera->DistanceToWorldPosition(position)));
    if (object.GetParent())
        overlay->Printf("Parent: %s", object.GetParent()->GetName().c_str());
    overlay->Printf("Visible: %s", object.IsVisible() ? "true" : "false");
    for (int mesh = 0; mesh < object.GetMeshCount(); ++mesh)
        DescribeMesh(static_cast<unsigned>(mesh), *object.GetMesh(mesh));
}

void CObjectInformationManager::DescribeMesh(unsigned index, const Mesh& mesh)
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    char text[256];
    // With a material, the header line gets the material name and map letters and is printed, then
    // the effect line. Without one, the header itself is printed and the bracket follows the
    // format line.
    std::snprintf(text, sizeof(text), "Mesh %u: [faces: %u   vertices: %u", index, mesh.GetTriangleCount(),
                  unsigned(mesh.GetVertexCount()));
    std::string line = text;
    Material* material = mesh.GetMaterial();
    if (material) {
        line += "   material: " + material->GetName() + "   maps: " + MapLetters(*material);
        overlay->Printf("%s", line.c_str());
        line = "   effect: " + material->GetEffectPart().GetEffect().GetName();
    }
    overlay->Printf("%s", line.c_str());
    overlay->Printf("   format: %s", FormatVertexFormat(mesh).c_str());
    if (!material) {
        // The mesh's line was printed already; only the bracket is left to close.
        overlay->Printf("]");
        return;
    }
    const D3DMATERIAL9& colours = material->GetD3DMaterial();
    overlay->Printf("   material props: (D %s, A %s, S %s)", FormatColor(colours.Diffuse).c_str(),
                    FormatColor(colours.Ambient).c_str(), FormatColor(colours.Specular).c_str());
    const nlohmann::json& metadata = material->GetMetadata();
    // Null metadata prints just the closing bracket; otherwise the dumped JSON ends the mesh's
    // block.
    line = metadata.is_null() ? std::string() : "   metadata: " + metadata.dump();
    overlay->Printf("%s]", line.c_str());
}
