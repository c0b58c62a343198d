/*
 * Builds and owns the grass layers and ties the tuning tree's wind, lighting, ambient, distance
 * and flag values to them. The tuning constructor creates the layers first, then registers
 * bindings whose callbacks go through ForEachLayer, so each tuned value reaches every layer held
 * at that moment. RecreateLayers swaps in new layers and re-notifies every bound path so that they
 * take the current values. The destructor removes exactly the paths BoundPaths lists before the
 * layers, cached surfaces, shaders and vertex declaration go.
 */
#include "viewer/Grass/GrassController.h"

#include <regex>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Utils/Helpers.h"

#include "Scene/Model/GeomObject.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

// The vectors bound over ".X", ".Y", ".Z", ".W", in the order they are registered.
constexpr const char* kVectorNames[] = {"WaveDirX", "WaveDirY", "WaveSpeed", "LightingWaveScale", "LightingScaleBias"};
// Row v holds the X, Y, Z, W defaults of kVectorNames[v]; for example WaveSpeed starts at 0.3 in
// all four components.
constexpr float kVectorDefaults[][4] = {{-0.004f, 0.001f, 0.005f, 0.008f},
                                        {0.004f, 0.001f, 0.005f, -0.002f},
                                        {0.3f, 0.3f, 0.3f, 0.3f},
                                        {0.1f, 0.1f, 0.1f, 0.1f},
                                        {0.5f, 0.9f, 0.4f, 0.4f}};
constexpr const char* kComponents[] = {".X", ".Y", ".Z", ".W"};
// These already begin with a dot and are appended straight to the prefix. Unlike the other values,
// they get no DefineValue default here.
constexpr const char* kFlagNames[] = {".UseFrustumCulling", ".UseProjectionShadows", ".UseDoublePassRendering"};

// Puts a backslash before every regex metacharacter ($& is the whole match), so
// "Grass.MaxDrawDistance" becomes "Grass\.MaxDrawDistance" and its dots match only themselves.
std::string EscapedForRegex(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

// Layers are created before any binding is registered, so the bindings' setters have layers in
// m_layers to reach.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& prefix,
                                 int quality, const std::string& ambientPrefix)
    : m_tuning(tuning), m_prefix(prefix), m_ambientPrefix(ambientPrefix), m_scene(scene), m_caps(caps)
{
    CreateLayers(quality);
    RegisterTuning();
}

// With m_tuning null, the destructor unregisters nothing and UpdateWaveParameters returns at once;
// m_prefix stays empty.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps)
    : m_tuning(nullptr), m_ambientPrefix("Ambient.Grass"), m_scene(scene), m_caps(caps)
{}

GrassController::~GrassController()
{
    // The bindings call into this controller; none may outlive it.
    std::string pattern;
    // Builds one pattern, "(p1|p2|...|pN)$", from the escaped paths. Its alternatives are the full
    // names of this controller's bound paths, so the call removes only this controller's bindings.
    for (const std::string& path : BoundPaths())
        pattern += (pattern.empty() ? "(" : "|") + EscapedForRegex(path);
    if (m_tuning)
        m_tuning->UnregisterMatching(pattern + ")$");
    m_layers.clear();
    m_surfaceCache.clear();
    ReleaseShaders();
    if (m_vertexDeclaration)
        m_vertexDeclaration->Release();
}

// Calls the member function on every layer with the same value; with no layers it does nothing.
template <class Setter, class Value>
void GrassController::ForEachLayer(Setter setter, const Value& value)
{
    for (const auto& layer : m_layers)
        ((*layer).*setter)(value);
}

