/*
 * Collects debug drawing requests during a frame (world lines, screen lines, world triangles, text
 * lines, timed messages, world labels and graph samples) into SimpleMesh arrays and CachedText
 * layers, and Render draws them together. SimpleMesh keeps CPU-side vertex and index arrays, and
 * at draw time it copies them into pooled dynamic buffers that grow with 20% headroom and draws
 * them with the fixed-function pipeline. Render pushes the state manager's states, sets an
 * identity world matrix and draws lines, then blended triangles, then texts, then pops the states.
 * Clear empties the per-frame collections, while timed messages and graph series live on across
 * it. The single instance sits in a function-local unique_ptr made at the first GetInstance.
 */
#include "Graphics/DebugOverlay/DebugInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Graphics/DXUtilGraphics.h"
#include "Utils/Log.h"

namespace {

// World vertices go through the world, view and projection transforms, while screen vertices are
// already in pixels with an rhw.
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr float kPi = 3.14159265358979f;
// The longest text the format buffers hold (with room for the end and one spare byte).
constexpr size_t kFormatBufferSize = 2048;

const D3DXCOLOR kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A function-local static, so the instance is made on the first GetInstance; after DestroyInstance
// resets it, the next GetInstance makes a fresh one.
std::unique_ptr<CDebugInfo>& Holder()
{
    static std::unique_ptr<CDebugInfo> instance;
    return instance;
}

TDebugWorldVertex WorldVertex(const D3DXVECTOR3& p, D3DCOLOR color)
{
    return {p.x, p.y, p.z, color};
}

// Two axes of the plane across the direction, normalised; world Y stands in for world Z when the
// direction runs almost along Z.
void AxesAcross(const D3DXVECTOR3& direction, D3DXVECTOR3* a, D3DXVECTOR3* b)
{
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &direction);
    // Crossing with an axis almost parallel to d would give a near-zero vector. For d = (0,0,1),
    // world Y is used: a = (-1,0,0) and b = (0,1,0).
    D3DXVECTOR3 world = std::fabs(d.z) > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVec3Cross(a, &d, &world);
    D3DXVec3Normalize(a, a);
    D3DXVec3Cross(b, a, &d);
    D3DXVec3Normalize(b, b);
}

// The text split at runs of line feeds; a leading one gives an empty first line.
std::vector<std::string> SplitLines(const std::string& text)
{
    // Runs of line feeds collapse and trailing ones add nothing. "\nab\n\ncd" gives "", "ab" and
    // "cd"; "ab\n" gives only "ab"; an empty text gives no lines.
    std::vector<std::string> lines;
    size_t start = 0;
    if (!text.empty() && text[0] == '\n') {
        lines.emplace_back();
        start = text.find_first_not_of('\n');
    }
    while (start != std::string::npos && start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of('\n', end);
    }
    return lines;
}

}  // namespace

// --- SimpleMesh ---

