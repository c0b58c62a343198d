// The debug overlay: any subsystem can put diagnostic drawings on the screen through it (text at screen
// positions, a block of text lines, labels fixed to points of the scene, timed messages, small graphs of
// values, and wireframe shapes in world space). Everything is collected in batches during a frame and
// drawn in one step by Render; only text printed with the immediate flag is drawn at once.
//
//     CDebugInfo* overlay = CDebugInfo::GetInstance();
//     overlay->Clear();                                   // start of the frame
//     overlay->AddAxisBox(centre, 1, 1, 1, D3DXCOLOR(1, 0, 0, 1));
//     overlay->PrintText(8, 8, "FPS 60", D3DXCOLOR(1, 1, 1, 1), true);   // drawn now
//     overlay->Render();                                  // end of the frame
//
// Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Utils/Timer.h"

class CDeviceStateManager;

// A vertex of the world batches: position and colour.
struct TDebugWorldVertex {
    float x, y, z;
    D3DCOLOR color;
};
static_assert(sizeof(TDebugWorldVertex) == 16);

// A vertex of the screen lines: pixel position, z 0, rhw 1 and colour.
struct TDebugScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};
static_assert(sizeof(TDebugScreenVertex) == 20);

// A batch of coloured primitives kept in memory and sent to dynamic buffers in one draw. Its buffers grow
// to 1.2 times what a draw needs and never shrink.
template <class TVertex>
class SimpleMesh {
public:
    SimpleMesh(DWORD fvf, D3DPRIMITIVETYPE primitive, UINT indicesPerPrimitive)
        : m_fvf(fvf), m_primitive(primitive), m_indicesPerPrimitive(indicesPerPrimitive)
    {}

    // Appends a vertex; its index is the number of vertices added before it.
    uint32_t AddVertex(const TVertex& vertex)
    {
        m_vertices.push_back(vertex);
        return uint32_t(m_vertices.size() - 1);
    }
    void AddIndex(uint32_t index) { m_indices.push_back(index); }
    void Clear()
    {
        m_vertices.clear();
        m_indices.clear();
    }
    void Draw();

    const std::vector<TVertex>& GetVertices() const { return m_vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_indices; }
    int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    int32_t GetIndexCapacity() const { return m_indexCapacity; }

private:
    bool ReserveBuffers();

    std::vector<TVertex> m_vertices;
    std::vector<uint32_t> m_indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    CVertexBufferManager::TBufferRef m_vertexBuffer;
    CIndexBufferManager::TBufferRef m_indexBuffer;
    CDeviceStateManager* m_pStateManager = nullptr;
    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
    DWORD m_fvf;
    D3DPRIMITIVETYPE m_primitive;
    UINT m_indicesPerPrimitive;
};

class CDebugInfo {
public:
    // Created on first use, which must come after the device exists (the font's texture needs it).
    static CDebugInfo* GetInstance();
    // Deletes the overlay; for shutdown, before the device goes.
    static void DestroyInstance();

    CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // --- Text ---
    // Without `immediate` the text joins this frame's text; with it the text replaces the previous
    // immediate text and is drawn at once.
    void PrintText(unsigned x, unsigned y, const std::string& text, const D3DXCOLOR& color, bool immediate);
    void PrintTextAligned(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                          const D3DXCOLOR& color, bool immediate);
    int32_t GetTextWidth(const std::string& text) const;
    int32_t GetLineHeight() const { return m_font.GetLineHeight(); }
    // Places the block of text lines and starts it again at its top.
    void SetTextArea(int32_t x, int32_t y, int32_t lineStep);
    // Prints a white line at the block's next line.
    void PrintLine(const std::string& text);
    // Collects a formatted line (at most 2046 characters) for code that reads the text lines.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool HasTextLines() const { return !m_textLines.empty(); }
    const std::list<std::string>& GetTextLines() const { return m_textLines; }
    // A message (at most 2046 characters) shown as a line of the block until the seconds have passed.
    void AddTimedMessage(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // --- Primitives and shapes ---
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color);
    void AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& color);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& color);
    void AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& color);
    // Corners at plus and minus half the size, turned and scaled by the matrix (its translation ignored).
    void AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                const D3DXCOLOR& color);
    // Corners 1 to 4 make one face and 5 to 8 the opposite one, corner 5 facing corner 1.
    void AddBoxFromCorners(const D3DXVECTOR3& c1, const D3DXVECTOR3& c2, const D3DXVECTOR3& c3, const D3DXVECTOR3& c4,
                           const D3DXVECTOR3& c5, const D3DXVECTOR3& c6, const D3DXVECTOR3& c7, const D3DXVECTOR3& c8,
                           const D3DXCOLOR& color);
    void AddPointMarker(float size, const D3DXVECTOR3& centre, const D3DXCOLOR& color);
    void AddGrid(float width, float height, const D3DXVECTOR3& centre, int columns, int rows, const D3DXCOLOR& color);
    void AddCircle(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXCOLOR& color);
    void AddSphere(float radius, const D3DXVECTOR3& centre, const D3DXCOLOR& color);
    void AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
                 const D3DXCOLOR& color);
    void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius, bool topSpokes,
                     bool baseSpokes, const D3DXCOLOR& color, float startAngle);
    void AddArrow(float headSize, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float shaftHalfWidth,
                  const D3DXCOLOR& color);
    void AddWorldLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& color, float scale);

    // --- Graphs ---
    void AddGraphValue(float value, const std::string& name);
    // Draws the newest values that fit, newest at the right, around the middle of the rectangle.
    void DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                   const D3DXCOLOR& valueColor, const D3DXCOLOR& frameColor);
    // Null for a graph that was never named.
    const std::vector<float>* GetGraph(const std::string& name) const;

    // --- Frame ---
    // Starts a new frame: empties the batches, the frame text, the labels and the text lines. The block's
    // width, the graphs and the timed messages stay.
    void Clear();
    void Render();

    // --- For tools and tests ---
    Font& GetFont() { return m_font; }
    const SimpleMesh<TDebugWorldVertex>& GetWorldLines() const { return m_worldLines; }
    const SimpleMesh<TDebugScreenVertex>& GetScreenLines() const { return m_screenLines; }
    const SimpleMesh<TDebugWorldVertex>& GetWorldTriangles() const { return m_worldTriangles; }
    int32_t GetTextAreaWidth() const { return m_textWidth; }
    // The y of the block's next line.
    int32_t GetCurrentLineY() const { return m_currentLineY; }
    size_t GetTimedMessageCount() const { return m_timedMessages.size(); }

private:
    struct TWorldLabel {
        D3DXVECTOR3 position;
        std::string text;
        D3DXCOLOR color;
        float scale;
    };
    struct TTimedMessage {
        float secondsLeft;
        std::string text;
    };

    void LoadFont();
    void SetBaseStates();
    void SetTriangleStates();
    void UpdateTimedMessages();
    void DrawWorldLabels();
    void DrawTextAreaBackground();
    // Points on a circle around the centre in the plane of two axes, from the start angle in `steps`
    // steps of `step`; steps + 1 points.
    static std::vector<D3DXVECTOR3> CirclePoints(const D3DXVECTOR3& centre, const D3DXVECTOR3& axisA,
                                                 const D3DXVECTOR3& axisB, float radius, int steps, float step,
                                                 float startAngle);

    CDeviceStateManager* m_pStateManager;
    IDirect3DDevice9* m_pDevice = nullptr;
    SimpleMesh<TDebugWorldVertex> m_worldLines;
    SimpleMesh<TDebugScreenVertex> m_screenLines;
    SimpleMesh<TDebugWorldVertex> m_worldTriangles;
    Font m_font;
    CachedText m_frameText;
    CachedText m_immediateText;
    CachedText m_labelText;
    std::vector<TWorldLabel> m_labels;
    std::map<std::string, std::vector<float>> m_graphs;
    int32_t m_textX = 0;
    int32_t m_textY = 0;
    int32_t m_textWidth = 0;
    int32_t m_lineStep = 0;
    int32_t m_currentLineY = 0;
    std::list<std::string> m_textLines;
    std::vector<TTimedMessage> m_timedMessages;
    CLocalTimer m_clock;
};