void GrassController::RegisterTuning()
{
    // m_tuning is dereferenced without a check, so this runs only from the constructor that
    // receives a tuning tree.
    TuningControl& tuning = *m_tuning;
    const std::string distort = m_prefix + ".WaveDistort";
    for (int i = 0; i < 3; ++i)
        tuning.DefineValue(1.0f, distort + kComponents[i]);
    // The three components default to 1.0, and each is spread over a whole vector by
    // SetWaveDistort.
    tuning.Register3(distort + ".X", distort + ".Y", distort + ".Z",
                     [this](float x, float y, float z) { SetWaveDistort(D3DXVECTOR3(x, y, z)); });

    using TVectorSetter = void (GrassController::*)(const D3DXVECTOR4&);
    // Entry v must stay in step with kVectorNames[v], since the loop below pairs them by index.
    const TVectorSetter setters[] = {&GrassController::SetWaveDirX, &GrassController::SetWaveDirY,
                                     &GrassController::SetWaveSpeed, &GrassController::SetLightingWaveScale,
                                     &GrassController::SetLightingScaleBias};
    for (size_t v = 0; v < std::size(kVectorNames); ++v) {
        const std::string key = m_prefix + "." + kVectorNames[v];
        for (int i = 0; i < 4; ++i)
            tuning.DefineValue(kVectorDefaults[v][i], key + kComponents[i]);
        const TVectorSetter setter = setters[v];
        // The setter is captured by value, so each of the five bindings keeps its own member
        // pointer after the loop moves on.
        tuning.Register4(
            key + ".X", key + ".Y", key + ".Z", key + ".W",
            [this, setter](float x, float y, float z, float w) { (this->*setter)(D3DXVECTOR4(x, y, z, w)); });
    }

    // An empty ambient prefix falls back to the prefix with "Ambient" appended, with no dot:
    // "Grass" gives "GrassAmbient". BoundPaths reads the result.
    if (m_ambientPrefix.empty())
        m_ambientPrefix = m_prefix + "Ambient";
    const std::string ambient = m_ambientPrefix;
    for (const char* channel : {".R", ".G", ".B"})
        tuning.DefineValue(0.25f, ambient + channel);
    // The fourth component repeats blue.
    tuning.Register4(ambient + ".R", ambient + ".G", ambient + ".B", ambient + ".B",
                     [this](float r, float g, float b, float a) { SetAmbient(D3DXVECTOR4(r, g, b, a)); });

    tuning.DefineValue(1000.0f, m_prefix + ".MaxDrawDistance");
    tuning.Register(m_prefix + ".MaxDrawDistance", [this](float value) { SetMaxDrawDistance(value); });

    using TFlagSetter = void (GrassController::*)(bool);
    const TFlagSetter flagSetters[] = {&GrassController::SetUseFrustumCulling,
                                       &GrassController::SetUseProjectionShadows,
                                       &GrassController::SetUseDoublePassRendering};
    for (size_t f = 0; f < std::size(kFlagNames); ++f) {
        const TFlagSetter setter = flagSetters[f];
        // The tuned float becomes a flag by threshold: 0.4 gives false, 1.0 gives true.
        tuning.Register(m_prefix + kFlagNames[f], [this, setter](float value) { (this->*setter)(value > 0.5f); });
    }
}

// This must list every path RegisterTuning binds, because the destructor unregisters only these.
// That makes 3 distortion, 20 vector, 1 distance, 3 flag and 3 ambient paths: 30 in all.
std::vector<std::string> GrassController::BoundPaths() const
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
        paths.push_back(m_prefix + ".WaveDistort" + kComponents[i]);
    for (const char* name : kVectorNames)
        for (const char* component : kComponents)
            paths.push_back(m_prefix + "." + name + component);
    paths.push_back(m_prefix + ".MaxDrawDistance");
    for (const char* flag : kFlagNames)
        paths.push_back(m_prefix + flag);
    for (const char* channel : {".R", ".G", ".B"})
        paths.push_back(m_ambientPrefix + channel);
    return paths;
}

// The old layers and their cached surfaces go first. The new layers are built at the new quality,
// and then the bindings are re-run so that those layers take the tuned values.
void GrassController::RecreateLayers(int quality)
{
    m_layers.clear();
    m_surfaceCache.clear();
    CreateLayers(quality);
    UpdateWaveParameters(quality);
}