template <class TVertex>
bool SimpleMesh<TVertex>::ReserveBuffers()
{
    // A buffer is recreated when it is missing or its capacity is below the current count;
    // capacity never shrinks. For example, 100 vertices from capacity 0 give 120, then 130
    // vertices give max(120, 156) = 156.
    if (m_vertexCapacity < int32_t(m_vertices.size()) || !m_vertexBuffer) {
        m_vertexCapacity = std::max(m_vertexCapacity, int32_t(m_vertices.size() * 1.2));
        m_vertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
            UINT(m_vertexCapacity) * sizeof(TVertex), m_fvf, kDynamicUsage, D3DPOOL_DEFAULT, true, "SimpleMesh");
    }
    if (m_indexCapacity < int32_t(m_indices.size()) || !m_indexBuffer) {
        m_indexCapacity = std::max(m_indexCapacity, int32_t(m_indices.size() * 1.2));
        m_indexBuffer =
            CIndexBufferManager::GetInstance()->CreateBuffer(UINT(m_indexCapacity) * sizeof(uint32_t), D3DFMT_INDEX32,
                                                             kDynamicUsage, D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
    // Draw needs both buffers; if either could not be made, nothing is drawn.
    return m_vertexBuffer && m_indexBuffer;
}

template <class TVertex>
void SimpleMesh<TVertex>::Draw()
{
    // Nothing is drawn when either array is empty, so a zero-count draw is never issued.
    if (m_vertices.empty() || m_indices.empty())
        return;
    // The state manager and device are looked up lazily at the first draw and kept afterwards.
    if (m_pStateManager == nullptr)
        m_pStateManager = CDeviceStateManager::GetInstance();
    if (m_pDevice == nullptr)
        m_pDevice = m_pStateManager->GetDevice();
    if (m_pDevice == nullptr || !ReserveBuffers())
        return;
    // The whole arrays are copied every draw; they fit because ReserveBuffers just made each
    // capacity at least the current count.
    std::memcpy(m_vertexBuffer->GetData(true), m_vertices.data(), m_vertices.size() * sizeof(TVertex));
    std::memcpy(m_indexBuffer->GetData(true), m_indices.data(), m_indices.size() * sizeof(uint32_t));
    m_vertexBuffer->Update();
    m_indexBuffer->Update();
    IDirect3DVertexBuffer9* vertices = m_vertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* indices = m_indexBuffer->GetBuffer();
    if (vertices == nullptr || indices == nullptr)
        return;
    // The stride is the vertex size, and the base vertex index is 0, so the stored indices count
    // from the start of this stream.
    m_pDevice->SetStreamSource(0, vertices, m_vertexBuffer->GetOffset(), sizeof(TVertex));
    m_pDevice->SetIndices(indices);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(m_fvf);
    // The primitive count is the indices divided by indices per primitive: 6 line-list indices at
    // 2 each make 3 lines, and 9 triangle indices at 3 each make 3 triangles.
    m_pDevice->DrawIndexedPrimitive(m_primitive, 0, 0, UINT(m_vertices.size()), m_indexBuffer->GetStartIndex(),
                                    UINT(m_indices.size()) / m_indicesPerPrimitive);
}

// The template's bodies live in this file, so only these two vertex types can be used from other
// files.
template class SimpleMesh<TDebugWorldVertex>;
template class SimpleMesh<TDebugScreenVertex>;

// --- Instance ---

CDebugInfo* CDebugInfo::GetInstance()
{
    std::unique_ptr<CDebugInfo>& instance = Holder();
    if (!instance)
        instance = std::make_unique<CDebugInfo>();
    return instance.get();
}

void CDebugInfo::DestroyInstance()
{
    Holder().reset();
}

// Line meshes take 2 indices per primitive and the triangle mesh takes 3.
CDebugInfo::CDebugInfo()
    : m_pStateManager(CDeviceStateManager::GetInstance()), m_worldLines(kWorldFvf, D3DPT_LINELIST, 2),
      m_screenLines(kScreenFvf, D3DPT_LINELIST, 2), m_worldTriangles(kWorldFvf, D3DPT_TRIANGLELIST, 3),
      m_clock(1.0f, 0.0f, GetGlobalTimer())
{
    // The font is loaded before the three text layers are pointed at it, so all three share the
    // one m_font, each with filtering turned off.
    LoadFont();
    for (CachedText* layer : {&m_frameText, &m_immediateText, &m_labelText}) {
        layer->SetFont(&m_font);
        layer->DisableFiltering();
    }
}

void CDebugInfo::LoadFont()
{
    // The programs carry no debug fonts and never draw the overlay; said so, since the screen's own texts
    // have a font of their own.
    if (!m_font.LoadFromFile("SmallFont.fnt") && !m_font.LoadFromFile("NewFont.fnt"))
        LogPrintf(g_Log, "CDebugInfo: no debug font (SmallFont.fnt, NewFont.fnt); the debug overlay, which is not "
                         "shown, has no text\n");
}

// --- Text ---

void CDebugInfo::PrintText(unsigned x, unsigned y, const std::string& text, const D3DXCOLOR& color, bool immediate)
{
    // Deferred text goes into the frame layer, which Render draws. Immediate text clears its own
    // layer and draws at once with whatever device states are current at the call.
    if (!immediate) {
        m_frameText.AddText(text, float(x), float(y), color, 1.0f);
        return;
    }
    m_immediateText.Clear();
    m_immediateText.AddText(text, float(x), float(y), color, 1.0f);
    m_immediateText.Draw();
}

void CDebugInfo::PrintTextAligned(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                                  const D3DXCOLOR& color, bool immediate)
{
    if (!immediate) {
        m_frameText.AddTextAligned(text, float(x), float(y), alignX, alignY, color, 1.0f);
        return;
    }
    m_immediateText.Clear();
    m_immediateText.AddTextAligned(text, float(x), float(y), alignX, alignY, color, 1.0f);
    m_immediateText.Draw();
}

int32_t CDebugInfo::GetTextWidth(const std::string& text) const
{
    // The width is measured with the frame layer at scale 1 and truncated to whole pixels.
    return int32_t(m_frameText.GetTextWidth(text, 1.0f));
}

void CDebugInfo::SetTextArea(int32_t x, int32_t y, int32_t lineStep)
{
    m_textX = x;
    m_textY = y;
    m_lineStep = lineStep;
    // Sets the running line position back to the top of the area; Clear does the same each frame.
    m_currentLineY = y;
}

void CDebugInfo::PrintLine(const std::string& text)
{
    m_frameText.AddText(text, float(m_textX), float(m_currentLineY), kWhite, 1.0f);
    // Each line moves the next one down by m_lineStep. The recorded width is only ever raised
    // here, and it sizes the background box in DrawTextAreaBackground.
    m_currentLineY += m_lineStep;
    m_textWidth = std::max(m_textWidth, GetTextWidth(text));
}

void CDebugInfo::Printf(const char* format, ...)
{
    // The buffer is shared across calls and zeroed first. vsnprintf writes at most 2046 characters
    // plus the end, so longer texts are cut short.
    static char buffer[kFormatBufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, kFormatBufferSize - 1, format, args);
    va_end(args);
    // The formatted lines stay in m_textLines until Clear.
    m_textLines.emplace_back(buffer);
}

void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...)
{
    static char buffer[kFormatBufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, kFormatBufferSize - 1, format, args);
    va_end(args);
    // The message counts down by frame time in UpdateTimedMessages and survives Clear until its
    // time runs out.
    m_timedMessages.push_back({seconds, buffer});
}

