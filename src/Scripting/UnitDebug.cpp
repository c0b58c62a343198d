// A unit's debug read-out: its name and state as text beside it on the screen, its direction, its path, its
// destination and its box.
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Object.h"
#include "Scripting/Unit.h"

namespace {

constexpr float kRadiansToDegrees = 180.0f / 3.1415927f;
// Pixel spacing between printed lines: line i is drawn at screen.y + 10 * i, so the fifth line
// ("Position") lands 40 pixels below the unit's point.
constexpr int kLineStep = 10;

// The lines from the unit's position along a direction and up, and between their ends.
void AddDirectionTriangle(CDebugInfo& overlay, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float size,
                          const D3DXCOLOR& colour)
{
    // The tip lies `size` along the direction, and the top lies half of `size` up the z axis, so a
    // size of 100 gives a vertical triangle 50 high.
    const D3DXVECTOR3 tip = position + size * direction;
    const D3DXVECTOR3 top = position + D3DXVECTOR3(0, 0, size * 0.5f);
    overlay.AddLine(position, tip, colour);
    overlay.AddLine(position, top, colour);
    overlay.AddLine(tip, top, colour);
}

// Measures the text with a null buffer, then writes into a string one longer for the terminating
// zero and trims that zero. b and c default to 0, so one-value formats just ignore them.
std::string Format(const char* format, double a, double b = 0, double c = 0)
{
    const int size = snprintf(nullptr, 0, format, a, b, c);
    std::string text(size_t(size) + 1, '\0');
    snprintf(text.data(), text.size(), format, a, b, c);
    text.resize(size_t(size));
    return text;
}

}  // namespace

// Fails, leaving `screen` untouched, when the projected point falls outside the open square from
// -1 to 1 in x or y, or lies at or behind the camera (view-space z not above 0). For example,
// projected x 0 on an 800-wide viewport at X 0 gives 400, and projected y 1 gives the viewport's
// top edge.
bool DebugScreenPosition(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DVIEWPORT9& viewport,
                         const D3DXVECTOR3& position, D3DXVECTOR2& screen)
{
    D3DXVECTOR3 inView, projected;
    D3DXVec3TransformCoord(&inView, &position, &view);
    D3DXVec3TransformCoord(&projected, &inView, &projection);
    if (!(projected.x > -1 && projected.x < 1 && projected.y > -1 && projected.y < 1 && inView.z > 0))
        return false;
    // Measured from the viewport's own corner, so that a viewport away from the screen's origin is met.
    screen.x = float(viewport.X) + (projected.x + 1) * float(viewport.Width) * 0.5f;
    screen.y = float(viewport.Y) + (1 - projected.y) * float(viewport.Height) * 0.5f;
    return true;
}

void CUnit::DrawDebugInfo()
{
    // With debug output off, neither text nor lines are drawn.
    if (!m_debugOutput)
        return;
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The text needs the device's viewport and transforms. Without a device, only the line drawing
    // below runs.
    if (states && states->GetDevice()) {
        D3DVIEWPORT9 viewport{};
        states->GetDevice()->GetViewport(&viewport);
        D3DXVECTOR2 screen;
        if (DebugScreenPosition(*states->GetTransform(D3DTS_VIEW), *states->GetTransform(D3DTS_PROJECTION), viewport,
                                m_position, screen)) {
            std::vector<std::string> lines = {
                m_name, Format("Angle: %f", m_heading * kRadiansToDegrees), Format("Speed: %f", m_speed),
                "State: " + GetStateName(),
                Format("Position: %.1f, %.1f, %.1f", m_position.x, m_position.y, m_position.z)};
            // The unit's own debug strings follow the five fixed lines, and its name/value
            // variables come last, one line each.
            lines.insert(lines.end(), m_debugStrings.begin(), m_debugStrings.end());
            for (const auto& [name, value] : m_variables)
                lines.push_back(name + ": " + value);
            const D3DXCOLOR white(255, 255, 255, 255);
            for (size_t i = 0; i < lines.size(); ++i)
                overlay->PrintText(unsigned(screen.x), unsigned(screen.y) + unsigned(i * kLineStep), lines[i], white,
                                   false);
        }
    }
    // The triangles scale with five times the radius, so a radius of 2 gives 10; a negative radius
    // falls back to 100.
    const float size = m_radius * 5 < 0 ? 100 : m_radius * 5;
    AddDirectionTriangle(*overlay, m_position, m_direction, size, D3DXCOLOR(255, 0, 0, 255));
    // The blue triangle shows the direction a turn started from, and only while that direction's x
    // is not kUnset.
    if (m_turnStartDirection.x != kUnset)
        AddDirectionTriangle(*overlay, m_position, m_turnStartDirection, size, D3DXCOLOR(0, 0, 255, 255));
    m_path.DrawDebugInfo(*overlay);
    if (m_destination.x != kUnset)
        overlay->AddPointMarker(10, m_destination, D3DXCOLOR(1, 1, 1, 1));
    if (!m_dummy)
        return;
    // The eight box corners are taken into world space through the dummy's world matrix. The edge
    // table joins 0-3 as one face, 4-7 as the other, then pairs i with i + 4.
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_boxCorners[i], &m_dummy->GetWorldMatrix());
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        overlay->AddLine(corners[edge[0]], corners[edge[1]], D3DXCOLOR(255, 255, 255, 255));
}
