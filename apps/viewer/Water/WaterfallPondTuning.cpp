// The pond's tuning paths: each defined with its default when the tree lacks it and bound to the setter of
// its value, group by group, as the pond's options stand at the time of the registration.
#include <numeric>

#include "viewer/Water/WaterfallPond.h"

namespace {

// Each path is followed by '|', so {"A", "B"} becomes "A|B|". This is the key that identifies the
// exact path set in m_boundPaths.
template <size_t N>
std::string JoinPaths(const std::array<std::string, N>& paths)
{
    return std::accumulate(paths.begin(), paths.end(), std::string(),
                           [](const std::string& joined, const std::string& path) { return joined + path + "|"; });
}

}  // namespace

// An existing value is kept, so a default never overwrites a value already loaded or tuned in the
// tree.
void CWaterfallPond::Define(TuningControl& tuning, const std::string& path, float value)
{
    if (!tuning.Exists(path))
        tuning.DefineValue(value, path);
}

template <size_t N, class Setter>
void CWaterfallPond::Bind(TuningControl& tuning, const std::array<std::string, N>& paths, Setter setter)
{
    const std::string key = JoinPaths(paths);
    // This path set is already bound: its current values are read and applied directly, so no
    // second callback is registered.
    if (std::find(m_boundPaths.begin(), m_boundPaths.end(), key) != m_boundPaths.end()) {
        std::array<float, N> values{};
        for (size_t i = 0; i < N; ++i)
            values[i] = tuning.GetValueRef(paths[i]);
        // std::apply spreads the N values over the setter's float arguments after the pond.
        std::apply([&](auto... value) { setter(*this, value...); }, values);
        return;
    }
    m_boundPaths.push_back(key);
    // The callback holds a weak copy and checks both that the shared pointer lives and that the
    // pointer inside it is non-null before calling the setter.
    const std::weak_ptr<CWaterfallPond*> self = m_self;
    const auto callback = [self, setter](auto... value) {
        if (const auto pond = self.lock(); pond && *pond)
            setter(**pond, value...);
    };
    // The register call is chosen by the number of paths: one to three have their own calls, and
    // any other N goes to Register4 with the first four paths.
    if constexpr (N == 1)
        tuning.Register(paths[0], callback);
    else if constexpr (N == 2)
        tuning.Register2(paths[0], paths[1], callback);
    else if constexpr (N == 3)
        tuning.Register3(paths[0], paths[1], paths[2], callback);
    else
        tuning.Register4(paths[0], paths[1], paths[2], paths[3], callback);
}

void CWaterfallPond::RegisterTuning(const std::string& prefix, TuningControl* tuning)
{
    // Guards against RegisterTuning being called with m_tuningPrefix itself, where copying would
    // be a self-assignment.
    if (&prefix != &m_tuningPrefix)
        m_tuningPrefix = prefix;
    m_tuning = tuning;
    // A null tuning tree is stored as null and nothing is bound.
    if (!tuning)
        return;
    const std::string p = m_tuningPrefix;
    RegisterBumpTuning(*tuning, p);
    RegisterFogTuning(*tuning);
    // The froth group is bound only when both the froth texture and the projector are set.
    if (m_frothTexture && m_frothProjector)
        RegisterFrothTuning(*tuning, p);
    Bind<1>(*tuning, {p + ".WireframeMode"}, [](CWaterfallPond& pond, float v) { pond.m_wireframe = v > 0.5f; });
    // Simple diffuse replaces the refraction, shade colour, reflection and projection scale
    // groups.
    if (m_simpleDiffuse) {
        RegisterDiffuseTuning(*tuning, p);
    } else {
        if (m_refractionOn)
            RegisterRefractionTuning(*tuning, p);
        const std::string shade = p + ".Refraction.ShadeColor.";
        Bind<3>(*tuning, {shade + "R", shade + "G", shade + "B"}, [](CWaterfallPond& pond, float r, float g, float b) {
            pond.SetVectorValue(WaterParam::RefractShadeColor, D3DXVECTOR4(r, g, b, 1));
        });
        RegisterReflectionTuning(*tuning, p);
        RegisterProjectionScaleTuning(*tuning, p);
    }
    if (m_specularLightOn)
        RegisterSpecularTuning(*tuning, p);
    Bind<1>(*tuning, {p + ".ClipPlaneShift"}, [](CWaterfallPond& pond, float v) { pond.SetClipPlaneShift(v); });
}

