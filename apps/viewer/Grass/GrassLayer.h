// One grass layer: many copies of a small sample mesh scattered over a surface object, where a height map
// allows, each turned at random about the vertical axis and scaled by the map. The copies are transformed
// once, when the layer is generated, into one pooled vertex buffer and one pooled index buffer; the layer is
// cut into rectangular sub-areas whose copies lie together in the buffers, so that each sub-area can be
// culled by its box and drawn with one indexed draw call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

class CDeviceStateManager;
class GeomObject;
class GrassController;
class Material;
class Scene;
class WalkableSurface;

// The fog record the controller receives each frame and every layer copies before it draws (24 bytes).
struct GrassFogParams {
    D3DCOLOR color = 0;
    int32_t mode = 0;  // 0 none, 1 exponential, 2 squared exponential, 3 linear
    float reserved = 0;
    float density = 0;
    float linearStart = 0;
    float linearEnd = 0;
};
static_assert(sizeof(GrassFogParams) == 24);

// The generation parameters of one layer. A copy shares the height-map texture without a reference: the
// layer that generates from the record takes the texture over and releases it.
struct GrassLayerParams {
    GrassLayerParams() = default;
    // A record of final values, held to their ranges (at least one sub-area each way, the least height
    // 0..255, the scale not below 0, the shrink 0..1), with its height map loaded (a failure is reported
    // again by the generation).
    GrassLayerParams(GeomObject* sample, GeomObject* surface, const std::string& heightMapFile, int32_t widthCells,
                     int32_t heightCells, float grassPerCell, int32_t widthSubAreas, int32_t heightSubAreas,
                     int32_t minHeight, float totalScale, float maxScaleDelta);

    GeomObject* sample = nullptr;
    GeomObject* surface = nullptr;
    WalkableSurface* givenSurface = nullptr;  // null: the controller supplies one
    int32_t heightCells = 0;                  // walkable-surface cells along Y
    int32_t widthCells = 0;                   // along X
    float grassPerCell = 0;
    int32_t heightSubAreas = 0;
    int32_t widthSubAreas = 0;
    int32_t minHeight = 0;  // the least height-map value, in 1/255, that still carries grass
    float totalScale = 0;   // the copy's scale where the height map reads 1
    float maxScaleDelta = 0;
    std::string heightMapFile;
    IDirect3DTexture9* heightMap = nullptr;
    bool locked = false;
    D3DLOCKED_RECT lockedRect{};
    D3DSURFACE_DESC levelDesc{};
    IDirect3DSurface9* levelSurface = nullptr;

    // Checks the record and loads a missing height map; logs the first failure.
    bool Validate();
    bool LoadHeightMap();
    bool LockHeightMap();
    bool UnlockHeightMap();
    // The red channel at (u, v) in 0..1 of the locked map; 1 when the map is not locked.
    float SampleHeightMap(float u, float v) const;
    void ReleaseHeightMap();
};

struct GrassInstance {
    float x, y, z;
    float scale;
};

// Corner lists of layer and sub-area boxes, bottom face then top face, each counter-clockwise from the
// lowest x and y.
using GrassBox = std::vector<D3DXVECTOR3>;

// Whether some corner lies strictly in front of each of the six planes; false for an empty list.
bool IsBoxInView(const GrassBox& corners, const D3DXPLANE* planes);
// The box from (x0, y0, bottom) to (x1, y1, top).
GrassBox MakeGrassBox(float x0, float y0, float x1, float y1, float bottom, float top);

class GrassSubArea {
public:
    GrassSubArea(float minX, float minY, float maxX, float maxY);

