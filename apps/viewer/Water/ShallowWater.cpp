/*
 * Prepares a shallow-water effect around the surface object m_surface. Setters record the effect
 * and simple water objects, the textures and the options, and place a water plane and two clip
 * planes. In modes other than 0, Init creates the refraction, reflection and specular render
 * targets, optional blurs and tuning bindings, and hands the textures to the surface. In mode 0,
 * or after a failed creation, Init hides the effect object and feeds the simple object's diffuse
 * map through a TextureMixer. Tuning callbacks hold weak pointers to m_self, a shared cell that
 * holds `this` until the destructor nulls it. Objects added above or below the water get material
 * sets whose clones, owned by m_clones, drop the costly maps.
 */
#include "viewer/Water/ShallowWater.h"

#include <algorithm>
#include <cmath>

#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Log.h"
#include "Graphics/DebugTexture.h"
#include "Scene/Model/Scene.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"

namespace {

// The maps whose effects the reflection pass cannot afford; a clone draws without them.
constexpr int kCostlyMaps[] = {kMapBump, kMapEnvironment, kMapEnvironmentAlpha, kMapProjection, kMapSpecular};

// Reads a path, creating it with the default when it is missing.
float ReadDefined(TuningControl& tuning, const std::string& path, float defaultValue)
{
    // A missing path is defined first so that GetValueRef has an entry to return.
    if (!tuning.Exists(path))
        tuning.DefineValue(defaultValue, path);
    return tuning.GetValueRef(path);
}

// A render target's side from a tuned value, truncated and held to 1 .. 16384, the largest side a Direct3D 9
// device makes: a side this device cannot make fails the target's creation, and the water falls back.
UINT TargetSide(float value)
{
    // E.g. 0.7 truncates to 0 and becomes 1, -5 becomes 1, and 20000 becomes 16384.
    return UINT(std::clamp(TuningText::TruncateToInt(value), 1, 16384));
}

// The texture a water object is drawn with and the map that holds it: its first mesh's diffuse map, else its
// diffuse-alpha map.
IDirect3DTexture9* FindDiffuseTexture(GeomObject* object, DiffuseMap** holder)
{
    // A null object is logged; an object without meshes, or without a first material, returns null
    // silently.
    if (!object) {
        LogPrintf(g_Log, "Failed to setup diffuse texture to water: Can't find water object!\n");
        return nullptr;
    }
    if (object->GetMeshCount() == 0 || !object->GetMesh(0)->GetMaterial())
        return nullptr;
    Material* material = object->GetMesh(0)->GetMaterial();
    // The diffuse-alpha map is tried only when the diffuse map holds no texture; `holder` gets the
    // map whose first texture is returned, and is left unchanged when none is found.
    for (DiffuseMap* map : {material->GetDiffuseMap(), static_cast<DiffuseMap*>(material->GetDiffuseAlphaMap())}) {
        if (map->GetTextureCount() > 0) {
            if (holder)
                *holder = map;
            return map->GetTextures()[0];
        }
    }
    return nullptr;
}

}  // namespace

ShallowWater::ShallowWater() : m_self(std::make_shared<ShallowWater*>(this)) {}

// Nulling the cell makes callbacks that lock it during destruction find nothing to call; once the
// member is destroyed, their weak pointers expire as well.
ShallowWater::~ShallowWater()
{
    *m_self = nullptr;
}

// ---- Set-up ------------------------------------------------------------------------------------------

void ShallowWater::SetEffectWaterObject(GeomObject* object)
{
    // The planes depend only on the effect object, so setting it again moves them to its present
    // position.
    m_effectWater = object;
    UpdatePlanes();
}

void ShallowWater::SetSimpleWaterObject(GeomObject* object)
{
    m_simpleWater = object;
    UpdatePlanes();
}

void ShallowWater::SetEnvironmentTexture(IDirect3DCubeTexture9* texture)
{
    m_environment = texture;
    m_surface.SetEnvironmentTexture(texture);
}

// Indices 0 to 2 only; m_bumps keeps each texture so that Init can hand it to the surface again
// after SetWaterObject.
void ShallowWater::SetBumpTexture(IDirect3DTexture9* texture, int index)
{
    if (index < 0 || index > 2)
        return;
    m_bumps[index] = texture;
    m_surface.SetBumpTexture(texture, index);
}