void CWaterfallPond::RegisterBumpTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string coords = prefix + ".Bump.TexCoord.";
    // The attenuation paths depend on the quality setting: with prefix "Pond" and low quality 1,
    // they are "Pond.Bump.Attenuation_LowQuality.Min" and "…Max".
    const std::string attenuation = prefix + ".Bump.Attenuation_" + (m_lowQuality != 0 ? "LowQuality." : "HiQuality.");
    for (const char* name : {"Displ_X", "Displ_Y", "Displ_2X", "Displ_2Y", "Displ_3X", "Displ_3Y"})
        Define(tuning, coords + name, 0.1f);
    Define(tuning, coords + "Tile", 5);
    Define(tuning, coords + "Correction_X", 0.5f);
    Define(tuning, coords + "Correction_Y", 0.5f);
    Define(tuning, attenuation + "Min", 0);
    Define(tuning, attenuation + "Max", 100000);

    // The Displ paths, which default to 0.1, drive the scroll speeds in m_bumpSpeed, not the
    // displacements themselves.
    const char* const speeds[3][2] = {{"Displ_X", "Displ_Y"}, {"Displ_2X", "Displ_2Y"}, {"Displ_3X", "Displ_3Y"}};
    for (int layer = 0; layer < 3; ++layer) {
        Bind<1>(tuning, {coords + speeds[layer][0]},
                [layer](CWaterfallPond& pond, float x) { pond.m_bumpSpeed[layer].x = x; });
        Bind<1>(tuning, {coords + speeds[layer][1]},
                [layer](CWaterfallPond& pond, float y) { pond.m_bumpSpeed[layer].y = y; });
    }
    Bind<1>(tuning, {coords + "Tile"},
            [](CWaterfallPond& pond, float v) { pond.SetFloatValue(WaterParam::BumpTexCoordTile, v); });
    // The correction's z is fixed at 0.5 and w at 0; only x and y are tuned.
    Bind<2>(tuning, {coords + "Correction_X", coords + "Correction_Y"}, [](CWaterfallPond& pond, float x, float y) {
        pond.SetVectorValue(WaterParam::BumpCorrection, D3DXVECTOR4(x, y, 0.5f, 0));
    });
    Bind<1>(tuning, {attenuation + "Min"},
            [](CWaterfallPond& pond, float v) { pond.SetFloatValue(WaterParam::BumpAttenuationMin, v); });
    Bind<1>(tuning, {attenuation + "Max"},
            [](CWaterfallPond& pond, float v) { pond.SetFloatValue(WaterParam::BumpAttenuationMax, v); });
}

// The fog paths carry no prefix, so every pond reads the same fog values.
void CWaterfallPond::RegisterFogTuning(TuningControl& tuning)
{
    Define(tuning, "Fog.WaterDensity", 0.00001f);
    Define(tuning, "Fog.Color.r", 1);
    Define(tuning, "Fog.Color.g", 0);
    Define(tuning, "Fog.Color.b", 0);
    Bind<1>(tuning, {"Fog.WaterDensity"}, [](CWaterfallPond& pond, float d) { pond.SetFogDensity(d); });
    Bind<3>(tuning, {"Fog.Color.r", "Fog.Color.g", "Fog.Color.b"},
            [](CWaterfallPond& pond, float r, float g, float b) { pond.SetFogColor(r, g, b); });
}

void CWaterfallPond::RegisterRefractionTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".Refraction.";
    Define(tuning, p + "Intensity", 0.2f);
    Define(tuning, p + "DepthFactor", 0.0002f);
    // The fog colour defaults to (0, 1, 0, 1), and the shade colour reuses its first three
    // entries, giving (0, 1, 0).
    const float fog[4] = {0, 1, 0, 1};
    const char* const channels[4] = {"R", "G", "B", "A"};
    for (int i = 0; i < 4; ++i)
        Define(tuning, p + "FogColor." + channels[i], fog[i]);
    for (int i = 0; i < 3; ++i)
        Define(tuning, p + "ShadeColor." + channels[i], fog[i]);

    Bind<1>(tuning, {p + "Intensity"},
            [](CWaterfallPond& pond, float v) { pond.SetFloatValue(WaterParam::RefractIntensityPixel, v); });
    Bind<3>(tuning, {p + "FogColor.R", p + "FogColor.G", p + "FogColor.B"},
            [](CWaterfallPond& pond, float r, float g, float b) {
                pond.SetVectorValue(WaterParam::RefractFogColor, D3DXVECTOR4(r, g, b, 1));
            });
    // The depth factor is stored on the pond for the depth passes, not sent as an effect
    // parameter.
    Bind<1>(tuning, {p + "DepthFactor"}, [](CWaterfallPond& pond, float v) { pond.SetDepthFactor(v); });
    // The Attenuation path is bound here without a default defined.
    Bind<1>(tuning, {p + "Attenuation"},
            [](CWaterfallPond& pond, float v) { pond.SetFloatValue(WaterParam::RefractAttenuation, v); });
}