    void AddInstance(float scale, const D3DXVECTOR3& point);
    // Widens the drawn bounds to a vertex as written, scaled and turned, in world coordinates.
    void AddDrawnVertex(const D3DXVECTOR3& position);
    // The box over every vertex as drawn: the drawn bounds grown by the bend `reach` (per axis, for a copy
    // of scale 1) times the largest scale of the instances.
    void ComputeBounds(const D3DXVECTOR3& reach);
    // Whether the point lies in the rectangle, edges included.
    bool Contains(float x, float y) const;
    int32_t GetInstanceCount() const { return instanceCount; }
    // The instance at the index; null outside the instance list, which is empty once generation has ended
    // although the count stays.
    const GrassInstance* GetInstance(int32_t index) const;
    bool IsInView() const { return inView; }
    float GetDistance() const { return distance; }
    // Whether a is farther from the eye than b, for ordering sub-areas back to front.
    static bool IsFarther(const GrassSubArea* a, const GrassSubArea* b) { return a->distance > b->distance; }
    // Empties the instance list; the count stays, so that the drawing knows the sub-area's run.
    void ClearInstances() { instances.clear(); }
    // Queues the box's twelve edges on the debug overlay in white.
    void DrawDebugBox() const;
    // The smallest distance from the eye to a corner.
    void UpdateDistance(const D3DXVECTOR3& eye);
    // The frustum test of the box against the camera's six planes; not in view without planes.
    void UpdateVisibility(const D3DXPLANE* planes);

    int32_t instanceCount = 0;
    std::vector<GrassInstance> instances;  // emptied when generation ends; the count stays
    float minX, minY;
    float maxX, maxY;
    float largestScale = 0;  // of the instances' scales, by size
    D3DXVECTOR3 drawnMin, drawnMax;
    GrassBox corners;
    bool inView = true;
    float distance = 0;
};

class GrassLayer {
public:
    // The most sub-areas cut along either side, whatever the record asks: each sub-area is one draw call a
    // frame and is searched for every copy placed, and a finer grid only adds calls.
    static constexpr int32_t kMaxSubAreasPerSide = 64;
    // How the vertex shader takes the sine of a wave's phase: the phase's fraction, stretched by
    // kPhaseStretch, moved down by a half and turned into an angle, goes through the odd series
    // x + k0 x^3 + k1 x^5 + k2 x^7 + k3 x^9.
    static constexpr float kPhaseStretch = 1.07f;
    static constexpr float kSineSeries[4] = {-0.16161616f, 0.0083333002f, -0.00019841f, 0.000002755731f};

    GrassLayer(GrassController* controller, Scene* scene, const D3DCAPS9* caps);
    ~GrassLayer();
    GrassLayer(const GrassLayer&) = delete;
    GrassLayer& operator=(const GrassLayer&) = delete;

    // Places the copies and fills the buffers; true when the layer can be drawn. The layer takes over the
    // record's height-map texture.
    bool Generate(const GrassLayerParams& params);
    // Drops the buffers, the sub-areas and every generated value and generates the layer anew (logged).
    bool Regenerate(const GrassLayerParams& params);
    // Back to a layer that is not generated: the generated sizes, formats and materials zero, the draw
    // asked for again at the next frame. The totals of the last generation stay until the next one.
    void Reset();
    void ReleaseBuffers();
    void RequestDraw() { m_drawRequested = true; }
    void DeleteSubAreas() { m_subAreas.clear(); }
    void ClearSubAreaInstances();
    // Deletes the sub-areas without instances, keeping the others' order, and bounds the rest anew.
    void RemoveEmptySubAreas();
    // The height map's value at a world point, and whether grass may grow there.
    bool TestPosition(float x, float y, float* value) const;
    // Orders the triangles of each sub-area's run in the index buffer by their distance from the eye,
    // farthest first with `backToFront`. Layers with 32-bit indices are left as they are.
    void SortTriangles(const D3DXVECTOR3& eye, bool backToFront);

    // Stores the eye and the distances of the layer and its sub-areas from it.
    void UpdateDistance(const D3DXVECTOR3& eye);
    // The frustum test of the layer's box against the current camera; not in view without a camera.
    void UpdateVisibility();
    // Draws the layer unless it is not generated, not requested, or culled.
    void Render();
    // The shader of the fog mode with its constants and declaration, and the first of two shadow passes'
    // states; the two-pass draw does the same.
    void BeginFirstPass();
    // The constants, the shader and the declaration.
    void SetShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    // The matrix that takes the shadow passes' view space to the shadow texture.
    void SetShadowTextureMatrix(const D3DXMATRIX& matrix) { m_shadowTextureMatrix = matrix; }
    // Queues the walkable surface's grid, the layer's box and every sub-area's box on the debug overlay.
    void DrawDebugInfo() const;
    void DrawDebugBox() const;

