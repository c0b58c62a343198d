/*
 * Animates a grid-shaped water mesh. On the first Update it copies each vertex's x, y, height and
 * normal into m_vertices, and links each vertex to its grid neighbours along +x and +y. Every call
 * then adds a wave while fewer than kMaxWaves exist, refreshes each wave's fade and drops one
 * expired wave. It then sums the wave heights at every vertex, rebuilds normals from the neighbour
 * links, and writes heights and normals back into the vertex buffer. Each SurfaceWave's age on its
 * own timer drives both its phase and its fade.
 */
#include "viewer/SurfaceWaveAnimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Scene/Geometry/PerlinNoise.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Random.h"

namespace {

// Vertices closer than this in one coordinate lie on one grid line.
constexpr float kSameLine = 0.1f;

float RandomFraction()
{
    return static_cast<float>(Rand()) / kRandMax;
}

}  // namespace

SurfaceWave::SurfaceWave(float lifetime, float speed, float wavelength, const D3DXVECTOR3& direction, float amplitude)
    : CLocalTimer(1, 0, GetGlobalTimer()), m_lifetime(lifetime), m_amplitude(amplitude), m_speed(speed),
      m_wavelength(wavelength), m_direction(direction), m_noiseSeed(RandomRange(0, 1000)),
      m_noiseFrequency(RandomRange(0.1f, 0.3f))
{
    // A third draw belongs to every wave, so that the sequence of later draws does not depend on its use.
    RandomRange(0, 1);
    m_noise.reserve(kNoiseGridSize * kNoiseGridSize);
    for (int i = 0; i < kNoiseGridSize; ++i)
        for (int j = 0; j < kNoiseGridSize; ++j)
            m_noise.push_back(PerlinNoise(i * m_noiseFrequency, j * m_noiseFrequency, m_noiseSeed));
}

float SurfaceWave::Height(float x, float y)
{
    // The phase grows one radian per wavelength unit along the direction, so a full crest-to-crest
    // cycle spans 2π × wavelength; e.g. direction (1, 0), wavelength 4, x 2, age 0.5 and speed 6
    // give 0.5 + 3 = 3.5.
    const double phase = (x * m_direction.x + y * m_direction.y) / m_wavelength + GetTime() * m_speed;
    // m_fade is the value from the last UpdateFade, so UpdateWaves must run before the heights are
    // summed.
    return static_cast<float>(std::sin(phase) * m_amplitude * m_fade);
}

void SurfaceWave::UpdateFade()
{
    const float age = static_cast<float>(GetTime());
    // Lifetime 8 gives a quarter of 2: age 1 fades to 0.5, age 4 holds 1, and age 7 gives 1 - (7 -
    // 6) / 2 = 0.5.
    const float quarter = 0.25f * m_lifetime;
    if (quarter > age)
        m_fade = age / quarter;
    else if (age > 0.75f * m_lifetime)
        m_fade = 1 - (age - 0.75f * m_lifetime) / quarter;
    else
        m_fade = 1;
}

int SurfaceWaveAnimator::Update(Object* object)
{
    const int type = object->GetType();
    if (type != Object::kGeomObject)
        return type;
    auto* geom = static_cast<GeomObject*>(object);
    Mesh* mesh = geom->GetMeshes().empty() ? nullptr : geom->GetMesh(0);
    if (!mesh || !mesh->GetVertexBuffer())
        return type;
    // Once the copy is filled Build does not run again, so later changes to the mesh's x and y are
    // not picked up.
    if (m_vertices.empty())
        Build(mesh);
    UpdateWaves();
    SumHeights();
    WriteVertices(mesh);
    return type;
}

float SurfaceWaveAnimator::HeightAt(float x, float y)
{
    float height = 0;
    for (const auto& wave : m_waves)
        height += wave->Height(x, y);
    return height;
}

void SurfaceWaveAnimator::SumHeights()
{
    for (SurfaceWaveVertex& vertex : m_vertices)
        vertex.height = HeightAt(vertex.x, vertex.y);
    ComputeNormals();
}

