/*
 * Helpers for a Direct3D 9 framework: material and light setup, texture loading with colour
 * keying, vertex shader assembly, cube-face view matrices and a cursor-driven trackball rotation.
 * CTrackBall turns window mouse messages into an accumulated rotation matrix and translation
 * matrix, keeping drag and cursor state in file-level variables that all instances share.
 * CViewCamera derives its view matrix, billboard matrix and direction vectors together each time
 * SetView runs.
 */
#include "Graphics/FrameworkUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/ResourceManager.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Window/Windows.h"

namespace {

// Shared by every track ball: the cursor at the last right or middle press or move step, and the ball
// vector of the last drag start or step.
int32_t s_savedX = 0;
int32_t s_savedY = 0;
D3DXVECTOR3 s_dragVector(0, 0, 0);

// The texel value of the key colour in the format; false for a format without alpha.
bool KeyTexel(D3DFORMAT format, DWORD key, DWORD* texel)
{
    // Splits a 0x00RRGGBB key into its channels; only the A8R8G8B8 case compares the key's top
    // byte.
    DWORD r = (key >> 16) & 0xFF, g = (key >> 8) & 0xFF, b = key & 0xFF;
    switch (format) {
    // Channels are cut to 4 bits and alpha is set to full; e.g. key 0xFF8040 gives 0xF000 + 0xF00
    // + 0x80 + 0x4 = 0xFF84.
    case D3DFMT_A4R4G4B4:
        *texel = 0xF000 + (r >> 4 << 8) + (g >> 4 << 4) + (b >> 4);
        return true;
    // Channels are cut to 5 bits with the alpha bit set; e.g. 0xFF8040 gives 0x8000 + 0x7C00 +
    // 0x200 + 0x8 = 0xFE08.
    case D3DFMT_A1R5G5B5:
        *texel = 0x8000 + (r >> 3 << 10) + (g >> 3 << 5) + (b >> 3);
        return true;
    // The key is used as is, so it matches only texels whose alpha byte equals the key's top byte.
    case D3DFMT_A8R8G8B8:
        *texel = key;
        return true;
    default:
        return false;
    }
}

template <class TTexel>
void ClearKeyTexels(const D3DLOCKED_RECT& locked, UINT width, UINT height, TTexel key)
{
    for (UINT y = 0; y < height; ++y) {
        // Rows step by the locked pitch, which can exceed width times texel size. Matching texels
        // become 0, which is fully transparent black.
        auto row = reinterpret_cast<TTexel*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (UINT x = 0; x < width; ++x)
            if (row[x] == key)
                row[x] = 0;
    }
}

}  // namespace

void MakeMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    // Only diffuse and ambient are set; specular, emissive and power stay zero.
    std::memset(&material, 0, sizeof(material));
    material.Diffuse = {r, g, b, a};
    material.Ambient = {r, g, b, a};
}

void MakeLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    // The same x, y, z serve as the position and, normalized, as the direction; the light type
    // decides which of the two the device uses.
    std::memset(&light, 0, sizeof(light));
    light.Type = type;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Position = {x, y, z};
    D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(&direction, &direction);
    light.Direction = direction;
    light.Range = 1000.0f;
}

HRESULT CreateManagedTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                                     D3DFORMAT format)
{
    // A full mip chain in the managed pool; the texture is registered with the resource manager
    // only on success.
    HRESULT result = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                                  D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0,
                                                  nullptr, nullptr, texture);
    if (SUCCEEDED(result))
        CResourceManager::GetInstance()->AddTexture(*texture);
    return result;
}

HRESULT SetTextureColourKey(IDirect3DTexture9* texture, DWORD key)
{
    D3DSURFACE_DESC desc;
    DWORD texel = 0;
    // Fails for a null texture or for a format that KeyTexel does not handle.
    if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) || !KeyTexel(desc.Format, key, &texel))
        return E_FAIL;
    D3DLOCKED_RECT locked;
    // Only mip level 0 is locked and keyed.
    HRESULT result = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(result))
        return result;
    // A8R8G8B8 compares 32-bit texels; the two 16-bit formats compare 16-bit ones.
    if (desc.Format == D3DFMT_A8R8G8B8)
        ClearKeyTexels<uint32_t>(locked, desc.Width, desc.Height, texel);
    else
        ClearKeyTexels<uint16_t>(locked, desc.Width, desc.Height, uint16_t(texel));
    texture->UnlockRect(0);
    return S_OK;
}

HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader)
{
    TComRef<ID3DXBuffer> code;
    const HRESULT result = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, code.Put(), nullptr);
    if (FAILED(result))
        return result;
    return device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
}

D3DXMATRIX GetCubeFaceViewMatrix(DWORD face)
{
    // Look and up vectors for each face in Direct3D cube order +X, -X, +Y, -Y, +Z, -Z. The Y faces
    // need a different up vector, because +Y up would be parallel to their look direction.
    static const D3DXVECTOR3 kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const D3DXVECTOR3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    // A face of 6 or more gets the identity matrix.
    if (face < 6) {
        D3DXVECTOR3 eye(0, 0, 0);
        D3DXMatrixLookAtLH(&view, &eye, &kLook[face], &kUp[face]);
    }
    return view;
}

D3DXQUATERNION GetTrackballRotation(HWND window, float radius)
{
    D3DXQUATERNION rotation;
    D3DXQuaternionIdentity(&rotation);
    POINT cursor;
    RECT client;
    if (!GetCursorPos(&cursor) || !ScreenToClient(window, &cursor) || !GetClientRect(window, &client) ||
        client.right <= 0 || client.bottom <= 0)
        return rotation;
    // The cursor is mapped to -1..1 across the client area; e.g. x 600 in an 800-wide client gives
    // 0.5.
    const float sx = 2.0f * float(cursor.x) / float(client.right) - 1.0f;
    const float sy = 2.0f * float(cursor.y) / float(client.bottom) - 1.0f;
    // The exact centre returns the identity, since the cross product below would be zero.
    if (sx == 0.0f && sy == 0.0f)
        return rotation;
    const float d = std::sqrt(sx * sx + sy * sy);
    // Inside radius/√2 the point lies on the sphere; outside it lies on the hyperbola r²/(2d),
    // which meets the sphere at that distance. E.g. radius 1 gives sz 0.866 at d 0.5 and 0.25 at d
    // 2.
    const float sz = d < radius * 0.70710678f ? std::sqrt(radius * radius - d * d) : radius * radius / (2.0f * d);
    const D3DXVECTOR3 point(sx, sy, sz);
    const D3DXVECTOR3 pole(0.0f, 0.0f, radius);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &point, &pole);
    const D3DXVECTOR3 between = point - pole;
    // Far off the ball the chord is longer than the diameter: the turn stops at half a revolution.
    const float halfChord = std::clamp(D3DXVec3Length(&between) / (2.0f * radius), -1.0f, 1.0f);
    // e.g. a chord equal to the radius gives asin(0.5), 30°, and so a 60° turn.
    D3DXQuaternionRotationAxis(&rotation, &axis, 2.0f * std::asin(halfChord));
    return rotation;
}

// --- CTrackBall ---

CTrackBall::CTrackBall()
{
    // All rotations and translations start at the identity.
    D3DXQuaternionIdentity(&m_downRotation);
    D3DXQuaternionIdentity(&m_currentRotation);
    D3DXMatrixIdentity(&m_rotation);
    D3DXMatrixIdentity(&m_rotationDelta);
    D3DXMatrixIdentity(&m_translation);
    D3DXMatrixIdentity(&m_translationDelta);
}

void CTrackBall::SetWindow(int32_t width, int32_t height, float radius)
{
    m_width = width;
    m_height = height;
    m_radius = radius;
}

D3DXVECTOR3 CTrackBall::ScreenToVector(int x, int y) const
{
    // The cursor is taken relative to the window centre, over half the ball's size on screen, with
    // y flipped so that up is positive; e.g. width 800, radius 1 and x 600 give vx 0.5.
    float vx = float(x - m_width / 2) / (float(m_width) * m_radius * 0.5f);
    float vy = float(m_height / 2 - y) / (float(m_height) * m_radius * 0.5f);
    // Inside the unit circle the point is raised onto the hemisphere; outside it is pulled to the
    // rim at z 0, so the result is always a unit vector.
    float m = vx * vx + vy * vy;
    if (m <= 1.0f)
        return D3DXVECTOR3(vx, vy, std::sqrt(1.0f - m));
    float length = std::sqrt(m);
    return D3DXVECTOR3(vx / length, vy / length, 0.0f);
}