// --- Primitives and shapes ---

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color)
{
    // The D3DXCOLOR converts to packed ARGB. Each line adds two fresh vertices and two indices,
    // with no vertices shared between lines.
    D3DCOLOR packed = color;
    m_worldLines.AddIndex(m_worldLines.AddVertex(WorldVertex(from, packed)));
    m_worldLines.AddIndex(m_worldLines.AddVertex(WorldVertex(to, packed)));
}

void CDebugInfo::AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& color)
{
    D3DCOLOR packed = color;
    // z of 0 and rhw of 1 mark the points as already in screen pixels.
    m_screenLines.AddIndex(m_screenLines.AddVertex({from.x, from.y, 0.0f, 1.0f, packed}));
    m_screenLines.AddIndex(m_screenLines.AddVertex({to.x, to.y, 0.0f, 1.0f, packed}));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& color)
{
    D3DCOLOR packed = color;
    for (const D3DXVECTOR3* corner : {&a, &b, &c})
        m_worldTriangles.AddIndex(m_worldTriangles.AddVertex(WorldVertex(*corner, packed)));
}

void CDebugInfo::AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& color)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddBox(centre, D3DXVECTOR3(sizeX, sizeY, sizeZ), identity, color);
}

void CDebugInfo::AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                        const D3DXCOLOR& color)
{
    // The top face (+y) then the bottom face, each corner below the one above it.
    static const float kSigns[8][3] = {{-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1},
                                       {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}};
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i) {
        // Corners sit at plus or minus half the size on each axis: size (2,4,6) puts corner 0 at
        // local (-1,2,-3). TransformNormal applies the orientation without its translation, and
        // the centre is added afterwards.
        D3DXVECTOR3 local(kSigns[i][0] * size.x / 2, kSigns[i][1] * size.y / 2, kSigns[i][2] * size.z / 2);
        D3DXVec3TransformNormal(&c[i], &local, &orientation);
        c[i] += centre;
    }
    AddBoxFromCorners(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], color);
}

