#include "viewer/Water/WaterImageBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float kUnbounded = std::numeric_limits<float>::infinity();
// Filtering of 8-bit texels rounds; a normal may come out that much off in any channel.
constexpr float kFilterRounding = 2.0f / 255.0f;

void Widen(UvBox& box, float x, float y)
{
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
}

// The range of texels [first, last) along an axis of `size` texels that holds [low, high]; what lies past an
// edge reads the edge's texels.
void TexelRange(float low, float high, UINT size, LONG& first, LONG& last)
{
    const auto texels = static_cast<float>(size);
    const auto clamped = [size](float texel) {
        return static_cast<LONG>(std::clamp(texel, 0.0f, static_cast<float>(size)));
    };
    first = std::max(LONG{0}, clamped(std::floor(low * texels)) - 1);
    last = std::min(static_cast<LONG>(size), clamped(std::ceil(high * texels)) + 1);
}

// The slope |xy| / z of one texel's normal, allowing for the filter's rounding.
float TexelSlope(uint32_t argb)
{
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f * 2 - 1; };
    const float x = std::fabs(channel(16)) + kFilterRounding, y = std::fabs(channel(8)) + kFilterRounding;
    const float z = channel(0) - kFilterRounding;
    return z > 0 ? std::sqrt(x * x + y * y) / z : kUnbounded;
}

float LevelSlope(IDirect3DTexture9* texture, UINT level, const D3DSURFACE_DESC& desc)
{
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return kUnbounded;
    float slope = 0;
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                            static_cast<size_t>(y) * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x)
            slope = std::max(slope, TexelSlope(row[x]));
    }
    texture->UnlockRect(level);
    return slope;
}

}  // namespace

UvBox ScreenBoxOfWorldBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXMATRIX& viewProjection)
{
    D3DXVECTOR4 clip[8];
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 corner((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                                 (i & 4) ? boxMax.z : boxMin.z);
        D3DXVec3Transform(&clip[i], &corner, &viewProjection);
    }
    // The box cut at the near plane (z = 0 in clip space) is the hull of the corners in front of it and of
    // the points where edges cross it; its picture is the hull of their projections.
    UvBox screen;
    const auto add = [&screen](const D3DXVECTOR4& point) {
        if (point.w <= 0) {
            Widen(screen, -1, -1), Widen(screen, 1, 1);
            return;
        }
        Widen(screen, point.x / point.w, point.y / point.w);
    };
    for (int i = 0; i < 8; ++i) {
        if (clip[i].z >= 0)
            add(clip[i]);
        for (int axis = 1; axis <= 4; axis <<= 1) {
            const int j = i | axis;
            if (j == i || (clip[i].z >= 0) == (clip[j].z >= 0))
                continue;
            const float t = clip[i].z / (clip[i].z - clip[j].z);
            add(clip[i] + (clip[j] - clip[i]) * t);
        }
    }
    if (screen.x1 < -1 || screen.x0 > 1 || screen.y1 < -1 || screen.y0 > 1)
        return UvBox{};
    return UvBox{std::max(screen.x0, -1.0f), std::max(screen.y0, -1.0f), std::min(screen.x1, 1.0f),
                 std::min(screen.y1, 1.0f)};
}

UvBox ReflectionLookupBox(const UvBox& screen, const D3DXVECTOR4& projectionScale, const D3DXVECTOR4& projectionShift)
{
    if (screen.IsEmpty())
        return screen;
    // As the surface shader computes it: f = (p + shift) * scale / 2 + 0.5, the shift's y negated.
    const auto u = [&](float x) { return (x + projectionShift.x) * projectionScale.x / 2 + 0.5f; };
    const auto v = [&](float y) { return (y - projectionShift.y) * projectionScale.y / 2 + 0.5f; };
    UvBox box;
    Widen(box, u(screen.x0), v(screen.y0));
    Widen(box, u(screen.x1), v(screen.y1));
    return box;
}

float RippleReach(float reflectionIntensity, float normalSlope)
{
    const float tilt = std::fabs(reflectionIntensity) * normalSlope;
    if (!std::isfinite(tilt))
        return 2;
    return std::min(2.0f, 2 * tilt / std::sqrt(1 + tilt * tilt));
}

float NormalMapSlope(IDirect3DTexture9* texture)
{
    if (!texture)
        return kUnbounded;
    float slope = 0;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        if (FAILED(texture->GetLevelDesc(level, &desc)) ||
            (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
            return kUnbounded;
        slope = std::max(slope, LevelSlope(texture, level, desc));
    }
    return slope;
}

RECT TexelRect(const UvBox& box, UINT width, UINT height)
{
    RECT rect{0, 0, 0, 0};
    if (box.IsEmpty())
        return rect;
    TexelRange(box.x0, box.x1, width, rect.left, rect.right);
    TexelRange(box.y0, box.y1, height, rect.top, rect.bottom);
    return rect;
}