void ShallowWater::SetLightSystem(CLightManager* lights)
{
    // Giving the water a light system also turns on specular light.
    m_surface.EnableSpecularLight();
    m_surface.SetLightSystem(lights);
}

void ShallowWater::SetReflectionDepth(bool on)
{
    // The flag also decides, in AddAbovewaterObject, whether objects added later join the
    // reflection depth pass.
    m_reflectionDepth = on;
    if (on)
        m_surface.EnableReflectionDepth();
}

void ShallowWater::UpdatePlanes()
{
    if (!m_effectWater)
        return;
    // With position z 10 and shift 0.5 the planes are: water (0, 0, 1, -10); reflection clip (0,
    // 0, 1, -9.5), facing up; refraction clip (0, 0, -1, 10.5), facing down.
    const D3DXVECTOR3 position = m_effectWater->GetWorldPosition();
    const D3DXVECTOR3 up(0, 0, 1), down(0, 0, -1);
    const D3DXVECTOR3 lowered(position.x, position.y, position.z - m_clipPlaneShift);
    const D3DXVECTOR3 raised(position.x, position.y, position.z + m_clipPlaneShift);
    D3DXPlaneFromPointNormal(&m_waterPlane, &position, &up);
    D3DXPlaneFromPointNormal(&m_reflectionClipPlane, &lowered, &up);
    D3DXPlaneFromPointNormal(&m_refractionClipPlane, &raised, &down);
}

void ShallowWater::SetClipPlaneShift(float shift)
{
    m_clipPlaneShift = shift;
    UpdatePlanes();
}

void ShallowWater::SetUseTextureSpaceOptimization(bool use)
{
    m_textureSpaceOptimization = use;
    if (!use) {
        // Turning it on leaves scale and shift as they were; turning it off resets them to 1 and
        // 0.
        m_surface.SetProjectionScale(1, 1, 1, 1);
        m_surface.SetProjectionShift(0, 0);
    }
}

ShallowWater::QualityWords ShallowWater::Words() const
{
    // Mode 1 reads keys with "Low" and ".Low.", and any other mode reads them with "Hi" and ".".
    return m_qualityMode == 1 ? QualityWords{"Low", ".Low."} : QualityWords{"Hi", "."};
}

void ShallowWater::Init(TuningControl& tuning, const std::string& prefix)
{
    m_device = CDeviceStateManager::GetInstance()->GetDevice();
    // Mode 0 skips all render targets and goes straight to the simple water.
    if (m_qualityMode != 0) {
        if (m_effectWater)
            m_surface.SetWaterObject(*m_effectWater);
        ReadTextureSizes(tuning, prefix);
        for (int index = 0; index < 3; ++index) {
            if (m_bumps[index])
                m_surface.SetBumpTexture(m_bumps[index], index);
        }
        HRESULT result = CreateRenderTargets();
        // Mode 2 tries the creation once more before the water falls back to mode 0 below.
        if (FAILED(result) && m_qualityMode == 2)
            result = CreateRenderTargets();
        if (FAILED(result))
            m_qualityMode = 0;
        InitReflectionSmoothing(tuning, prefix);
        InitSpecularSmoothing(tuning, prefix);
        // The surface's ripples come from the first bump texture alone; without it they have no bound.
        m_bumpSlope = NormalMapSlope(m_bumps[0]);
    }
    if (m_qualityMode == 0) {
        // The effect object is hidden only when it is not also the simple object, which would
        // otherwise hide the water entirely.
        if (m_effectWater && m_simpleWater != m_effectWater)
            m_effectWater->SetVisible(false, true);
        InitSimpleDiffuse(tuning, prefix);
        return;
    }
    if (m_simpleWater && m_simpleWater != m_effectWater)
        m_simpleWater->SetVisible(false, true);
    // Textures go to the surface before InitSurface sets its options and registers its tuning.
    HandTexturesToSurface();
    InitSurface(tuning, prefix);
}

