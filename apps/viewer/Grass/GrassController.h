// The owner of the scene's grass: it finds the grass surfaces ("Grass_Surface%02i") and samples
// ("Grass_Sample%02i") in the scene, makes one layer for every pair the tuning tree enables at the graphics
// quality level, binds the wind and drawing values of the tuning tree to every layer, keeps the walkable
// surfaces the layers grow on, and holds the shaders and the vertex declaration the layers share.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "viewer/Grass/GrassLayer.h"

class GeomObject;
class Scene;
class TuningControl;
class WalkableSurface;

// The grass shader file of a fog mode: 1 exponential, 2 squared exponential, any other linear.
std::string GrassShaderFile(int fogMode, bool projectionShadows);
// The frame's grass fog from the tuning tree ("Fog.Mode", "Fog.GrassDensity", "Fog.LinearStart",
// "Fog.LinearEnd", "Fog.Color.r/g/b"), as the application hands it to GrassController::SetFog.
GrassFogParams ReadGrassFog(TuningControl& tuning);
// Assembles a vs_1_1 text of the main storage; null (logged) when it cannot, null silently without
// vertex shaders 1.1.
IDirect3DVertexShader9* CreateVertexShaderFromFile(const std::string& fileName);

class GrassController {
public:
    // Makes the layers of `quality` (0..4) and binds the tuned values below `prefix` ("Grass") and
    // `ambientPrefix` ("Ambient.Grass") to them.
    GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& prefix, int quality,
                    const std::string& ambientPrefix);
    // A controller without layers and without tuning bindings: layers come through AddLayer.
    GrassController(Scene* scene, const D3DCAPS9* caps);
    // Lets go of the tuning bindings, the layers, the cached surfaces and the objects it took out of the scene.
    ~GrassController();
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    // Replaces every layer by those of `quality`; the new layers take the current tuned values.
    void RecreateLayers(int quality);
    // Runs the wind and drawing bindings again with the tuning tree's current values, so that every layer,
    // also one added since, holds them; the values are the same at every quality level. A controller
    // without tuning bindings has nothing to run.
    void UpdateWaveParameters(int quality);

    // Drops the shaders when the fog mode changes, so that the next draw loads those of the new mode.
    void SetFog(const GrassFogParams& fog);
    // Draws the layers farthest first; call after the frame's camera is applied.
    void Render();
    const GrassFogParams& GetFog() const { return m_fog; }
    const GrassFogParams& GetSecondaryFog() const { return m_secondaryFog; }
    // The second fog record every layer uploads with its first.
    void SetSecondaryFog(const GrassFogParams& fog) { m_secondaryFog = fog; }

    // Generates a layer and keeps it; null (logged by the generation) when it fails.
    GrassLayer* AddLayer(const GrassLayerParams& params);
    GrassLayer* GetLayer(int index) const;
    GrassLayer* FindLayer(const std::string& name) const;
    int GetLayerCount() const { return static_cast<int>(m_layers.size()); }
    int GetQuality() const { return m_quality; }

    // The walkable surface of a surface object: read from the object's ".bin" file or built from its
    // geometry, once; later requests get the same surface whatever cells they ask for. Null when neither
    // works.
    WalkableSurface* GetSurface(GeomObject* object, int cellsX, int cellsY);

    // The shader of the fog record's mode (plain, or with projection-shadow coordinates) in place of the one
    // held; null when it cannot be made.
    void LoadVertexShader();
    void LoadProjShadowsVertexShader();
    // The shared device objects, made on first use; null while they cannot be made (tried again next time).
    IDirect3DVertexShader9* GetVertexShader();
    IDirect3DVertexShader9* GetProjShadowsVertexShader();
    IDirect3DVertexDeclaration9* GetVertexDeclaration();

    // Sets every component of the x, y and z distortion vectors to x, y and z.
    void SetWaveDistort(const D3DXVECTOR3& value);
    void SetWaveDistortX(const D3DXVECTOR4& value);
    void SetWaveDistortY(const D3DXVECTOR4& value);
    void SetWaveDistortZ(const D3DXVECTOR4& value);
    void SetWaveDirX(const D3DXVECTOR4& value);
    void SetWaveDirY(const D3DXVECTOR4& value);
    void SetWaveSpeed(const D3DXVECTOR4& value);
    void SetLightingWaveScale(const D3DXVECTOR4& value);
    void SetLightingScaleBias(const D3DXVECTOR4& value);
    void SetAmbient(const D3DXVECTOR4& value);
    void SetMaxDrawDistance(float value);
    void SetUseFrustumCulling(bool value);
    void SetUseProjectionShadows(bool value);
    void SetUseDoublePassRendering(bool value);
    void SetUseAlphaBlending(bool value);

    // Orders every layer's triangles by their distance from the eye (GrassLayer::SortTriangles).
    void SortTriangles(const D3DXVECTOR3& eye, bool backToFront);
    // Queues every layer's boxes and grid on the debug overlay with a line of how many sub-areas it drew.
    void DrawDebugInfo();

    // Fills quality levels 1 to 3 of a layer's generation values from levels 0 and 4: the instances per
    // cell in even steps between them, the other values as at level 0.
    void InterpolateQualities(const std::string& layerName);
    // The same for every surface and sample pair the tuning tree enables.
    void InterpolateAllQualities();

private:
    struct TSurfaceEntry {
        std::unique_ptr<WalkableSurface> surface;
        int cellsX, cellsY;
    };

    void CreateLayers(int quality);
    void FindSurfaces();
    void FindSamples();
    void CreateLayer(GeomObject* surface, GeomObject* sample, int sampleNumber, const std::string& heightMap,
                     int quality);
    void RegisterLayerTuning(const std::string& layerName);
    void RegisterTuning();
    // The generation keys "<prefix>.Generation.Quality<q>.<layer>." of a quality level.
    std::string QualityKey(int quality, const std::string& layerName) const;
    std::string PairKey(const GeomObject* surface, const GeomObject* sample) const;
    static std::string LayerName(const GeomObject* surface, int sampleNumber);
    // Every path the controller binds, in the order a re-creation notifies them.
    std::vector<std::string> BoundPaths() const;
    // The value at the path, made with the default when missing.
    float& DefineAndRead(const std::string& path, float defaultValue);
    void TakeOutOfScene(GeomObject* object);
    void ReleaseShaders();
    template <class Setter, class Value>
    void ForEachLayer(Setter setter, const Value& value);

    TuningControl* m_tuning;
    int m_quality = 0;
    std::string m_prefix;
    std::string m_ambientPrefix;
    Scene* m_scene;
    GrassFogParams m_fog;
    GrassFogParams m_secondaryFog;
    const D3DCAPS9* m_caps;
    std::vector<std::unique_ptr<GrassLayer>> m_layers;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DVertexShader9* m_projShadowsVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_vertexDeclaration = nullptr;
    std::map<GeomObject*, TSurfaceEntry> m_surfaceCache;
    std::vector<GeomObject*> m_surfaces;
    std::vector<GeomObject*> m_samples;
    // What the controller took out of the scene's name map, which no longer deletes it.
    std::vector<std::unique_ptr<GeomObject>> m_removedObjects;
};
