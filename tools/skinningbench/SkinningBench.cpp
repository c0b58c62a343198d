// What skinning 10,000 vertices with four bone influences each costs per frame: the SSE loop the skinning
// modifier runs, and the same blending written one float at a time for comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Scripting/SkeletalAnimationModifier.h"

namespace {

// Each output vertex takes 32 bytes: position floats 0-2, normal floats 3-5, and texture
// coordinates from float 6 on. The output buffer therefore holds 80,000 floats.
constexpr uint32_t kVertices = 10000;
constexpr uint32_t kStride = 32;

struct Workload {
    Workload() : palette(kMaxSkinBones), records(kVertices), output(size_t(kVertices) * kStride / sizeof(float))
    {
        // The fixed seed gives every run the same palette and vertices.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1, 1);
        for (D3DXMATRIX& m : palette) {
            D3DXMatrixRotationYawPitchRoll(&m, value(random), value(random), value(random));
            // With row vectors, the translation sits in the fourth row.
            m._41 = value(random), m._42 = value(random), m._43 = value(random);
        }
        for (SkinVertex& r : records) {
            r = {};
            r.position[0] = value(random), r.position[1] = value(random), r.position[2] = value(random);
            r.position[3] = 1;
            r.normal[2] = 1;
            r.influenceCount = 4;
            for (int j = 0; j < 4; ++j) {
                // Four equal weights sum to 1. Bone indices run from 0 to 63, so the palette must
                // hold at least 64 matrices.
                r.weights[j] = 0.25f;
                r.bones[j] = uint8_t(random() % 64);
            }
        }
    }

    std::vector<D3DXMATRIX> palette;
    std::vector<SkinVertex> records;
    std::vector<float> output;
};

void PlainSkin(const Workload& work, float* out)
{
    for (const SkinVertex& r : work.records) {
        // The four bone matrices are blended into one weighted matrix before transforming. With
        // affine bones and weights summing to 1, m[15] is 1, so the divide leaves the position
        // unchanged.
        float m[16] = {};
        for (int j = 0; j < 4; ++j) {
            const float* bone = &work.palette[r.bones[j]]._11;
            for (int e = 0; e < 16; ++e)
                m[e] += r.weights[j] * bone[e];
        }
        for (int c = 0; c < 3; ++c) {
            out[c] = (r.position[0] * m[c] + r.position[1] * m[4 + c] + r.position[2] * m[8 + c] + m[12 + c]) / m[15];
            // Normals use only the upper 3x3 of the matrix, with no translation and no
            // renormalizing.
            out[3 + c] = r.normal[0] * m[c] + r.normal[1] * m[4 + c] + r.normal[2] * m[8 + c];
        }
        std::memcpy(out + 6, r.texture0, sizeof(r.texture0));
        out += kStride / sizeof(float);
    }
}

void BM_SkinSse(benchmark::State& state)
{
    Workload work;
    for (auto _ : state) {
        SkinVertices(kVertices, work.records.data(), false, reinterpret_cast<uint8_t*>(work.output.data()), kStride,
                     work.palette.data());
        // DoNotOptimize keeps the output live, so the skinning work is not dropped.
        benchmark::DoNotOptimize(work.output.data());
    }
    // Items count vertices, so the reported rate is vertices per second.
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_SkinPlain(benchmark::State& state)
{
    Workload work;
    for (auto _ : state) {
        PlainSkin(work, work.output.data());
        benchmark::DoNotOptimize(work.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

}  // namespace

BENCHMARK(BM_SkinSse);
BENCHMARK(BM_SkinPlain);
BENCHMARK_MAIN();
