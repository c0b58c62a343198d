// The debug overlay of a scene object: its axes, its name at its place on the screen (or at the border
// towards it) and the path of its keys.
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Object.h"
#include "Scene/Model/SceneView.h"

namespace {

// Arrow sizes for the axis gizmo. Names inside the viewport are white, names pushed to the border
// are tinted red, and the key path is half transparent.
constexpr float kAxisLength = 10;
constexpr float kArrowHead = 0.05f;
constexpr float kArrowWidth = 0.01f;
const D3DXCOLOR kOnScreen(1, 1, 1, 1);
const D3DXCOLOR kAtBorder(1, 0.7f, 0.7f, 1);
const D3DXCOLOR kKeyPath(1, 1, 1, 0.5f);

D3DVIEWPORT9 Viewport()
{
    D3DVIEWPORT9 viewport{};
    // Without a device the viewport stays zeroed, so width and height are 0 and every name takes
    // the border branch.
    if (IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice())
        device->GetViewport(&viewport);
    return viewport;
}

D3DXVECTOR3 TurnedAboutZ(const D3DXVECTOR3& vector, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVECTOR3 out;
    // TransformNormal ignores the translation row, so only the direction turns.
    D3DXVec3TransformNormal(&out, &vector, &rotation);
    return out;
}

// The screen height at which a point off the screen lies, seen from the camera turned towards it.
float BorderHeight(const D3DXVECTOR3& position, Camera* camera)
{
    // Without a camera the name sits at height 0, the top of the screen.
    if (!camera)
        return 0;
    const D3DXVECTOR3 eye = camera->GetWorldPosition();
    D3DXVECTOR3 direction = Normalised(position - eye);
    camera->UpdateViewMatrix();
    const D3DXMATRIX& view = camera->GetViewMatrix();
    float lookYaw = 0, directionYaw = 0;
    // The third column of the view matrix is the camera's look direction.
    DirectionToAngles(D3DXVECTOR3(view._13, view._23, view._33), &lookYaw, nullptr);
    DirectionToAngles(direction, &directionYaw, nullptr);
    // The first turn gives the direction the camera's yaw, keeping its climb; the second turns it
    // aside by half the field of view times the aspect. The y of a point 1000 units along it is
    // the height returned.
    direction = TurnedAboutZ(direction, lookYaw - directionYaw);
    direction = TurnedAboutZ(direction, camera->GetAspect() * camera->GetFov() * 0.5f);
    return DXUtil::ProjectToScreen(eye + 1000.0f * direction).y;
}

}  // namespace

void Object::DrawDebugInfo(const SceneView* view)
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const D3DXVECTOR3 position = GetWorldPosition();
    const D3DXCOLOR axisColors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    for (int row = 0; row < 3; ++row) {
        // Rows 0 to 2 of the world matrix are the object's axes; normalising drops scale, so each
        // arrow is 10 units long, red, green and blue in row order.
        const D3DXVECTOR3 axis =
            Normalised(D3DXVECTOR3(m_WorldMatrix.m[row][0], m_WorldMatrix.m[row][1], m_WorldMatrix.m[row][2]));
        overlay->AddArrow(kArrowHead, position, position + kAxisLength * axis, kArrowWidth, axisColors[row]);
    }

    const D3DVIEWPORT9 viewport = Viewport();
    const auto width = static_cast<int>(viewport.Width), height = static_cast<int>(viewport.Height);
    const D3DXVECTOR3 projected = DXUtil::ProjectToScreen(position);
    if (projected.x >= 0 && projected.x < width && projected.y >= 0 && projected.y < height && projected.z > 0) {
        overlay->PrintText(unsigned(projected.x), unsigned(projected.y), m_Name, kOnScreen, true);
    } else {
        int x = static_cast<int>(projected.x);
        const int textWidth = overlay->GetTextWidth(m_Name);
        const bool inFront = projected.z > 0, behind = projected.z < 0;
        // A point in front that runs past the right edge is right-aligned: width 800, text 100 and
        // x 900 give x 700. A point behind the eye lands at the side opposite its half of the
        // screen.
        if ((x + textWidth > width && inFront) || (x < width * 0.5f && behind))
            x = width - textWidth;
        else if ((x < 0 && inFront) || (x >= width * 0.5f && behind))
            x = 0;
        int y = static_cast<int>(BorderHeight(position, view ? view->camera : nullptr));
        if (y > height)
            y = height;
        else if (y < 0)
            y = 0;
        // When a line would not fit below y, the text is aligned by its bottom so it stays on the
        // screen.
        const float alignY = y + overlay->GetLineHeight() > height ? 1.0f : 0.0f;
        // Text wider than the viewport would give a negative x.
        overlay->PrintTextAligned(unsigned(std::max(x, 0)), unsigned(y), 0, alignY, m_Name, kAtBorder, true);
    }

    if (m_pKeyMatrices->size() < 2)
        return;
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (m_pParent)
        parentWorld = m_pParent->m_WorldMatrix;
    D3DXVECTOR3 from = position;
    for (const D3DXMATRIX& key : *m_pKeyMatrices) {
        // Keys are local matrices, so each is placed in the parent's world space and its
        // translation row taken; the path starts at the object's current position.
        const D3DXMATRIX placed = key * parentWorld;
        const D3DXVECTOR3 to(placed._41, placed._42, placed._43);
        overlay->AddLine(from, to, kKeyPath);
        from = to;
    }
}
