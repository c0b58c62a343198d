// The controller's set-up: the grass objects of the scene, the layers the tuning tree enables, and the
// walkable surfaces the layers grow on.
#include <algorithm>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"
#include "viewer/Grass/GrassController.h"

namespace {

constexpr int kMaxQuality = 4;

// The scene's geometry objects named after the pattern with 1, 2, 3, ... up to the first number without one.
std::vector<GeomObject*> FindNumbered(const Scene& scene, const char* pattern)
{
    // With objects 01, 02 and 04 only the first two are returned; with a "%02i" pattern, number 1
    // looks up the name ending in "01".
    std::vector<GeomObject*> found;
    for (int i = 1;; ++i) {
        GeomObject* object = scene.FindGeomObject(FormatString(pattern, i));
        if (!object)
            return found;
        found.push_back(object);
    }
}

// Existence is tested by opening the file and closing it at once; nothing is read.
bool StorageHasFile(const std::string& name)
{
    Storage::IStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name.c_str());
    if (!file)
        return false;
    storage->CloseFile(file);
    return true;
}

}  // namespace

// Each colour channel is clamped to 0..1 and scaled to a byte with rounding: 0.5 gives 0.5 * 255 +
// 0.5 = 128, 1.2 gives 255 and -0.1 gives 0; alpha is always 255.
GrassFogParams ReadGrassFog(TuningControl& tuning)
{
    const auto channel = [&tuning](const char* path) -> DWORD {
        const float value = tuning.GetValueRef(path);
        if (value >= 1)
            return 255;
        return value <= 0 ? 0 : static_cast<DWORD>(value * 255 + 0.5f);
    };
    GrassFogParams fog;
    fog.color = D3DCOLOR_ARGB(255, channel("Fog.Color.r"), channel("Fog.Color.g"), channel("Fog.Color.b"));
    fog.mode = TuningText::TruncateToInt(tuning.GetValueRef("Fog.Mode"));
    fog.density = tuning.GetValueRef("Fog.GrassDensity");
    fog.linearStart = tuning.GetValueRef("Fog.LinearStart");
    fog.linearEnd = tuning.GetValueRef("Fog.LinearEnd");
    return fog;
}

// Returns a reference into the tuning tree under the full path, so callers can read the value and
// also write through it, as InterpolateQualities does.
float& GrassController::DefineAndRead(const std::string& path, float defaultValue)
{
    return m_tuning->DefineValue(defaultValue, path);
}

// Surfaces and samples are searched only on the first call; later calls just build layers again. A
// surface-sample pair grows a layer only when its switch exceeds 0.5, and the switch defaults to
// 0, so every pair is off until tuned.
void GrassController::CreateLayers(int quality)
{
    m_quality = quality;
    FindSurfaces();
    FindSamples();
    for (size_t s = 0; s < m_surfaces.size(); ++s) {
        GeomObject* surface = m_surfaces[s];
        for (size_t k = 0; k < m_samples.size(); ++k) {
            const int sampleNumber = static_cast<int>(k + 1);
            if (!(DefineAndRead(PairKey(surface, m_samples[k]), 0.0f) > 0.5f))
                continue;
            // All quality levels are defined before the layer is built, so a later change of
            // quality finds its values already in the tree.
            RegisterLayerTuning(LayerName(surface, sampleNumber));
            // Surface 2 with sample 3 looks for "Grass_Surface02_03.jpg" and, when storage lacks
            // it, uses "Grass_Surface02_01.jpg"; the numbers are 1-based positions in the found
            // lists.
            const std::string heightMap =
                FormatString("Grass_Surface%02i_%02i.jpg", static_cast<int>(s + 1), sampleNumber);
            CreateLayer(surface, m_samples[k], sampleNumber,
                        StorageHasFile(heightMap) ? heightMap
                                                  : FormatString("Grass_Surface%02i_01.jpg", static_cast<int>(s + 1)),
                        quality);
        }
    }
}

// The searches run until they find something, then never again: the surfaces not shown and every sample
// leave the scene's drawing once.
void GrassController::FindSurfaces()
{
    if (!m_surfaces.empty())
        return;
    m_surfaces = FindNumbered(*m_scene, "Grass_Surface%02i");
    for (GeomObject* surface : m_surfaces) {
        // ShowSurface defaults to 0, so a surface stays hidden and out of the scene unless its
        // value is tuned to 0.5 or more.
        if (DefineAndRead(m_prefix + ".Generation." + surface->GetName() + ".ShowSurface", 0.0f) < 0.5f) {
            TakeOutOfScene(surface);
            surface->SetVisible(false, true);
        }
    }
}

void GrassController::FindSamples()
{
    if (!m_samples.empty())
        return;
    m_samples = FindNumbered(*m_scene, "Grass_Sample%02i");
    for (GeomObject* sample : m_samples)
        TakeOutOfScene(sample);
}

// The removed objects are kept in m_removedObjects, so the controller still holds them after the
// scene lets go.
void GrassController::TakeOutOfScene(GeomObject* object)
{
    m_scene->RemoveObject(object);
    m_removedObjects.emplace_back(object);
}

// Example: quality 2 and layer "Grass_Surface01_03" give the prefix followed by
// ".Generation.Quality2.Grass_Surface01_03".
std::string GrassController::QualityKey(int quality, const std::string& layerName) const
{
    return m_prefix + FormatString(".Generation.Quality%i.", quality) + layerName;
}

// CreateLayers and InterpolateAllQualities both build this key, so they agree on which pairs are
// on.
std::string GrassController::PairKey(const GeomObject* surface, const GeomObject* sample) const
{
    return m_prefix + ".Generation." + surface->GetName() + "." + sample->GetName();
}