void ShallowWater::ReadTextureSizes(TuningControl& tuning, const std::string& prefix)
{
    const std::string quality = Words().size;
    const auto read = [&](const char* kind, std::array<UINT, 2>& size) {
        // With prefix "Water", kind ".ReflectionTexture." and mode 2, the keys are
        // "Water.ReflectionTexture.Hi.Width" and ".Height", each 512 by default.
        const std::string base = prefix + kind + quality;
        size[0] = TargetSide(ReadDefined(tuning, base + ".Width", 512));
        size[1] = TargetSide(ReadDefined(tuning, base + ".Height", 512));
        // Every image of the water is seen through the screen.
        FitToBackBuffer(m_device, size[0], size[1]);
    };
    // Refraction and depth sizes are read only with refraction on; otherwise they keep their
    // earlier values, and CreateRenderTargets still passes the depth size to the surface.
    if (m_refractionEnabled)
        read(".RefractionTexture.", m_refractionSize);
    read(".ReflectionTexture.", m_reflectionSize);
    if (m_refractionEnabled)
        read(".DepthTexture.", m_depthSize);
    read(".SpecularTexture.", m_specularSize);
}

HRESULT ShallowWater::CreateRenderTargets()
{
    m_surface.SetDepthTextureSize(m_depthSize[0], m_depthSize[1]);
    HRESULT result = S_OK;
    if (m_refractionEnabled) {
        result =
            m_refractionTarget.Init(m_device, true, m_refractionSize[0], m_refractionSize[1], D3DFMT_UNKNOWN, nullptr);
        if (FAILED(result))
            return result;
    }
    // Each failure releases the targets created before it, so a failed call leaves none of them
    // behind for Init's retry.
    result = m_reflectionTarget.Init(m_device, true, m_reflectionSize[0], m_reflectionSize[1], D3DFMT_UNKNOWN, nullptr);
    if (FAILED(result)) {
        m_refractionTarget.ReleaseSurfaces();
        return result;
    }
    if (m_specularOccluder) {
        // The specular target shares the reflection target's depth surface, so it is made after
        // it.
        result = m_specularTarget.Init(m_device, true, m_specularSize[0], m_specularSize[1], D3DFMT_UNKNOWN,
                                       m_reflectionTarget.GetDepthSurface());
        if (FAILED(result)) {
            m_reflectionTarget.ReleaseSurfaces();
            m_refractionTarget.ReleaseSurfaces();
            return result;
        }
    }
    if (m_refractionEnabled) {
        result = m_surface.InitDepthTexture();
        if (FAILED(result)) {
            m_refractionTarget.ReleaseSurfaces();
            m_reflectionTarget.ReleaseSurfaces();
            m_specularTarget.ReleaseSurfaces();
        }
    }
    return result;
}

std::unique_ptr<CRandomBlur> ShallowWater::MakeBlur(TuningControl& tuning, const std::string& base,
                                                    CRenderToTexture& target, bool modulate)
{
    // A base of "Water.ReflectionTexture." gives "Water.ReflectionTexture.Smooth.IterNum" in mode
    // 2 and "Water.ReflectionTexture.Smooth.Low.IterNum" in mode 1.
    const std::string smooth = base + "Smooth" + Words().smooth;
    const bool advanced = tuning.GetValueRef(base + "Smooth.UseAdvancedSettings") > 0.5f;
    const float amount = tuning.GetValueRef(smooth + (advanced ? "IterNum" : "TotalBlur"));
    // An amount of zero, below zero or NaN means no blur; the target's own texture is then used
    // unblurred.
    if (!(amount > 0))
        return nullptr;
    const int size = TuningText::TruncateToInt(ReadDefined(tuning, smooth + "Size", 512));
    // Zero blurs at the reflection's own size; the sign of a side is dropped.
    UINT width = size == 0 ? 0 : TargetSide(std::fabs(static_cast<float>(size))), height = width;
    FitToBackBuffer(m_device, width, height);
    auto blur = std::make_unique<CRandomBlur>(m_device, target.GetTexture(), static_cast<int>(height),
                                              static_cast<int>(width), 0, modulate ? 1 : 0);
    CRandomBlur* raw = blur.get();
    const std::weak_ptr<ShallowWater*> self = m_self;
    // The blur lives as long as the water; the callbacks reach it only while the water does.
    const auto alive = [self] { return !self.expired() && *self.lock(); };
    if (modulate) {
        // The factor gets a default of 1 before its callback is bound.
        ReadDefined(tuning, base + "Smooth.ModulateFactor", 1.0f);
        tuning.Register(base + "Smooth.ModulateFactor", [alive, raw](float factor) {
            if (alive())
                raw->SetGain(factor);
        });
    }
    // Only one set of controls is bound, chosen by UseAdvancedSettings as it reads now; switching
    // it later binds nothing new.
    if (!advanced) {
        ReadDefined(tuning, smooth + "TotalBlur", 30.0f);
        tuning.Register(smooth + "TotalBlur", [alive, raw](float level) {
            if (alive())
                raw->SetBlurLevel(TuningText::TruncateToInt(level));
        });
    } else {
        tuning.Register3(smooth + "IterNum", smooth + "StepNum", smooth + "Disp",
                         [alive, raw](float iterations, float steps, float dispersion) {
                             if (alive())
                                 raw->SetParams(TuningText::TruncateToInt(iterations), TuningText::TruncateToInt(steps),
                                                dispersion);
                         });
    }
    return blur;
}