bool CTrackBall::HandleMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    int x = int(lParam & 0xFFFF);
    int y = int((lParam >> 16) & 0xFFFF);
    switch (message) {
    case kMessageLeftButtonDown:
        m_dragging = TRUE;
        // A left press starts a drag from the ball point under the cursor.
        s_dragVector = ScreenToVector(x, y);
        return true;
    case kMessageLeftButtonUp:
        m_dragging = FALSE;
        // Releasing the button folds the current drag into the down rotation.
        m_downRotation = m_currentRotation;
        return true;
    case kMessageRightButtonDown:
    case kMessageMiddleButtonDown:
        s_savedX = x;
        s_savedY = y;
        return true;
    case kMessageMouseMove:
        break;
    default:
        return false;
    }
    // A left drag rotates, a right drag pans in x and y, and a middle drag moves along z.
    if (wParam & kMouseLeftButton) {
        D3DXVECTOR3 v = ScreenToVector(x, y);
        if (m_dragging) {
            D3DXVECTOR3 axis;
            D3DXVec3Cross(&axis, &s_dragVector, &v);
            // For unit vectors, cross product as xyz and dot product as w form a unit quaternion
            // that turns by twice the angle between them.
            D3DXQUATERNION step(axis.x, axis.y, axis.z, D3DXVec3Dot(&s_dragVector, &v));
            D3DXQuaternionMultiply(&m_currentRotation, &m_downRotation, &step);
        }
        // Every move turns the rotation by the step from the last position.
        D3DXQUATERNION conjugate;
        D3DXQuaternionConjugate(&conjugate, &m_currentRotation);
        // Transposing the conjugate's matrix gives back the rotation matrix of the quaternion
        // itself.
        D3DXMatrixRotationQuaternion(&m_rotationDelta, &conjugate);
        D3DXMatrixTranspose(&m_rotationDelta, &m_rotationDelta);
        m_rotation *= m_rotationDelta;
        // Resetting both quaternions and the drag vector makes the next move a fresh step from
        // here, so m_rotation accumulates the steps.
        D3DXQuaternionIdentity(&m_downRotation);
        D3DXQuaternionIdentity(&m_currentRotation);
        s_dragVector = v;
        m_dragging = TRUE;
    } else if (wParam & (kMouseRightButton | kMouseMiddleButton)) {
        // e.g. moving up from y 100 to 90 with translation radius 5 and height 500 gives f 0.1: a
        // right drag then shifts y by 0.2 and a middle drag shifts z by 0.5.
        float f = float(s_savedY - y) * m_translationRadius / float(m_height);
        if (wParam & kMouseRightButton)
            D3DXMatrixTranslation(&m_translationDelta,
                                  -2.0f * float(s_savedX - x) * m_translationRadius / float(m_width), 2.0f * f, 0.0f);
        else
            D3DXMatrixTranslation(&m_translationDelta, 0.0f, 0.0f, 5.0f * f);
        m_translation *= m_translationDelta;
        s_savedX = x;
        s_savedY = y;
    }
    return true;
}

// --- CViewCamera ---

CViewCamera::CViewCamera()
{
    // Eye at the origin looking down +z with +y up; a π/4 field of view, aspect 1, near plane 1
    // and far plane 1000.
    SetView(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    m_fieldOfView = 0.7853982f;
    m_aspect = 1.0f;
    m_nearPlane = 1.0f;
    m_farPlane = 1000.0f;
    D3DXMatrixPerspectiveFovLH(&m_projection, m_fieldOfView, m_aspect, m_nearPlane, m_farPlane);
}

void CViewCamera::SetView(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_eye = eye;
    m_lookAt = lookAt;
    m_up = up;
    D3DXVECTOR3 direction = lookAt - eye;
    D3DXVec3Normalize(&m_viewDirection, &direction);
    // m_cross is the view direction crossed with up, and is not normalized.
    D3DXVec3Cross(&m_cross, &m_viewDirection, &up);
    D3DXMatrixLookAtLH(&m_view, &eye, &lookAt, &up);
    // The inverse view with its translation cleared keeps only the camera's rotation, so applying
    // it to a quad turns the quad to face the camera.
    D3DXMatrixInverse(&m_billboard, nullptr, &m_view);
    m_billboard._41 = 0.0f;
    m_billboard._42 = 0.0f;
    m_billboard._43 = 0.0f;
}