void CDebugInfo::AddBoxFromCorners(const D3DXVECTOR3& c1, const D3DXVECTOR3& c2, const D3DXVECTOR3& c3,
                                   const D3DXVECTOR3& c4, const D3DXVECTOR3& c5, const D3DXVECTOR3& c6,
                                   const D3DXVECTOR3& c7, const D3DXVECTOR3& c8, const D3DXCOLOR& color)
{
    const D3DXVECTOR3* c[8] = {&c1, &c2, &c3, &c4, &c5, &c6, &c7, &c8};
    // c1 to c4 form one ring and c5 to c8 the other. Four edges on each ring plus four joining
    // edges make 12 lines.
    for (int i = 0; i < 4; ++i) {
        AddLine(*c[i], *c[(i + 1) % 4], color);
        AddLine(*c[4 + i], *c[4 + (i + 1) % 4], color);
    }
    for (int i = 0; i < 4; ++i)
        AddLine(*c[4 + i], *c[i], color);
}

void CDebugInfo::AddPointMarker(float size, const D3DXVECTOR3& centre, const D3DXCOLOR& color)
{
    // A square of side size in the XY plane, joined to tips at plus and minus 0.75 x size on z.
    // Size 2 gives corners at plus or minus 1 and tips at z of plus or minus 1.5, for 12 lines.
    float h = size / 2;
    D3DXVECTOR3 corners[4] = {centre + D3DXVECTOR3(-h, -h, 0), centre + D3DXVECTOR3(h, -h, 0),
                              centre + D3DXVECTOR3(h, h, 0), centre + D3DXVECTOR3(-h, h, 0)};
    D3DXVECTOR3 above = centre + D3DXVECTOR3(0, 0, 0.75f * size);
    D3DXVECTOR3 below = centre - D3DXVECTOR3(0, 0, 0.75f * size);
    for (int i = 0; i < 4; ++i) {
        AddLine(corners[i], corners[(i + 1) % 4], color);
        AddLine(corners[i], above, color);
        AddLine(corners[i], below, color);
    }
}

void CDebugInfo::AddGrid(float width, float height, const D3DXVECTOR3& centre, int columns, int rows,
                         const D3DXCOLOR& color)
{
    // Counts below 1 draw nothing, which also keeps the divisions below from dividing by zero.
    if (columns < 1 || rows < 1)
        return;
    float left = centre.x - width / 2;
    float bottom = centre.y - height / 2;
    // Draws columns + 1 vertical lines and rows + 1 horizontal lines in the plane z = centre.z;
    // width 10 with 2 columns puts lines at left, left + 5 and left + 10.
    for (int i = 0; i <= columns; ++i) {
        float x = left + i * width / columns;
        AddLine(D3DXVECTOR3(x, bottom, centre.z), D3DXVECTOR3(x, bottom + height, centre.z), color);
    }
    for (int j = 0; j <= rows; ++j) {
        float y = bottom + j * height / rows;
        AddLine(D3DXVECTOR3(left, y, centre.z), D3DXVECTOR3(left + width, y, centre.z), color);
    }
}

