/*
 * Loads the main pack and the large sky box into two scenes with the viewer's device states and
 * tuning values, then draws each camera's frame and reads it back so it can be written as a PNG.
 * The constructor reads the frame values once, and Load must run before GetCameras or Draw. Load
 * sets the sampler states, the mip levels and the bump-map handling, then parses and loads the
 * packs, turns the sky box and finally adjusts the cameras and hides objects. Draw clears to the
 * tuned background, draws the sky and then the main scene, and passes the back buffer to
 * ReadBackBuffer. WritePng drops the alpha channel and writes RGB.
 */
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
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "SceneContent.h"
#include "Utils/TuningControl/TuningControl.h"
#include "viewer/SceneSetup.h"

namespace ScenePictures {

namespace {

// Objects the viewer's own passes draw or keep out of the picture: the grass surface (under the grass,
// not drawn itself), the grass samples (copied by the grass, never drawn) and the sun-ray billboards.
const char* const kHidden = "Grass_Surface.*|Grass_Sample.*|bb_Ray.*";

// The filter the viewer picks from the device's capabilities: anisotropic, else linear, else point.
DWORD BestFilter(DWORD caps, DWORD anisotropic, DWORD linear, DWORD point)
{
    // The first filter the caps support wins, so a device that supports both anisotropic and
    // linear magnification gets anisotropic. NONE means none of the three is supported, and
    // ApplyViewerStates then leaves that sampler state unset.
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
    // The same filters go to all eight sampler stages. The mip filter is set only when the device
    // reports mipmapping, and it is linear when that is supported, else point.
    for (DWORD stage = 0; stage < 8; ++stage) {
        if (magnify != D3DTEXF_NONE)
            states->SetSamplerState(stage, D3DSAMP_MAGFILTER, magnify);
        if (minify != D3DTEXF_NONE)
            states->SetSamplerState(stage, D3DSAMP_MINFILTER, minify);
        if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
            states->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
    }
    SetStartupRenderStates(states);
}

}  // namespace

// The tuning values are read here once, so they stay fixed for the view's life. Both scenes are
// made on the same device.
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
        // A channel of 0.5 gives 127.5, truncated to 127. A channel of 1.2 gives 306, which wraps
        // to 50. A channel of -0.1 gives -25, which becomes 231. NaN or infinity fails isfinite
        // and gives 0.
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
    // The value is clamped before the unsigned cast, so a negative value reads 0, 20 reads 16, and
    // 3.7 truncates to 3.
    values.mipLevels = static_cast<unsigned>(std::clamp(value("MipMapNumber"), 0.0f, 16.0f));
    return values;
}

void CSceneView::Load()
{
    // The viewer loads its textures with this many mip levels and the scene's materials without bump maps.
    ApplyViewerStates();
    // These settings come before the packs are parsed and loaded, so the loading that follows sees
    // them.
    SceneSetup::SetMipLevels(m_values.mipLevels);
    DisableBumpMaps();
    SceneSetup::ParseScenePacks(*m_main, *m_sky, false);
    m_main->LoadSceneFile(SceneContent::kMainPack, nullptr);
    m_main->GetRoot()->UpdateTransforms();
    LoadSky();
    PrepareMainScene();
}

// The large sky loaded as the viewer loads it, turned about the vertical as the viewer turns it.
void CSceneView::LoadSky()
{
    SceneSetup::LoadSkybox(*m_sky, true, nullptr, Map::GetTextureSizeModifier());
    GeomObject* box = m_sky->FindGeomObject(SceneSetup::kSkyBox);
    // Without a sky box object the rotation is skipped.
    if (!box)
        return;
    D3DXMATRIX rotation, turned;
    D3DXMatrixRotationZ(&rotation, m_values.skyRotation);
    // With D3DX row vectors, the box's own local transform applies first and the turn about Z
    // applies after it.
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
    // If the swap chain cannot be had, params stays zeroed, and the zero-height guard below leaves
    // each camera's aspect as loaded.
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
    SceneSetup::DisableFoliageBlending(*m_main);
    SceneSetup::ForEachGeomObject(*m_main, kHidden, [](GeomObject* object) { object->SetVisible(false, true); });
}

std::vector<Camera*> CSceneView::GetCameras() const
{
    std::vector<Camera*> cameras;
    // Cameras come in the order GetObjects iterates. The static_cast rests on the kCamera type
    // tag.
    for (const auto& [name, object] : m_main->GetObjects())
        if (object->GetType() == Object::kCamera)
            cameras.push_back(static_cast<Camera*>(object));
    return cameras;
}

SPicture CSceneView::Draw(Camera* camera, const std::function<void()>& afterScene)
{
    const std::vector<float>& keys = camera->GetKeyTimes();
    // A camera with keys at 0 and 4 is placed at its matrix for time 2. A camera with one key or
    // none keeps the matrix it was loaded with.
    if (keys.size() > 1)
        camera->SetLocalMatrix(camera->GetMatrixAtTime(keys.back() / 2));
    m_main->SetCurrentCamera(camera);
    // Transforms are updated after the camera moves, so the render uses its new matrix.
    m_main->GetRoot()->UpdateTransforms();

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_values.background, 1.0f, 0);
    m_device->BeginScene();
    CDeviceStateManager::GetInstance()->SetRenderState(D3DRS_AMBIENT, m_values.ambient);
    camera->Apply(m_device);
    // The sky is drawn first so that the main scene draws over it.
    SceneSetup::DrawSkybox(*m_sky, m_sky->FindGeomObject(SceneSetup::kSkyBox), *camera);
    m_main->Render();
    // The callback runs inside BeginScene and EndScene, after the main scene and with the camera
    // still applied.
    if (afterScene)
        afterScene();
    m_device->EndScene();
    SPicture picture = ReadBackBuffer(m_device);
    picture.camera = camera->GetName();
    return picture;
}

IDirect3DDevice9* CreatePictureDevice(IDirect3D9* direct3D, UINT width, UINT height)
{
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    // This uses adapter 0, HAL and hardware vertex processing, with no focus window. The caller
    // owns the device and releases it.
    if (!direct3D || FAILED(direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                   &params, &device)))
        return nullptr;
    return device;
}

SPicture ReadBackBuffer(IDirect3DDevice9* device)
{
    SPicture picture;
    IDirect3DSurface9* target = nullptr;
    // On failure the picture comes back with zero size and no texels, and WritePng then refuses
    // it.
    if (FAILED(device->GetRenderTarget(0, &target)))
        return picture;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // The render target is copied into a system-memory surface through GetRenderTargetData, and
    // that copy is what gets locked.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            picture.width = desc.Width;
            picture.height = desc.Height;
            picture.argb.resize(size_t(desc.Width) * desc.Height);
            // Rows are copied one at a time because Pitch can be wider than the row. The Width * 4
            // bytes per row match the A8R8G8B8 back buffer that CreatePictureDevice makes.
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&picture.argb[size_t(y) * desc.Width],
                            static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, desc.Width * 4);
            copy->UnlockRect();
        }
    }
    // The copy is released even when the lock or the data copy failed.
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
    // Bits 16-23, 8-15 and 0-7 of each texel become R, G and B, so 0xFF336699 gives 0x33, 0x66,
    // 0x99.
    for (uint32_t texel : picture.argb)
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<uint8_t>(texel >> shift));
    // An empty picture returns false without writing a file. A row stride of 0 lets libpng derive
    // the stride from the width.
    return !picture.argb.empty() && png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace ScenePictures