// Sample 3 on "Grass_Surface01" gives "Grass_Surface01_03".
std::string GrassController::LayerName(const GeomObject* surface, int sampleNumber)
{
    return surface->GetName() + FormatString("_%02i", sampleNumber);
}

// Uses the same defaults CreateLayer reads, so every level is defined before it is drawn or
// interpolated.
void GrassController::RegisterLayerTuning(const std::string& layerName)
{
    for (int q = 0; q <= kMaxQuality; ++q) {
        const std::string base = QualityKey(q, layerName);
        DefineAndRead(base + ".GrassPerCell", 1);
        DefineAndRead(base + ".MinHeight", 10);
        DefineAndRead(base + ".TotalScale", 100);
        DefineAndRead(base + ".MaxScaleDelta", 10);
        DefineAndRead(base + ".UseSoftGrass", 0);
    }
}

void GrassController::CreateLayer(GeomObject* surface, GeomObject* sample, int sampleNumber,
                                  const std::string& heightMap, int quality)
{
    // A quality above the last level creates no layer.
    if (quality > kMaxQuality)
        return;
    const std::string layer = QualityKey(quality, LayerName(surface, sampleNumber));
    // The subdivision counts are keyed by the surface alone, so all its samples and quality levels
    // share them.
    const std::string subdivisions = m_prefix + ".Generation." + surface->GetName() + ".Subdivisions";
    const float maxScaleDelta = DefineAndRead(layer + ".MaxScaleDelta", 10);
    const float totalScale = DefineAndRead(layer + ".TotalScale", 100);
    const float minHeight = DefineAndRead(layer + ".MinHeight", 10);
    const float heightSubAreas = DefineAndRead(subdivisions + ".HeightSubAreas", 3);
    const float widthSubAreas = DefineAndRead(subdivisions + ".WidthSubAreas", 3);
    const float grassPerCell = DefineAndRead(layer + ".GrassPerCell", 1);
    const float heightCells = DefineAndRead(subdivisions + ".HeightCells", 10);
    const float widthCells = DefineAndRead(subdivisions + ".WidthCells", 10);

    using TuningText::TruncateToInt;
    // Counts are truncated to ints and percentages become fractions: TotalScale 100 gives 1.0,
    // MaxScaleDelta 10 gives 0.1; GrassPerCell stays a float.
    const GrassLayerParams params(sample, surface, heightMap, TruncateToInt(widthCells), TruncateToInt(heightCells),
                                  grassPerCell, TruncateToInt(widthSubAreas), TruncateToInt(heightSubAreas),
                                  TruncateToInt(minHeight), totalScale * 0.01f, maxScaleDelta * 0.01f);
    // When AddLayer returns null, the soft-grass switch is not applied.
    if (GrassLayer* added = AddLayer(params))
        added->SetUseAlphaBlending(DefineAndRead(layer + ".UseSoftGrass", 0) > 0.5f);
}

// The walkable surface is loaded from the object's name plus ".bin" and generated if loading
// fails. If both fail, null is returned and nothing is cached, so a later call tries again. The
// cache key is the object alone, so a hit returns the stored surface whatever cell counts are
// passed.
WalkableSurface* GrassController::GetSurface(GeomObject* object, int cellsX, int cellsY)
{
    const auto cached = m_surfaceCache.find(object);
    if (cached != m_surfaceCache.end())
        return cached->second.surface.get();
    auto surface = std::make_unique<WalkableSurface>();
    const std::string fileName = object->GetName() + ".bin";
    if (!surface->Load(fileName.c_str(), object, cellsX, cellsY)) {
        LogPrintf(g_Log, "Error loading grass surface %s at GrassController::GetSurface.\n", fileName.c_str());
        if (!surface->Generate(object, cellsX, cellsY)) {
            LogPrintf(g_Log,
                      "Error while generating grass. Unable to generate surface at GrassController::GetSurface.\n");
            return nullptr;
        }
    }
    WalkableSurface* result = surface.get();
    m_surfaceCache[object] = {std::move(surface), cellsX, cellsY};
    return result;
}

void GrassController::InterpolateQualities(const std::string& layerName)
{
    // Only levels 1 to kMaxQuality - 1 are written. GrassPerCell is spread evenly between levels 0
    // and 4: 2 and 10 give a step of 2 and levels 4, 6 and 8.
    const float lowest = DefineAndRead(QualityKey(0, layerName) + ".GrassPerCell", 1);
    const float highest = DefineAndRead(QualityKey(kMaxQuality, layerName) + ".GrassPerCell", 1);
    const float step = (highest - lowest) * 0.25f;
    for (int q = 1; q < kMaxQuality; ++q) {
        const std::string level = QualityKey(q, layerName);
        DefineAndRead(level + ".GrassPerCell", 0) = static_cast<float>(q) * step + lowest;
        // The other four values are copied from level 0; GetValueRef expects them already defined,
        // as RegisterLayerTuning does.
        for (const char* value : {".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"})
            m_tuning->GetValueRef(level + value) = m_tuning->GetValueRef(QualityKey(0, layerName) + value);
    }
}

// Visits exactly the pairs CreateLayers builds, by the same switch and the same 1-based sample
// number.
void GrassController::InterpolateAllQualities()
{
    for (GeomObject* surface : m_surfaces)
        for (size_t k = 0; k < m_samples.size(); ++k)
            if (DefineAndRead(PairKey(surface, m_samples[k]), 0.0f) > 0.5f)
                InterpolateQualities(LayerName(surface, static_cast<int>(k + 1)));
}