void SurfaceWaveAnimator::Build(Mesh* mesh)
{
    const auto* data = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
    const uint32_t count = mesh->GetVertexCount();
    m_vertices.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* floats = reinterpret_cast<const float*>(data + size_t(i) * mesh->GetStride());
        SurfaceWaveVertex& vertex = m_vertices[i];
        vertex.x = floats[0];
        vertex.y = floats[1];
        vertex.height = floats[2];
        // A vertex on the far edges gets no normal of its own from the waves: it keeps the mesh's.
        if (mesh->GetFVF() & D3DFVF_NORMAL)
            vertex.normal = D3DXVECTOR3(floats[3], floats[4], floats[5]);
    }

    std::vector<std::vector<uint16_t>> adjacent(count);
    // Each triangle adds its other two corners to each corner's list; a trailing partial triangle,
    // and triangles with an index past the vertex count, are skipped.
    for (uint32_t t = 0; t + 2 < mesh->GetIndexCount(); t += 3) {
        const uint16_t a = mesh->GetIndex(t), b = mesh->GetIndex(t + 1), c = mesh->GetIndex(t + 2);
        if (a >= count || b >= count || c >= count)
            continue;
        adjacent[a].insert(adjacent[a].end(), {b, c});
        adjacent[b].insert(adjacent[b].end(), {a, c});
        adjacent[c].insert(adjacent[c].end(), {a, b});
    }
    for (uint32_t v = 0; v < count; ++v) {
        SurfaceWaveVertex& vertex = m_vertices[v];
        for (uint16_t u : adjacent[v]) {
            const SurfaceWaveVertex& other = m_vertices[u];
            // Among the neighbours on the same x line (within kSameLine) with a larger y, the last
            // one listed wins; these pointers target m_vertices, which must not be resized after
            // this.
            if (std::fabs(other.x - vertex.x) < kSameLine && other.y - vertex.y > 0)
                vertex.neighbourY = &other;
            if (std::fabs(other.y - vertex.y) < kSameLine && other.x - vertex.x > 0)
                vertex.neighbourX = &other;
        }
    }
}

void SurfaceWaveAnimator::UpdateWaves()
{
    // One wave joins per call, so the first four calls bring the set up to kMaxWaves.
    if (m_waves.size() < kMaxWaves)
        AddWave();
    for (const auto& wave : m_waves)
        wave->UpdateFade();
    // Only the first expired wave goes per call; another expired one waits for the next frame.
    const auto expired =
        std::find_if(m_waves.begin(), m_waves.end(), [](const auto& wave) { return wave->IsExpired(); });
    if (expired != m_waves.end())
        m_waves.erase(expired);
}

void SurfaceWaveAnimator::AddWave()
{
    const float dx = RandomRange(-1, 1);
    const float dy = RandomRange(-1, 1);
    D3DXVECTOR3 direction(dx, dy, 0);
    D3DXVec3Normalize(&direction, &direction);
    // For fractions 0 to 1 this gives a wavelength of 3 to 6, a speed of 4 to 8 and a lifetime of
    // 5 to 10 seconds.
    const float wavelength = RandomFraction() * 3 + 3;
    const float speed = RandomFraction() * 4 + 4;
    const float lifetime = RandomFraction() * 5 + 5;
    m_waves.push_back(std::make_unique<SurfaceWave>(lifetime, speed, wavelength, direction, m_waveAmplitude));
}

void SurfaceWaveAnimator::ComputeNormals()
{
    for (SurfaceWaveVertex& vertex : m_vertices) {
        if (!vertex.neighbourX || !vertex.neighbourY)
            continue;
        vertex.edgeX = D3DXVECTOR3(vertex.neighbourX->x - vertex.x, 0, vertex.neighbourX->height - vertex.height);
        vertex.edgeY = D3DXVECTOR3(0, vertex.neighbourY->y - vertex.y, vertex.neighbourY->height - vertex.height);
        // With edgeX (dx, 0, hx) and edgeY (0, dy, hy), the cross product is (-hx·dy, -dx·hy,
        // dx·dy); a flat patch gives (0, 0, dx·dy), which normalizes to +z because both neighbours
        // lie on the positive side.
        D3DXVec3Cross(&vertex.normal, &vertex.edgeX, &vertex.edgeY);
        D3DXVec3Normalize(&vertex.normal, &vertex.normal);
    }
}

void SurfaceWaveAnimator::WriteVertices(Mesh* mesh) const
{
    auto* data = static_cast<uint8_t*>(mesh->GetVertexBuffer()->GetData(true));
    const bool hasNormal = (mesh->GetFVF() & D3DFVF_NORMAL) != 0;
    const size_t count = std::min<size_t>(mesh->GetVertexCount(), m_vertices.size());
    for (size_t i = 0; i < count; ++i) {
        auto* floats = reinterpret_cast<float*>(data + i * mesh->GetStride());
        floats[2] = m_vertices[i].height;
        if (hasNormal) {
            floats[3] = m_vertices[i].normal.x;
            floats[4] = m_vertices[i].normal.y;
            floats[5] = m_vertices[i].normal.z;
        }
    }
}