std::vector<D3DXVECTOR3> CDebugInfo::CirclePoints(const D3DXVECTOR3& centre, const D3DXVECTOR3& axisA,
                                                  const D3DXVECTOR3& axisB, float radius, int steps, float step,
                                                  float startAngle)
{
    // Returns steps + 1 points, so when steps x step is a full turn the last point repeats the
    // first and closes the ring.
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i <= steps; ++i) {
        float angle = startAngle + i * step;
        points.push_back(centre + (axisA * std::cos(angle) + axisB * std::sin(angle)) * radius);
    }
    return points;
}

void CDebugInfo::AddCircle(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXCOLOR& color)
{
    // Not normalised, so that the radius is exact only for normals along the world axes.
    D3DXVECTOR3 world = normal.z > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    // a = normal x world and b = a x normal. For the normal (1,0,0), world Z gives a = (0,-1,0)
    // and b = (0,0,1), so the circle lies in the YZ plane.
    D3DXVECTOR3 a, b;
    D3DXVec3Cross(&a, &normal, &world);
    D3DXVec3Cross(&b, &a, &normal);
    constexpr int kSegments = 40;
    std::vector<D3DXVECTOR3> rim = CirclePoints(centre, a, b, radius, kSegments, 2 * kPi / kSegments, 0.0f);
    for (int i = 0; i < kSegments; ++i)
        AddLine(rim[i], rim[i + 1], color);
}

void CDebugInfo::AddSphere(float radius, const D3DXVECTOR3& centre, const D3DXCOLOR& color)
{
    // Three circles across the X, Y and Z axes draw the sphere as wireframe.
    AddCircle(radius, centre, D3DXVECTOR3(1, 0, 0), color);
    AddCircle(radius, centre, D3DXVECTOR3(0, 1, 0), color);
    AddCircle(radius, centre, D3DXVECTOR3(0, 0, 1), color);
}

void CDebugInfo::AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
                         const D3DXCOLOR& color)
{
    // direction is used as given for the apex, so the apex lies length times direction's own
    // length from the base.
    D3DXVECTOR3 apex = base + direction * length;
    D3DXVECTOR3 a, b;
    AxesAcross(direction, &a, &b);
    constexpr int kSegments = 20;
    // 20 steps of pi/10 make a full turn; 21 spokes run from the apex to the rim points, the last
    // landing on the first, and 20 segments close the rim.
    std::vector<D3DXVECTOR3> rim = CirclePoints(base, a, b, radius, kSegments, kPi / 10, 0.0f);
    for (int i = 0; i <= kSegments; ++i)
        AddLine(apex, rim[i], color);
    for (int i = 0; i < kSegments; ++i)
        AddLine(rim[i], rim[i + 1], color);
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
                             bool topSpokes, bool baseSpokes, const D3DXCOLOR& color, float startAngle)
{
    D3DXVECTOR3 top = base + direction * length;
    D3DXVECTOR3 a, b;
    AxesAcross(direction, &a, &b);
    // Each of the 80 steps adds a segment to both rims and a side line joining them. The spokes
    // are optional, and startAngle turns where both rims begin.
    constexpr int kSteps = 80;
    float step = 2 * kPi / kSteps;
    std::vector<D3DXVECTOR3> baseRim = CirclePoints(base, a, b, radius, kSteps, step, startAngle);
    std::vector<D3DXVECTOR3> topRim = CirclePoints(top, a, b, radius, kSteps, step, startAngle);
    for (int i = 0; i < kSteps; ++i) {
        AddLine(baseRim[i], baseRim[i + 1], color);
        AddLine(topRim[i], topRim[i + 1], color);
        AddLine(baseRim[i], topRim[i], color);
        if (baseSpokes)
            AddLine(base, baseRim[i], color);
        if (topSpokes)
            AddLine(top, topRim[i], color);
    }
}