void ShallowWater::InitReflectionSmoothing(TuningControl& tuning, const std::string& prefix)
{
    if (!m_reflectionTarget.IsValid())
        return;
    const std::string base = prefix + ".ReflectionTexture.";
    // Only the reflection blur is built with modulation, so only it gets a ModulateFactor control.
    m_reflectionBlur = MakeBlur(tuning, base, m_reflectionTarget, true);
    const std::weak_ptr<ShallowWater*> self = m_self;
    tuning.Register3(base + "BackgroundColor.r", base + "BackgroundColor.g", base + "BackgroundColor.b",
                     [self](float r, float g, float b) {
                         if (const auto water = self.lock(); water && *water)
                             (*water)->m_reflectionTarget.SetClearColor(D3DXCOLOR(r, g, b, 1));
                     });
}

void ShallowWater::InitSpecularSmoothing(TuningControl& tuning, const std::string& prefix)
{
    if (m_specularTarget.IsValid())
        m_specularBlur = MakeBlur(tuning, prefix + ".SpecularTexture.", m_specularTarget, false);
}

void ShallowWater::HandTexturesToSurface()
{
    if (SUCCEEDED(m_device->BeginScene())) {
        // Each blur's Render yields the smoothed texture and runs between BeginScene and EndScene;
        // if BeginScene fails, both textures keep their previous values.
        m_reflectionTexture = m_reflectionBlur ? m_reflectionBlur->Render() : m_reflectionTarget.GetTexture();
        if (m_specularTarget.IsValid())
            m_specularTexture = m_specularBlur ? m_specularBlur->Render() : m_specularTarget.GetTexture();
        m_device->EndScene();
    }
    m_surface.SetSpecularTexture(m_specularTexture);
    m_surface.SetDiffuseTexture(FindDiffuseTexture(m_effectWater, nullptr));
    if (m_refractionEnabled)
        m_surface.SetRefractionTexture(m_refractionTarget.GetTexture());
    m_surface.SetEnvironmentTexture(m_environment);
    m_surface.SetReflectionTexture(m_reflectionTexture);
}

void ShallowWater::InitSurface(TuningControl& tuning, const std::string& prefix)
{
    const std::weak_ptr<ShallowWater*> self = m_self;
    tuning.Register(prefix + ".ClipPlaneShift", [self](float shift) {
        if (const auto water = self.lock(); water && *water)
            (*water)->SetClipPlaneShift(shift);
    });
    // UseTextureSpaceOptimization gets a default of 0, while ClipPlaneShift is bound without one.
    ReadDefined(tuning, prefix + ".UseTextureSpaceOptimization", 0);
    tuning.Register(prefix + ".UseTextureSpaceOptimization", [self](float use) {
        if (const auto water = self.lock(); water && *water)
            (*water)->SetUseTextureSpaceOptimization(use != 0);
    });
    // The value counts as on above 0.5, e.g. 1 but not 0.4.
    const bool simpleDiffuse = ReadDefined(tuning, prefix + ".UseSimpleDiffuseWater", 0) > 0.5f;
    m_surface.SetOptions(m_refractionEnabled, simpleDiffuse);
    m_surface.SetRefraction(m_refractionEnabled);
    m_surface.SetLowQuality(m_qualityMode == 1 ? 1 : 0);
    m_surface.RegisterTuning("Water", &tuning);
}

