#include "ScenePictures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "SceneContent.h"
#include "Utils/TuningControl/TuningControl.h"

namespace ScenePictures {

namespace {

constexpr const char* kSkyPack = "Skybox2048.sss";

// Objects the viewer's own passes draw or keep out of the picture: the grass surface (under the grass,
// not drawn itself), the grass samples (copied by the grass, never drawn) and the sun-ray billboards.
const char* const kHidden = "Grass_Surface.*|Grass_Sample.*|bb_Ray.*";

void SetMipLevels(unsigned levels)
{
    DiffuseMap::SetMipLevels(levels);
    DiffuseAlphaMap::SetMipLevels(levels);
    LightMap::SetMipLevels(levels);
    AlphaMap::SetMipLevels(levels);
}

void ForEachGeomObject(Scene& scene, const std::string& pattern, void (*action)(GeomObject*))
{
    scene.ForEachObject(pattern, [action](Object* object) {
        if (object->GetType() == Object::kGeomObject)
            action(static_cast<GeomObject*>(object));
    });
}

// The filter the viewer picks from the device's capabilities: anisotropic, else linear, else point.
DWORD BestFilter(DWORD caps, DWORD anisotropic, DWORD linear, DWORD point)
{
    if (caps & anisotropic)
        return D3DTEXF_ANISOTROPIC;
    if (caps & linear)
        return D3DTEXF_LINEAR;
    return (caps & point) ? D3DTEXF_POINT : D3DTEXF_NONE;
}

// The texture filtering and render states the viewer gives its device once it is made.
void ApplyViewerStates()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    const D3DCAPS9& caps = *states->GetDeviceCaps();
    const DWORD filters = caps.TextureFilterCaps;
    const DWORD magnify =
        BestFilter(filters, D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    const DWORD minify =
        BestFilter(filters, D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    const DWORD mip = (filters & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    for (DWORD stage = 0; stage < 8; ++stage) {
        if (magnify != D3DTEXF_NONE)
            states->SetSamplerState(stage, D3DSAMP_MAGFILTER, magnify);
        if (minify != D3DTEXF_NONE)
            states->SetSamplerState(stage, D3DSAMP_MINFILTER, minify);
        if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
            states->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
    }
    const std::pair<D3DRENDERSTATETYPE, DWORD> renderStates[] = {{D3DRS_NORMALIZENORMALS, TRUE},
                                                                 {D3DRS_DITHERENABLE, FALSE},
                                                                 {D3DRS_SPECULARENABLE, FALSE},
                                                                 {D3DRS_ZENABLE, D3DZB_TRUE},
                                                                 {D3DRS_LIGHTING, TRUE},
                                                                 {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                                                 {D3DRS_ALPHABLENDENABLE, TRUE},
                                                                 {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                                 {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                                 {D3DRS_FOGENABLE, FALSE},
                                                                 {D3DRS_CLIPPING, TRUE},
                                                                 {D3DRS_RANGEFOGENABLE, TRUE},
                                                                 {D3DRS_ALPHATESTENABLE, TRUE},
                                                                 {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                                                 {D3DRS_ALPHAREF, 0}};
    for (const auto& [state, value] : renderStates)
        states->SetRenderState(state, value);
}

}  // namespace

CSceneView::CSceneView(IDirect3DDevice9* device)
    : m_device(device), m_values(ReadFrameValues()), m_main(std::make_unique<Scene>(device)),
      m_sky(std::make_unique<Scene>(device))
{}

CSceneView::~CSceneView() = default;

SFrameValues ReadFrameValues()
{
    TuningControl tuning;
    tuning.LoadFromResource();
    const auto value = [&tuning](const char* path) { return tuning.GetValueRef(path); };
    // The background's channels are cut toward zero and wrapped into a byte, as the viewer makes them.
    const auto channel = [&value](const char* path) {
        const double cut = std::fmod(std::trunc(double(value(path)) * 255), 256.0);
        return std::isfinite(cut) ? static_cast<unsigned>(cut < 0 ? cut + 256 : cut) : 0u;
    };
    SFrameValues values;
    values.background =
        D3DCOLOR_ARGB(255, channel("BackgroundColor.R"), channel("BackgroundColor.G"), channel("BackgroundColor.B"));
    values.ambient = D3DXCOLOR(value("Ambient.r"), value("Ambient.g"), value("Ambient.b"), 1);
    values.skyRotation = value("Skybox.RotationAngle");
    values.nearPlane = value("ControlledCamera.NearPlane");
    values.farPlane = value("ControlledCamera.FarPlane");
    values.mipLevels = static_cast<unsigned>(std::clamp(value("MipMapNumber"), 0.0f, 16.0f));
    return values;
}

void CSceneView::Load()
{
    // The viewer loads its textures with this many mip levels and the scene's materials without bump maps.
    ApplyViewerStates();
    SetMipLevels(m_values.mipLevels);
    DisableBumpMaps();
    m_main->ParseSceneFile(SceneContent::kMainPack);
    m_sky->ParseSceneFile(kSkyPack);
    m_main->LoadSceneFile(SceneContent::kMainPack, nullptr);
    m_main->GetRoot()->UpdateTransforms();
    LoadSky();
    PrepareMainScene();
}

// The sky's pictures load whole, without mip levels; the box is drawn behind everything, never culled,
// and turned about the vertical as the viewer turns it.
void CSceneView::LoadSky()
{
    const unsigned mipLevels = DiffuseMap::GetMipLevels();
    SetMipLevels(1);
    m_sky->LoadSceneFile(kSkyPack, nullptr);
    SetMipLevels(mipLevels);
    GeomObject* box = m_sky->FindGeomObject("Skybox01");
    if (!box)
        return;
    box->GetOverrides().zWriteEnable = 0;
    for (Mesh* mesh : box->GetMeshes())
        mesh->SetCullingEnabled(false);
    D3DXMATRIX rotation, turned;
    D3DXMatrixRotationZ(&rotation, m_values.skyRotation);
    D3DXMatrixMultiply(&turned, &box->GetLocalMatrix(), &rotation);
    box->SetLocalMatrix(turned);
    if (box->IsStatic())
        box->MakeDynamic();
}

void CSceneView::PrepareMainScene()
{
    // The cameras take the picture's shape and the viewer's near and far planes.
    D3DPRESENT_PARAMETERS params{};
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(m_device->GetSwapChain(0, &chain))) {
        chain->GetPresentParameters(&params);
        chain->Release();
    }
    for (Camera* camera : GetCameras()) {
        if (params.BackBufferHeight > 0)
            camera->SetAspect(float(params.BackBufferWidth) / float(params.BackBufferHeight));
        camera->SetNearPlane(m_values.nearPlane);
        camera->SetFarPlane(m_values.farPlane);
    }
    for (const char* name : SceneContent::kFoliage)
        ForEachGeomObject(*m_main, name, [](GeomObject* object) { object->SetAlphaBlendEnable(false); });
    ForEachGeomObject(*m_main, kHidden, [](GeomObject* object) { object->SetVisible(false, true); });
}

std::vector<Camera*> CSceneView::GetCameras() const
{
    std::vector<Camera*> cameras;
    for (const auto& [name, object] : m_main->GetObjects())
        if (object->GetType() == Object::kCamera)
            cameras.push_back(static_cast<Camera*>(object));
    return cameras;
}

SPicture CSceneView::Draw(Camera* camera)
{
    const std::vector<float>& keys = camera->GetKeyTimes();
    if (keys.size() > 1)
        camera->SetLocalMatrix(camera->GetMatrixAtTime(keys.back() / 2));
    m_main->SetCurrentCamera(camera);
    m_main->GetRoot()->UpdateTransforms();

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_values.background, 1.0f, 0);
    m_device->BeginScene();
    CDeviceStateManager::GetInstance()->SetRenderState(D3DRS_AMBIENT, m_values.ambient);
    camera->Apply(m_device);
    DrawSky(camera);
    m_main->Render();
    m_device->EndScene();
    SPicture picture = ReadBackBuffer(m_device);
    picture.camera = camera->GetName();
    return picture;
}

// The sky box at the far plane: no depth range of its own, so it stays behind whatever the scene draws.
void CSceneView::DrawSky(Camera* camera)
{
    GeomObject* box = m_sky->FindGeomObject("Skybox01");
    if (!box)
        return;
    m_sky->GetRoot()->UpdateTransforms();
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    camera->Apply(m_device);
    D3DXMATRIX projection = camera->GetProjectionMatrix();
    projection._33 = 0.0f;
    projection._43 = 0.99999899f;
    const D3DXMATRIX previous = *states->GetTransform(D3DTS_PROJECTION);
    states->SetTransform(D3DTS_PROJECTION, &projection);
    const SceneView view(camera, m_sky->GetLightManager());
    for (int mesh = 0; mesh < box->GetMeshCount(); ++mesh)
        box->RenderMesh(m_device, static_cast<uint32_t>(mesh), view);
    states->SetTransform(D3DTS_PROJECTION, &previous);
    states->PopStates();
}

SPicture ReadBackBuffer(IDirect3DDevice9* device)
{
    SPicture picture;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)))
        return picture;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            picture.width = desc.Width;
            picture.height = desc.Height;
            picture.argb.resize(size_t(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&picture.argb[size_t(y) * desc.Width],
                            static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, desc.Width * 4);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    target->Release();
    return picture;
}

bool WritePng(const std::string& path, const SPicture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.argb.size() * 3);
    for (uint32_t texel : picture.argb)
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<uint8_t>(texel >> shift));
    return !picture.argb.empty() && png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace ScenePictures