void CWaterfallPond::RegisterReflectionTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".Reflection.";
    Define(tuning, p + "Intensity", 0.1f);
    Define(tuning, p + "FresnelPow", 3);
    Define(tuning, p + "Color.R", 1);
    Define(tuning, p + "Color.G", 0);
    Define(tuning, p + "Color.B", 0);
    Define(tuning, p + "Color.A", 1);
    Define(tuning, p + "Contrast", 1);
    Define(tuning, p + "Brightness", 1);
    Define(tuning, p + "PlanarVsCubemapFactor", 2);

    // Each float path maps straight to one parameter through SetFloatValue.
    const std::pair<const char*, WaterParam> floats[] = {{"Intensity", WaterParam::ReflectIntensityPixel},
                                                         {"FresnelPow", WaterParam::FresnelPow}};
    for (const auto& [name, value] : floats) {
        const WaterParam param = value;  // a copy to capture: clang before 16 captures no structured binding
        Bind<1>(tuning, {p + name}, [param](CWaterfallPond& pond, float v) { pond.SetFloatValue(param, v); });
    }
    Bind<3>(tuning, {p + "Color.R", p + "Color.G", p + "Color.B"}, [](CWaterfallPond& pond, float r, float g, float b) {
        pond.SetVectorValue(WaterParam::ReflectShadeColor, D3DXVECTOR4(r, g, b, 1));
    });
    const std::pair<const char*, WaterParam> adjustments[] = {
        {"Contrast", WaterParam::ReflectionContrast},
        {"Brightness", WaterParam::ReflectionBrightness},
        {"PlanarVsCubemapFactor", WaterParam::PlanarVsCubemapFactor}};
    for (const auto& [name, value] : adjustments) {
        const WaterParam param = value;  // a copy to capture, as above
        Bind<1>(tuning, {p + name}, [param](CWaterfallPond& pond, float v) { pond.SetFloatValue(param, v); });
    }
}

// With all four defaults at 1, the effect receives (0.5, 0.5, 1, 1) through SetProjectionScale.
void CWaterfallPond::RegisterProjectionScaleTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".ProjectionScale.";
    for (const char* axis : {"X", "Y", "Z", "W"})
        Define(tuning, p + axis, 1);
    Bind<4>(tuning, {p + "X", p + "Y", p + "Z", p + "W"},
            [](CWaterfallPond& pond, float x, float y, float z, float w) { pond.SetProjectionScale(x, y, z, w); });
}

void CWaterfallPond::RegisterProjectionShiftTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".ProjectionShift.";
    Define(tuning, p + "X", 0);
    Define(tuning, p + "Y", 0);
    Bind<2>(tuning, {p + "X", p + "Y"}, [](CWaterfallPond& pond, float x, float y) { pond.SetProjectionShift(x, y); });
}

// These defaults match the member initial values: tiling (1, 1), speed (0, 0) and alpha 0.7.
void CWaterfallPond::RegisterDiffuseTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".Diffuse.";
    const std::pair<const char*, float> defaults[] = {{"Texture.Tiling_X", 1},
                                                      {"Texture.Tiling_Y", 1},
                                                      {"Texture.Speed_X", 0},
                                                      {"Texture.Speed_Y", 0},
                                                      {"Alpha", 0.7f}};
    for (const auto& [name, value] : defaults)
        Define(tuning, p + name, value);
    Bind<1>(tuning, {p + "Texture.Tiling_X"}, [](CWaterfallPond& pond, float v) { pond.m_diffuseTiling.x = v; });
    Bind<1>(tuning, {p + "Texture.Tiling_Y"}, [](CWaterfallPond& pond, float v) { pond.m_diffuseTiling.y = v; });
    Bind<1>(tuning, {p + "Texture.Speed_X"}, [](CWaterfallPond& pond, float v) { pond.m_diffuseSpeed.x = v; });
    Bind<1>(tuning, {p + "Texture.Speed_Y"}, [](CWaterfallPond& pond, float v) { pond.m_diffuseSpeed.y = v; });
    Bind<1>(tuning, {p + "Alpha"}, [](CWaterfallPond& pond, float v) { pond.m_diffuseAlpha = v; });
}

void CWaterfallPond::RegisterSpecularTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".Specular.";
    // Each entry pairs a path's default with the parameter its value sets.
    const std::pair<const char*, std::pair<float, WaterParam>> values[] = {
        {"Power", {40.0f, WaterParam::SpecularPower}},
        {"Level", {2.0f, WaterParam::SpecularLevel}},
        {"Intensity", {1.0f, WaterParam::SpecularIntensityPixel}}};
    for (const auto& [name, entry] : values)
        Define(tuning, p + name, entry.first);
    for (const auto& [name, entry] : values) {
        const WaterParam param = entry.second;
        Bind<1>(tuning, {p + name}, [param](CWaterfallPond& pond, float v) { pond.SetFloatValue(param, v); });
    }
}

// Width and height default to 512, as the members do. The camera shift is only stored on the pond.
void CWaterfallPond::RegisterFrothTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string froth = prefix + ".Froth.";
    Define(tuning, froth + "Width", 512);
    Define(tuning, froth + "Height", 512);
    Define(tuning, froth + "Camera.ShiftX", 0);
    Define(tuning, froth + "Camera.ShiftY", 0);
    Bind<1>(tuning, {froth + "Width"}, [](CWaterfallPond& pond, float v) { pond.m_frothWidth = v; });
    Bind<1>(tuning, {froth + "Height"}, [](CWaterfallPond& pond, float v) { pond.m_frothHeight = v; });
    Bind<1>(tuning, {froth + "Camera.ShiftX"}, [](CWaterfallPond& pond, float v) { pond.m_frothCameraShift.x = v; });
    Bind<1>(tuning, {froth + "Camera.ShiftY"}, [](CWaterfallPond& pond, float v) { pond.m_frothCameraShift.y = v; });
}
