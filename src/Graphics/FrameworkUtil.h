// Small Direct3D helpers of the viewer's framework that the programs keep at hand: material and light
// records, a managed texture and a vertex shader read from files, a texture colour key, the view matrices
// of the six cube-map faces, a track-ball turn from the cursor, a mouse-driven track ball and a look-at
// camera.
#pragma once

#include <cstdint>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/WinTypes.h"

// Window messages the track ball answers, and the button flags of their wParam.
constexpr UINT kMessageMouseMove = 0x0200;
constexpr UINT kMessageLeftButtonDown = 0x0201;
constexpr UINT kMessageLeftButtonUp = 0x0202;
constexpr UINT kMessageRightButtonDown = 0x0204;
constexpr UINT kMessageMiddleButtonDown = 0x0207;
constexpr WPARAM kMouseLeftButton = 0x0001;
constexpr WPARAM kMouseRightButton = 0x0002;
constexpr WPARAM kMouseMiddleButton = 0x0010;

// A cleared material whose diffuse and ambient colours are (r, g, b, a).
void MakeMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);
// A cleared light of the type with white diffuse light (alpha 0), the position (x, y, z), that direction
// normalised, and range 1000.
void MakeLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);
// A managed texture of the file's own size and full mip chain in the format, filtered with the triangle
// filter; it is handed to the resource manager.
HRESULT CreateManagedTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                                     D3DFORMAT format);
// Makes every texel of level 0 that equals the key colour (0x00RRGGBB, as stored in the texture's format)
// fully transparent. Only A4R4G4B4, A1R5G5B5 and A8R8G8B8 have an alpha to clear: E_FAIL for any other
// format, and the texture is unchanged.
HRESULT SetTextureColourKey(IDirect3DTexture9* texture, DWORD key);
// Assembles the shader file and makes a vertex shader of it.
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader);
// The left-handed view from the origin along a cube face: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z. Any other
// face gives the identity.
D3DXMATRIX GetCubeFaceViewMatrix(DWORD face);
// The turn between the point under the cursor and the ball's pole (0, 0, radius): about their cross product
// (point x pole), by the angle between them. The cursor's place in the window's client area runs from -1
// to 1 across it; points farther from the centre than radius / sqrt 2 lie on a hyperbolic sheet instead of
// the ball, so that the turn keeps growing smoothly out to the window's edge. The identity with the cursor
// at the exact centre, and for a window that is gone or has no client area.
D3DXQUATERNION GetTrackballRotation(HWND window, float radius);

// Turns and moves an object with the mouse: the left button rolls a ball under the cursor, the right
// button moves across the view and the middle button moves along it.
class CTrackBall {
public:
    CTrackBall();

    // The window's client size and the ball's radius as a fraction of the window.
    void SetWindow(int32_t width, int32_t height, float radius);
    void SetTranslationRadius(float radius) { m_translationRadius = radius; }
    // The point of the unit ball under the window position; points outside it lie on its rim (z 0).
    D3DXVECTOR3 ScreenToVector(int x, int y) const;
    // True when the message was a mouse message the ball answers.
    bool HandleMouse(UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX& GetRotationMatrix() const { return m_rotation; }
    const D3DXMATRIX& GetTranslationMatrix() const { return m_translation; }
    bool IsDragging() const { return m_dragging; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_radius = 0.0f;
    float m_translationRadius = 0.0f;
    D3DXQUATERNION m_downRotation;
    D3DXQUATERNION m_currentRotation;
    D3DXMATRIX m_rotation;
    D3DXMATRIX m_rotationDelta;
    D3DXMATRIX m_translation;
    D3DXMATRIX m_translationDelta;
    BOOL m_dragging = FALSE;
};

// A left-handed look-at camera with its billboard matrix and a perspective projection.
class CViewCamera {
public:
    // Looks from the origin along +z with +y up; a field of view of pi / 4, aspect 1, planes 1 and 1000.
    CViewCamera();
    void SetView(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);

    const D3DXMATRIX& GetView() const { return m_view; }
    // The inverse of the view without its translation: turns camera-facing quads toward the eye.
    const D3DXMATRIX& GetBillboard() const { return m_billboard; }
    const D3DXMATRIX& GetProjection() const { return m_projection; }
    const D3DXVECTOR3& GetViewDirection() const { return m_viewDirection; }
    const D3DXVECTOR3& GetCross() const { return m_cross; }

private:
    D3DXVECTOR3 m_eye;
    D3DXVECTOR3 m_lookAt;
    D3DXVECTOR3 m_up;
    D3DXVECTOR3 m_viewDirection;
    D3DXVECTOR3 m_cross;
    D3DXMATRIX m_view;
    D3DXMATRIX m_billboard;
    float m_fieldOfView;
    float m_aspect;
    float m_nearPlane;
    float m_farPlane;
    D3DXMATRIX m_projection;
};