void CDebugInfo::AddArrow(float headSize, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float shaftHalfWidth,
                          const D3DXCOLOR& color)
{
    D3DXVECTOR3 d = to - from;
    D3DXVec3Normalize(&d, &d);
    // The threshold here is 0.99, not the 0.9 of AxesAcross; u and v come out as unit axes across
    // d.
    D3DXVECTOR3 world = d.z >= 0.99f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 u, v;
    D3DXVec3Cross(&u, &d, &world);
    D3DXVec3Normalize(&u, &u);
    D3DXVec3Cross(&v, &u, &d);
    D3DXVec3Normalize(&v, &v);
    // The head runs from the base to ± headSize along each side, out to a tip 2 x headSize beyond
    // `to`. The shaft is a quad 2 x shaftHalfWidth wide built from two triangles. Doing both for u
    // and v gives two crossed flat arrows with 6 triangles per call.
    D3DXVECTOR3 tip = to + d * (2 * headSize);
    for (const D3DXVECTOR3* side : {&u, &v}) {
        D3DXVECTOR3 head = *side * headSize;
        AddTriangle(to - head, to + head, tip, color);
        D3DXVECTOR3 half = *side * shaftHalfWidth;
        AddTriangle(from - half, from + half, to + half, color);
        AddTriangle(from - half, to + half, to - half, color);
    }
}

void CDebugInfo::AddWorldLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& color,
                               float scale)
{
    // Labels are only stored here; DrawWorldLabels projects them to the screen during Render.
    m_labels.push_back({position, text, color, scale});
}

// --- Graphs ---

void CDebugInfo::AddGraphValue(float value, const std::string& name)
{
    // operator[] creates the series at its first value. Values keep accumulating: nothing in this
    // file removes them, and Clear leaves them in place.
    m_graphs[name].push_back(value);
}

const std::vector<float>* CDebugInfo::GetGraph(const std::string& name) const
{
    auto found = m_graphs.find(name);
    return found == m_graphs.end() ? nullptr : &found->second;
}

void CDebugInfo::DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                           const D3DXCOLOR& valueColor, const D3DXCOLOR& frameColor)
{
    m_frameText.AddText(name, float(x + 1), float(y + 1), valueColor, 1.0f);
    // operator[] inserts an empty series for an unknown name, so that case draws only the name and
    // the frame.
    const std::vector<float>& values = m_graphs[name];
    // The zero line sits midway inside the frame: y = 10 with height 50 gives 48 / 2 + 10 + 1 =
    // 35.
    float centre = float((height - 2) / 2 + y + 1);
    // The newest sample is drawn at the right and older ones move left, with at most width - 2
    // columns. A positive value rises, so with scale 2 a value of 5 runs from y 35 up to 25.
    for (int32_t i = 0; i < width - 2 && size_t(i) < values.size(); ++i) {
        float column = float(x + width - 2 - i);
        float value = values[values.size() - 1 - size_t(i)];
        AddScreenLine(D3DXVECTOR2(column, centre), D3DXVECTOR2(column, centre - scale * value), valueColor);
    }
    float left = float(x), top = float(y), right = float(x + width), bottom = float(y + height);
    AddScreenLine(D3DXVECTOR2(left, top), D3DXVECTOR2(right, top), frameColor);
    AddScreenLine(D3DXVECTOR2(left, top), D3DXVECTOR2(left, bottom), frameColor);
    AddScreenLine(D3DXVECTOR2(right, top), D3DXVECTOR2(right, bottom), frameColor);
    AddScreenLine(D3DXVECTOR2(left, bottom), D3DXVECTOR2(right, bottom), frameColor);
}

// --- Frame ---

void CDebugInfo::Clear()
{
    // Only per-frame data is cleared; timed messages, graphs, the text area and the recorded width
    // stay.
    m_worldLines.Clear();
    m_screenLines.Clear();
    m_worldTriangles.Clear();
    m_frameText.Clear();
    m_labels.clear();
    m_currentLineY = m_textY;
    m_textLines.clear();
}