    // The first sub-area whose rectangle holds the point, edges included; null when none does.
    GrassSubArea* FindSubArea(float x, float y) const;

    bool IsGenerated() const { return m_generated; }
    float GetDistance() const { return m_distance; }
    bool IsInView() const { return m_inView; }
    int32_t GetRenderedSubAreaCount() const { return m_renderedSubAreas; }
    const GrassLayerParams& GetParams() const { return m_params; }
    const std::string& GetName() const;
    WalkableSurface* GetWalkableSurface() const { return m_walkableSurface; }
    const std::vector<std::unique_ptr<GrassSubArea>>& GetSubAreas() const { return m_subAreas; }
    const CVertexBufferManager::TBufferRef& GetVertexBuffer() const { return m_vertexBuffer; }
    const CIndexBufferManager::TBufferRef& GetIndexBuffer() const { return m_indexBuffer; }
    D3DFORMAT GetIndexFormat() const { return m_indexFormat; }
    int32_t GetVerticesPerInstance() const { return m_verticesPerInstance; }
    int32_t GetIndicesPerInstance() const { return m_indicesPerInstance; }
    int32_t GetTrianglesPerInstance() const { return m_trianglesPerInstance; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetVertexSize() const { return m_vertexSize; }

    // Wind and drawing parameters, written by the controller's tuned setters. The bend weights move the
    // blades, so the boxes follow them.
    void SetWaveDistortX(const D3DXVECTOR4& value);
    void SetWaveDistortY(const D3DXVECTOR4& value);
    void SetWaveDistortZ(const D3DXVECTOR4& value);
    void SetWaveDirX(const D3DXVECTOR4& value) { m_waveDirX = value; }
    void SetWaveDirY(const D3DXVECTOR4& value) { m_waveDirY = value; }
    void SetWaveSpeed(const D3DXVECTOR4& value) { m_waveSpeed = value; }
    void SetLightingWaveScale(const D3DXVECTOR4& value) { m_lightingWaveScale = value; }
    void SetLightingScaleBias(const D3DXVECTOR4& value) { m_lightingScaleBias = value; }
    void SetAmbient(const D3DXVECTOR4& value) { m_ambient = value; }
    void SetMaxDrawDistance(float value) { m_maxDrawDistance = value; }
    void SetUseFrustumCulling(bool value) { m_useFrustumCulling = value; }
    void SetUseProjectionShadows(bool value)
    {
        m_useProjectionShadows = value;
        m_recheck = true;
    }
    void SetUseDoublePassRendering(bool value)
    {
        m_useDoublePass = value;
        m_recheck = true;
    }
    void SetUseAlphaBlending(bool value) { m_alphaBlending = value; }
    void SetProjectionShadowTexture(IDirect3DTexture9* texture) { m_shadowTexture = texture; }

    const D3DXVECTOR4& GetWaveDistortX() const { return m_waveDistortX; }
    const D3DXVECTOR4& GetWaveDistortY() const { return m_waveDistortY; }
    const D3DXVECTOR4& GetWaveDistortZ() const { return m_waveDistortZ; }
    const D3DXMATRIX& GetShadowTextureMatrix() const { return m_shadowTextureMatrix; }
    bool IsDrawRequested() const { return m_drawRequested; }
    const GrassBox& GetBoxCorners() const { return m_boxCorners; }
    const D3DXVECTOR4& GetWaveDirX() const { return m_waveDirX; }
    const D3DXVECTOR4& GetWaveSpeed() const { return m_waveSpeed; }
    const D3DXVECTOR4& GetAmbient() const { return m_ambient; }
    float GetMaxDrawDistance() const { return m_maxDrawDistance; }
    bool GetUseFrustumCulling() const { return m_useFrustumCulling; }
    bool GetUseProjectionShadows() const { return m_useProjectionShadows; }
    bool GetUseDoublePassRendering() const { return m_useDoublePass; }
    bool GetUseAlphaBlending() const { return m_alphaBlending; }

private:
    void DrawPlain();
    void DrawFixedFunction();
    void DrawProjectionShadows();
    void DrawSubAreas();
    void BeginStates();
    void SetShaderConstants();
    void SetShadowShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    void BeginShadowPass();
    void SetLightmapStates();
    void SetFirstPassStates();
    void SetShadowPassStates();
    void SetSinglePassShadowStates();
    void SetLightMapStage(DWORD stage);
    void SetGrassMapStage(DWORD stage);
    const D3DXPLANE* FrustumPlanes() const;

    bool PrepareSurface();
    bool CheckSample();
    void TakeSampleLayout();
    // The sub-area boxes for the current bend weights, and the layer box around them.
    void ComputeBounds();
    D3DXVECTOR3 BendReach() const;
    float LargestBendShare() const;
    bool PlaceInstances();
    int32_t InstanceBudget();
    void CutSubAreas();
    void ScatterInstances(int32_t wanted);
    bool WriteInstances(int32_t placed);
    void WriteInstance(GrassSubArea& subArea, const GrassInstance& instance, int32_t n);
    void CreateBuffers();
    void FinishGeneration();

    GrassController* m_controller;
    WalkableSurface* m_walkableSurface = nullptr;
    CDeviceStateManager* m_stateManager;
    IDirect3DDevice9* m_device;
    const D3DCAPS9* m_caps;
    GrassLayerParams m_params;
    D3DXVECTOR4 m_waveDistortX{0, 0, 0, 0}, m_waveDistortY{0, 0, 0, 0}, m_waveDistortZ{0, 0, 0, 0};
    D3DXVECTOR4 m_waveDirX{0, 0, 0, 0}, m_waveDirY{0, 0, 0, 0}, m_waveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_lightingWaveScale{0, 0, 0, 0}, m_lightingScaleBias{0, 0, 0, 0};
    Scene* m_scene;
    std::vector<uint8_t> m_sampleVertices;
    std::vector<uint8_t> m_vertexData;
    CVertexBufferManager::TBufferRef m_vertexBuffer;
    DWORD m_vertexFormat = 0;
    int32_t m_trianglesPerInstance = 0, m_triangleCount = 0;
    int32_t m_vertexSize = 0;
    int32_t m_verticesPerInstance = 0, m_vertexCount = 0;
    int32_t m_instanceVertexBytes = 0, m_vertexBytes = 0;
    std::vector<uint8_t> m_sampleIndices;
    std::vector<uint8_t> m_indexData;
    CIndexBufferManager::TBufferRef m_indexBuffer;
    D3DFORMAT m_indexFormat = D3DFMT_UNKNOWN;
    int32_t m_sampleIndexSize = 0, m_indexSize = 0;
    int32_t m_indicesPerInstance = 0;
    int32_t m_instanceIndexBytes = 0, m_indexBytes = 0;
    Material* m_sampleMaterial = nullptr;
    Material* m_surfaceMaterial = nullptr;
    bool m_generated = false;
    float m_largestBendShare = 0;  // of the sample's vertices, (1 - v)^2, the share of the bend they take
    D3DXVECTOR3 m_position{0, 0, 0};
    float m_distance = 0;
    D3DXVECTOR3 m_eye{0, 0, 0};
    bool m_useProjectionShadows = false, m_useDoublePass = false;
    GrassFogParams m_fog, m_secondaryFog;
    CLocalTimer m_waveTimer;
    float m_waveTime = 0;
    bool m_drawRequested = false, m_recheck = true, m_useFrustumCulling = false, m_inView = true;
    GrassBox m_boxCorners;
    std::vector<std::unique_ptr<GrassSubArea>> m_subAreas;
    int32_t m_renderedSubAreas = 0;
    bool m_alphaBlending = false;
    float m_maxDrawDistance;
    IDirect3DTexture9* m_shadowTexture = nullptr;
    D3DXMATRIX m_shadowTextureMatrix;
    D3DXVECTOR4 m_ambient{0.25f, 0.25f, 0.25f, 1.0f};
};