void ShallowWater::InitSimpleDiffuse(TuningControl& tuning, const std::string& prefix)
{
    // m_mixedMap receives the map that holds the diffuse texture, so that its texture can be
    // swapped for the mixer's output below.
    IDirect3DTexture9* diffuse = FindDiffuseTexture(m_simpleWater, &m_mixedMap);
    if (!diffuse)
        return;
    // The mixer's target copies level 0's size: a 256 × 256 diffuse texture gives a 256 × 256
    // X8R8G8B8 render target.
    D3DSURFACE_DESC desc{};
    diffuse->GetLevelDesc(0, &desc);
    m_mixerTarget = TComRef<CManagedTexture>::Share(
        new CManagedTexture(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    IDirect3DTexture9* target = m_mixerTarget->GetTexture();
    if (!target)
        return;
    m_mixer = std::make_unique<TextureMixer>(diffuse, diffuse, target);

    const std::string p = prefix + ".TextureMixer.";
    ReadDefined(tuning, p + "MixMode", 0);
    ReadDefined(tuning, p + "MoveSpeed1.X", 0.003f);
    ReadDefined(tuning, p + "MoveSpeed1.Y", -0.04f);
    ReadDefined(tuning, p + "MoveSpeed2.X", -0.02f);
    ReadDefined(tuning, p + "MoveSpeed2.Y", -0.03f);
    const std::weak_ptr<ShallowWater*> self = m_self;
    // Returns null once the water is gone, so each control below then does nothing.
    const auto mixer = [self]() -> TextureMixer* {
        const auto water = self.lock();
        return water && *water ? (*water)->m_mixer.get() : nullptr;
    };
    tuning.Register(p + "MixMode", [mixer](float mode) {
        if (TextureMixer* m = mixer())
            m->SetMode(static_cast<uint32_t>(mode));
    });
    tuning.Register2(p + "MoveSpeed1.X", p + "MoveSpeed1.Y", [mixer](float x, float y) {
        if (TextureMixer* m = mixer())
            m->SetMoveSpeed1(D3DXVECTOR2(x, y));
    });
    tuning.Register2(p + "MoveSpeed2.X", p + "MoveSpeed2.Y", [mixer](float x, float y) {
        if (TextureMixer* m = mixer())
            m->SetMoveSpeed2(D3DXVECTOR2(x, y));
    });

    m_mixerBound = target;
    // The map's textures are replaced by the mixer's target, so the simple water draws the mixed
    // image from now on.
    m_mixedMap->ClearTextures();
    m_mixedMap->AddTexture(target);
    ReadDefined(tuning, p + "Alpha", 1.0f);
    tuning.Register(p + "Alpha", [self](float alpha) {
        // Alpha 0.5 gives 127.5, stored as 127; values outside 0 to 1 clamp to 0 or 255.
        if (const auto water = self.lock(); water && *water && (*water)->m_mixedMap)
            (*water)->m_mixedMap->SetOpacity(static_cast<uint8_t>(std::clamp(alpha * 255.0f, 0.0f, 255.0f)));
    });
}

// ---- Objects -----------------------------------------------------------------------------------------

WaterMaterialSet ShallowWater::BuildMaterialSet(GeomObject* object)
{
    // Only materials using at least one costly map are cloned. Both vectors are sized to the mesh
    // count at the first clone, leaving null entries for the other meshes, and they stay empty
    // when no mesh needs a clone.
    WaterMaterialSet set;
    set.object = object;
    for (int index = 0; index < object->GetMeshCount(); ++index) {
        Material* material = object->GetMesh(index)->GetMaterial();
        if (!material || std::none_of(std::begin(kCostlyMaps), std::end(kCostlyMaps),
                                      [&](int map) { return material->IsMapUsed(map); }))
            continue;
        // E.g. "Rock" becomes "Rock_clone".
        auto clone = std::make_unique<Material>(*material, material->GetName() + "_clone");
        for (int map : kCostlyMaps)
            clone->SetMapUsed(map, false);
        clone->SetEffectPattern("Basic.*");
        clone->MarkDirty();
        if (set.clones.empty()) {
            set.clones.resize(static_cast<size_t>(object->GetMeshCount()));
            set.ownMaterials.resize(static_cast<size_t>(object->GetMeshCount()));
        }
        set.clones[static_cast<size_t>(index)] = clone.get();
        set.ownMaterials[static_cast<size_t>(index)] = material;
        // m_clones owns every clone; a set holds raw pointers only, so removing a set frees no
        // clone.
        m_clones.push_back(std::move(clone));
    }
    return set;
}

void ShallowWater::AddUnderwaterObject(GeomObject* object)
{
    // Underwater sets are kept even without clones, unlike above-water ones.
    m_underwaterSets.push_back(BuildMaterialSet(object));
    m_surface.AddDepthObject(object);
}

void ShallowWater::RemoveUnderwaterObject(GeomObject* object)
{
    // Every set for this object is dropped.
    std::erase_if(m_underwaterSets, [&](const WaterMaterialSet& set) { return set.object == object; });
    m_surface.RemoveDepthObject(object);
}

void ShallowWater::AddAbovewaterObject(GeomObject* object)
{
    // The object joins the reflection queue whether or not any of its materials needs a clone.
    m_reflectionQueue.Add(object);
    WaterMaterialSet set = BuildMaterialSet(object);
    if (!set.clones.empty())
        m_reflectionSets.push_back(std::move(set));
    if (m_reflectionDepth)
        m_surface.AddReflectionDepthObject(object);
}

void ForEachGeomObjectMatching(const Scene& scene, const std::string& expression,
                               const std::function<void(GeomObject*)>& add)
{
    // Matching objects of other types are skipped.
    scene.ForEachObject(expression, [&](Object* object) {
        if (object->GetType() == Object::kGeomObject)
            add(static_cast<GeomObject*>(object));
    });
}

void ShallowWater::AddUnderwaterObjects(const Scene& scene, const std::string& expression)
{
    ForEachGeomObjectMatching(scene, expression, [this](GeomObject* object) { AddUnderwaterObject(object); });
}

void ShallowWater::AddAbovewaterObjects(const Scene& scene, const std::string& expression)
{
    ForEachGeomObjectMatching(scene, expression, [this](GeomObject* object) { AddAbovewaterObject(object); });
}

void ShallowWater::ReleaseBlurs()
{
    m_reflectionBlur.reset();
    m_specularBlur.reset();
    m_mixerTarget = {};
    m_mixer.reset();
    m_mixerBound = nullptr;
}

void ShallowWater::DrawDebugTextures(TuningControl& tuning)
{
    // Mode 1 puts the previews under "Water.Textures.LowQuality.", and other modes under
    // "Water.Textures.".
    const std::string prefix = std::string("Water.Textures.") + (m_qualityMode == 1 ? "LowQuality." : "");
    DrawDebugTexture(&tuning, m_refractionTarget.GetTexture(), prefix + "Refraction.Preview.");
    DrawDebugTexture(&tuning, m_reflectionTexture, prefix + "ReflectionSmooth.Preview.");
    DrawDebugTexture(&tuning, m_reflectionTarget.GetTexture(), prefix + "Reflection.Preview.");
    DrawDebugTexture(&tuning, m_surface.GetDepthTexture(), prefix + "Depth.Preview.");
    if (m_specularTarget.IsValid())
        DrawDebugTexture(&tuning, m_specularTarget.GetTexture(), prefix + "Specular.Preview.");
    DrawDebugTexture(&tuning, m_surface.GetReflectionDepthTexture(), prefix + "ReflectionDepth.Preview.");
}

void ShallowWater::AddReflectionCallback(std::function<void()> callback, bool after)
{
    (after ? m_postReflection : m_preReflection).push_back(std::move(callback));
}
