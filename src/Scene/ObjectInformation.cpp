/*
 * Each CObjectInformation registers itself with one shared manager when it is constructed,
 * including by copy, and unregisters when it is destroyed. The manager is created on first use. It
 * keeps the entry list, a pick-walk index, the selection and the matrices copied from the current
 * camera. It also turns vertex formats and colours into text.
 */
#include "Scene/ObjectInformation.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Effects/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

namespace {

std::unique_ptr<CObjectInformationManager>& Instance()
{
    // Created on the first call and kept for the rest of the program, so GetInstance, PeekInstance
    // and SetInstance all act on this one pointer.
    static std::unique_ptr<CObjectInformationManager> instance;
    return instance;
}

const char* PositionKind(DWORD fvf)
{
    // Reads only the position part of the format through the position mask; a combination not
    // listed gives an empty text.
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

}  // namespace

CObjectInformation::CObjectInformation()
{
    CObjectInformationManager::GetInstance()->Register(this);
}

// A copy becomes a separate entry and registers itself; it does not share the source's
// registration.
CObjectInformation::CObjectInformation(const CObjectInformation& source) : m_pickable(source.m_pickable)
{
    CObjectInformationManager::GetInstance()->Register(this);
}

CObjectInformation& CObjectInformation::operator=(const CObjectInformation& source)
{
    // Both objects are already registered, so only the pickable flag is taken over.
    m_pickable = source.m_pickable;
    return *this;
}

CObjectInformation::~CObjectInformation()
{
    // Never creates a manager just to leave it.
    if (CObjectInformationManager* manager = CObjectInformationManager::PeekInstance())
        manager->Unregister(this);
}

CObjectInformationManager* CObjectInformationManager::GetInstance()
{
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
    // reset deletes the manager held so far, together with its entry list, and takes ownership of
    // the one given, which may be null.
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
    // Example: with entries [A, B, C] and the pick index at 2 (C), removing A lowers the index to
    // 1, so it still names C; removing C sets it to -1.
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
    m_camera = camera;
    // The matrices are copied now, so later changes to the camera reach the manager only through
    // another call.
    m_cameraView = camera->GetViewMatrix();
    m_cameraProjection = camera->GetProjectionMatrix();
}

void CObjectInformationManager::ForgetCamera(const Camera* camera)
{
    // Only the pointer is dropped; the matrices copied last stay.
    if (camera == m_camera)
        m_camera = nullptr;
}

GeomObject* CObjectInformationManager::AsGeomObject(CObjectInformation* entry)
{
    // Null when the entry is not also a GeomObject.
    return dynamic_cast<GeomObject*>(entry);
}

CObjectInformation* CObjectInformationManager::AsEntry(GeomObject* object)
{
    return dynamic_cast<CObjectInformation*>(object);
}

std::string CObjectInformationManager::FormatFvf(DWORD fvf)
{
    // Example: 0x112 (position, normal, one texture set) gives "S: POSITION NORMAL TEXCOORD0(2) ".
    std::string text = "S: ";
    text += PositionKind(fvf);
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    static const char* const kSizes[] = {"(2) ", "(3) ", "(4) ", "(1) "};
    // Bits 8 to 11 count the texture sets; each set's size sits in two bits from bit 16 on, in the
    // order 2, 3, 4, 1 floats.
    const unsigned sets = (fvf >> 8) & 15;
    for (unsigned set = 0; set < sets; ++set)
        text += "TEXCOORD" + std::to_string(set) + kSizes[(fvf >> (16 + 2 * set)) & 3];
    return text;
}

std::string CObjectInformationManager::FormatVertexFormat(const Mesh& mesh)
{
    std::string text = FormatFvf(mesh.GetFVF());
    Material* material = mesh.GetMaterial();
    if (material && material->GetEffectPart().NeedsTangents())
        text += " S: TANGENT BINORMAL ";
    if (!mesh.GetBlendData().empty())
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

std::string CObjectInformationManager::FormatColor(const D3DCOLORVALUE& color)
{
    char text[128];
    // Gives r g b a with two decimals each, e.g. "1.00 0.50 0.00 1.00".
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f %.2f", static_cast<double>(color.r), static_cast<double>(color.g),
                  static_cast<double>(color.b), static_cast<double>(color.a));
    return text;
}
