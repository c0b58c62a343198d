#include "Scene/Geometry/PerlinNoise.h"

#include <cmath>
#include <cstdint>

namespace {

// The permutation of the published improved-noise reference, which fixes the noise's values.
constexpr int32_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Doubled, so that a table value plus an index plus 1 never needs a wrap.
int32_t g_table[512];
bool g_tableFilled = false;

float Lerp(float t, float p, float q)
{
    return p + t * (q - p);
}

// The dot product of the offset with one of twelve edge directions of a cube, picked by the hash's low bits.
float Grad(int32_t hash, float a, float b, float c)
{
    const int32_t g = hash & 15;
    const float first = g < 8 ? a : b;
    const float second = g < 4 ? b : (g == 12 || g == 14 ? a : c);
    return ((g & 1) ? -first : first) + ((g & 2) ? -second : second);
}

// Splits a coordinate into its lattice index and its fraction in [0, 1). The floor is exact for every
// finite float, so negative coordinates land in the cell below rather than the one toward zero. Every float
// of magnitude 2^31 or more is a multiple of 256, so index 0 is right for those without a conversion that
// would overflow (and NaN or infinity gets 0 too).
int32_t LatticeCell(float c, float* fraction)
{
    const float fl = std::floor(c);
    *fraction = c - fl;
    if (!(std::fabs(fl) < 2147483648.0f))
        return 0;
    return static_cast<int32_t>(fl) & 255;
}

}  // namespace

void FillPerlinNoiseTable()
{
    for (int i = 0; i < 256; ++i) {
        g_table[i] = kPermutation[i];
        g_table[i + 256] = kPermutation[i];
    }
}

float PerlinNoise(float x, float y, float z)
{
    if (!g_tableFilled) {
        g_tableFilled = true;
        FillPerlinNoiseTable();
    }
    const int32_t* p = g_table;
    const int32_t cx = LatticeCell(x, &x);
    const int32_t cy = LatticeCell(y, &y);
    const int32_t cz = LatticeCell(z, &z);
    const float u = PerlinNoiseFade(x);
    const float v = PerlinNoiseFade(y);
    const float w = PerlinNoiseFade(z);

    const int32_t a = p[cx] + cy, aa = p[a] + cz, ab = p[a + 1] + cz;
    const int32_t b = p[cx + 1] + cy, ba = p[b] + cz, bb = p[b + 1] + cz;

    const float near = Lerp(v, Lerp(u, Grad(p[aa], x, y, z), Grad(p[ba], x - 1, y, z)),
                            Lerp(u, Grad(p[ab], x, y - 1, z), Grad(p[bb], x - 1, y - 1, z)));
    const float far = Lerp(v, Lerp(u, Grad(p[aa + 1], x, y, z - 1), Grad(p[ba + 1], x - 1, y, z - 1)),
                           Lerp(u, Grad(p[ab + 1], x, y - 1, z - 1), Grad(p[bb + 1], x - 1, y - 1, z - 1)));
    return Lerp(w, near, far);
}
