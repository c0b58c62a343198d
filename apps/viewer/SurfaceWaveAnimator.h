// Moves the vertices of a water surface made of a regular grid (the first mesh of a geometry object) up and
// down with up to four random travelling sine waves, and recomputes its normals from neighbouring vertices.
// It is called once per frame with the object; nothing in the viewer attaches it to the pond yet. Main
// thread only.
#pragma once

#include <memory>
#include <vector>

#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

class Mesh;
class Object;

// One vertex of the surface: its fixed place, its height this frame, and its grid neighbours.
struct SurfaceWaveVertex {
    float x = 0;
    float y = 0;
    float height = 0;
    D3DXVECTOR3 normal{0, 0, 0};
    D3DXVECTOR3 edgeX{0, 0, 0};
    D3DXVECTOR3 edgeY{0, 0, 0};
    const SurfaceWaveVertex* neighbourX = nullptr;
    const SurfaceWaveVertex* neighbourY = nullptr;
};

// A wave's own clock is its age in seconds: it fades in over the first quarter of its lifetime and out over
// the last.
class SurfaceWave : public CLocalTimer {
public:
    static constexpr int kNoiseGridSize = 30;

    SurfaceWave(float lifetime, float speed, float wavelength, const D3DXVECTOR3& direction, float amplitude);

    float Height(float x, float y);
    void UpdateFade();
    bool IsExpired() { return GetTime() > m_lifetime; }

    float GetFade() const { return m_fade; }
    float GetAmplitude() const { return m_amplitude; }
    float GetLifetime() const { return m_lifetime; }

private:
    float m_lifetime;
    float m_fade = 1;
    float m_amplitude;
    float m_speed;
    float m_wavelength;
    D3DXVECTOR3 m_direction;
    // A noise pattern drawn with each wave for varying its crest; the waves are plain sines so far.
    std::vector<float> m_noise;
    float m_noiseSeed;
    float m_noiseFrequency;
};

class SurfaceWaveAnimator {
public:
    static constexpr size_t kMaxWaves = 4;

    SurfaceWaveAnimator() = default;
    SurfaceWaveAnimator(const SurfaceWaveAnimator&) = delete;
    SurfaceWaveAnimator& operator=(const SurfaceWaveAnimator&) = delete;

    // Animates the first mesh of a geometry object; returns the object's type (0 for a geometry object),
    // and leaves objects of other types untouched.
    int Update(Object* object);
    float HeightAt(float x, float y);
    // Heights of every vertex from the present waves, and the normals from them.
    void SumHeights();

    // The height of waves added from now on; 0 (a flat surface) until set.
    void SetWaveAmplitude(float amplitude) { m_waveAmplitude = amplitude; }

    const std::vector<std::unique_ptr<SurfaceWave>>& GetWaves() const { return m_waves; }
    const std::vector<SurfaceWaveVertex>& GetVertices() const { return m_vertices; }

private:
    void Build(Mesh* mesh);
    void UpdateWaves();
    void AddWave();
    void ComputeNormals();
    void WriteVertices(Mesh* mesh) const;

    std::vector<SurfaceWaveVertex> m_vertices;
    std::vector<std::unique_ptr<SurfaceWave>> m_waves;
    float m_waveAmplitude = 0;
};