void CDebugInfo::SetBaseStates()
{
    // Output colour comes from the vertex diffuse with no lighting, fog, blending or alpha test.
    // The pixel shader and texture are set on the device directly rather than through the state
    // cache, and SimpleMesh::Draw sets the vertex shader.
    m_pDevice->SetPixelShader(nullptr);
    m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pStateManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_pStateManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_pStateManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m_pStateManager->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pStateManager->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
}

void CDebugInfo::SetTriangleStates()
{
    m_pDevice->SetPixelShader(nullptr);
    // Alpha blending uses the vertex diffuse alpha, with culling off. The blend factors are not
    // set here, so the ones already current apply.
    m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pStateManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_pStateManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m_pStateManager->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pStateManager->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    m_pStateManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
}

void CDebugInfo::UpdateTimedMessages()
{
    float frameTime = float(m_clock.GetFrameTime());
    // The index moves on only for a kept message, because erasing shifts the next one into slot i.
    // A 2 s message with 0.5 s frames prints at 1.5, 1.0 and 0.5 and is erased when it reaches 0.
    for (size_t i = 0; i < m_timedMessages.size();) {
        TTimedMessage& message = m_timedMessages[i];
        message.secondsLeft -= frameTime;
        if (message.secondsLeft > 0.0f) {
            PrintLine(message.text);
            ++i;
        } else {
            m_timedMessages.erase(m_timedMessages.begin() + ptrdiff_t(i));
        }
    }
}

void CDebugInfo::DrawWorldLabels()
{
    // The label layer is rebuilt every Render, and positions are floored to whole pixels.
    m_labelText.Clear();
    for (const TWorldLabel& label : m_labels) {
        D3DXVECTOR3 screen = DXUtil::ProjectToScreen(label.position);
        // Points behind the camera project to a depth of 0 or less.
        if (screen.z <= 0.0f)
            continue;
        std::vector<std::string> lines = SplitLines(label.text);
        // Lines of one label are spaced by m_lineStep whatever the label's scale is.
        for (size_t k = 0; k < lines.size(); ++k)
            m_labelText.AddText(lines[k], std::floor(screen.x), std::floor(screen.y) + float(k) * float(m_lineStep),
                                label.color, label.scale);
    }
    m_labelText.Draw();
}

void CDebugInfo::DrawTextAreaBackground()
{
    // The background is skipped when no line has been printed since the last Clear or SetTextArea.
    if (m_currentLineY == m_textY)
        return;
    // The box pads 5 px to the left, top and right of the widest line and 3 px below the last
    // line, and it is drawn with alpha blending off.
    RECT rect = {m_textX - 5, m_textY - 5, m_textX + m_textWidth + 5, m_currentLineY + 3};
    DXUtil::DrawTexturedRect(m_pDevice, &rect, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                             D3DCOLOR_ARGB(0x80, 0, 0, 0));
}

void CDebugInfo::Render()
{
    // States are pushed first so that every exit path, including the one without a device, pops
    // them back.
    m_pStateManager->PushStates();
    if (m_pDevice == nullptr)
        m_pDevice = m_pStateManager->GetDevice();
    if (m_pDevice == nullptr) {
        m_pStateManager->PopStates();
        return;
    }
    SetBaseStates();
    // The state manager's cached world matrix is set to identity and given to the device, so world
    // vertices are taken as world positions.
    D3DXMATRIX* world = m_pStateManager->GetTransform(D3DTS_WORLD);
    D3DXMatrixIdentity(world);
    m_pDevice->SetTransform(D3DTS_WORLD, world);
    m_pStateManager->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_worldLines.Draw();
    m_screenLines.Draw();
    SetTriangleStates();
    m_worldTriangles.Draw();
    // Timed messages add their lines to the frame layer, so they must come before
    // m_frameText.Draw. The background is drawn before that text so the text lands on top of it.
    UpdateTimedMessages();
    DrawWorldLabels();
    DrawTextAreaBackground();
    m_frameText.Draw();
    m_pStateManager->PopStates();
}