// NotifyPrefix runs each bound path's binding again with the value it holds, pushing it into the
// current layers.
void GrassController::UpdateWaveParameters(int)
{
    if (!m_tuning)
        return;
    for (const std::string& path : BoundPaths())
        m_tuning->NotifyPrefix(path);
}

// When generation fails, the unique_ptr destroys the half-made layer on return; m_layers is left
// unchanged.
GrassLayer* GrassController::AddLayer(const GrassLayerParams& params)
{
    auto layer = std::make_unique<GrassLayer>(this, m_scene, m_caps);
    if (!layer->Generate(params))
        return nullptr;
    m_layers.push_back(std::move(layer));
    return m_layers.back().get();
}

GrassLayer* GrassController::GetLayer(int index) const
{
    // Negative and out-of-range indices give null rather than touching the vector.
    if (index < 0 || index >= GetLayerCount())
        return nullptr;
    return m_layers[static_cast<size_t>(index)].get();
}

GrassLayer* GrassController::FindLayer(const std::string& name) const
{
    for (const auto& layer : m_layers)
        if (layer->GetName() == name)
            return layer.get();
    return nullptr;
}

void GrassController::SetWaveDistort(const D3DXVECTOR3& value)
{
    // Each input component fills a whole vector: (2, 3, 4) sets X to (2,2,2,2), Y to (3,3,3,3) and
    // Z to (4,4,4,4).
    SetWaveDistortX(D3DXVECTOR4(value.x, value.x, value.x, value.x));
    SetWaveDistortY(D3DXVECTOR4(value.y, value.y, value.y, value.y));
    SetWaveDistortZ(D3DXVECTOR4(value.z, value.z, value.z, value.z));
}

void GrassController::SetWaveDistortX(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetWaveDistortX, value);
}

void GrassController::SetWaveDistortY(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetWaveDistortY, value);
}

void GrassController::SetWaveDistortZ(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetWaveDistortZ, value);
}

void GrassController::SetWaveDirX(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetWaveDirX, value);
}

void GrassController::SetWaveDirY(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetWaveDirY, value);
}

void GrassController::SetWaveSpeed(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetWaveSpeed, value);
}

void GrassController::SetLightingWaveScale(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetLightingWaveScale, value);
}

void GrassController::SetLightingScaleBias(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetLightingScaleBias, value);
}

void GrassController::SetAmbient(const D3DXVECTOR4& value)
{
    ForEachLayer(&GrassLayer::SetAmbient, value);
}

void GrassController::SetMaxDrawDistance(float value)
{
    ForEachLayer(&GrassLayer::SetMaxDrawDistance, value);
}

void GrassController::SetUseFrustumCulling(bool value)
{
    ForEachLayer(&GrassLayer::SetUseFrustumCulling, value);
}

void GrassController::SetUseProjectionShadows(bool value)
{
    ForEachLayer(&GrassLayer::SetUseProjectionShadows, value);
}

void GrassController::SetUseDoublePassRendering(bool value)
{
    ForEachLayer(&GrassLayer::SetUseDoublePassRendering, value);
}

void GrassController::SetUseAlphaBlending(bool value)
{
    ForEachLayer(&GrassLayer::SetUseAlphaBlending, value);
}

void GrassController::SortTriangles(const D3DXVECTOR3& eye, bool backToFront)
{
    for (const auto& layer : m_layers)
        layer->SortTriangles(eye, backToFront);
}

void GrassController::DrawDebugInfo()
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    // One text line per layer at x 400, starting at y 100 and stepping 20, so the third layer
    // prints at y 140.
    unsigned y = 100;
    for (const auto& layer : m_layers) {
        layer->DrawDebugInfo();
        overlay->PrintText(
            400, y,
            FormatString("%s Rendered sub areas: %d", layer->GetName().c_str(), layer->GetRenderedSubAreaCount()),
            D3DXCOLOR(1, 1, 1, 1), false);
        y += 20;
    }
}
