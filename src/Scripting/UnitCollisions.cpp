// How a unit keeps clear of the other units of its manager (pushing lower-priority units aside, detouring
// around a unit, giving way head-on) and how it is placed.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Navigation/Spline.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kAvoidAngle = 0.34906587f;    // 20 degrees from head-on
constexpr float kAvoidBearing = 0.17453294f;  // 10 degrees off the direction of travel
// Number of random points SetRandomPosition tries before giving up.
constexpr int kRandomPositionTries = 10;

// Ignores z; DetectCollisions uses it for its overlap test.
float DistanceXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

void LogUnitLine(const std::string& name)
{
    LogPrintf(&g_Log, "\tUnit name: \"%s\"\n", name.c_str());
}

}  // namespace

// Rebuilds the list every call; units overlap when their xy distance is strictly less than their
// summed radii. When nothing overlaps any more and the unit was blocked, it sets m_unblockedAgain,
// which UpdateCollisionAnimation consumes.
bool CUnit::DetectCollisions()
{
    m_colliding.clear();
    if (m_manager) {
        for (int i = 0; i < m_manager->GetUnitCount(); ++i) {
            CUnit* other = m_manager->GetUnitByIndex(i);
            if (other != this && DistanceXY(m_position, other->m_position) < other->m_radius + m_radius)
                m_colliding.push_back(other);
        }
    }
    m_collisionDetected = !m_colliding.empty();
    if (!m_collisionDetected && m_blocked) {
        m_blocked = false;
        m_unblockedAgain = true;
    }
    return m_collisionDetected;
}

bool CUnit::TryPushOther(CUnit& other)
{
    // Pushing happens only when enabled and this id is not lower than the other's, so equal ids
    // may push each other.
    if (!m_pushLowerPriority || m_id < other.m_id)
        return false;
    D3DXVECTOR3 toOther(other.m_position.x - m_position.x, other.m_position.y - m_position.y, 0);
    const float distance = D3DXVec3Length(&toOther);
    toOther = Normalised(toOther);
    const D3DXVECTOR3 ahead = Normalised(D3DXVECTOR3(m_direction.x, m_direction.y, 0));
    const float angle = AngleBetweenVectors(ahead, toOther);
    D3DXVECTOR3 side(ahead.y, -ahead.x, 0);
    // Flips the side so the push goes toward the side the other unit is already on.
    if (AngleBetweenVectors(side, toOther) > kPi / 2)
        side = -side;
    // Projects the other onto this unit's heading, then moves it sideways until its distance is
    // 1.01 times the summed radii. With radii summing to 2 and the other 1 unit straight ahead,
    // reach is 2.02 and across is about 1.755.
    const float along = std::cos(angle) * distance;
    const float reach = (other.m_radius + m_radius) * 1.01f;
    const float across = std::sqrt(std::max(reach * reach - along * along, 0.0f));
    return other.PushTo(m_position + along * ahead + across * side);
}

// The occupancy test uses the projected point. On success the pushed unit pauses 0.5 s, drops its
// destination and path, and is set to moving.
bool CUnit::PushTo(const D3DXVECTOR3& point)
{
    D3DXVECTOR3 target = point;
    if (m_snapToSurface)
        ProjectOntoSurface(target);
    if (m_manager && m_manager->IsPositionOccupied(target, this))
        return false;
    m_position = target;
    m_waitUntil = ClockTime() + 0.5f;
    m_state = kMoving;
    m_destination = Unset();
    m_pathDistance = 0;
    m_resolveTime = 0;
    UpdateTransform(target.z);
    return true;
}

void CUnit::ResolveCollision(float step)
{
    // Uses only the first colliding unit, so m_colliding must be non-empty. A moving other gets a
    // freshly computed side, while a standing one reuses its own stored side.
    CUnit& other = *m_colliding.front();
    const int side = other.m_state == kMoving ? ComputeAvoidSide(other) : other.m_avoidSide;
    bool built = false;
    // Against a higher-id unit it builds the arc without stepping along it and waits 0.3 s.
    if (m_allowPriorityWhileResolving && other.m_id > m_id) {
        built = BuildResolvePath(other, side, 0);
        m_waitUntil = ClockTime() + 0.3f;
    } else {
        built = BuildResolvePath(other, side, step);
    }
    m_state = kResolve;
    if (m_blocked && built)
        m_unblockedAgain = true;
    m_blocked = !built;
}

// The result is 1 when the other unit is within 90 degrees of this unit's right-hand vector, and 2
// otherwise; it is stored for units that later collide with this one.
int CUnit::ComputeAvoidSide(const CUnit& other)
{
    const D3DXVECTOR3 right(m_direction.y, -m_direction.x, 0);
    m_avoidSide = AngleBetweenVectors(right, other.m_position - m_position) > kPi / 2 ? 2 : 1;
    return m_avoidSide;
}

bool CUnit::BuildResolvePath(const CUnit& other, int side, float step)
{
    m_pathDistance = 0;
    const float angle = AngleBetweenVectors(m_direction, other.m_position - m_position);
    // Sweep is pi minus twice the angle to the other, at least 0.5, times a random factor of 0.8 +
    // 0.4 × Rand()/kRandMax. An angle of 0.5 gives a base of about 2.14.
    const float sweep = std::max(0.5f, kPi - 2 * angle) * (0.8f + 0.4f * static_cast<float>(Rand()) / kRandMax);
    m_path.BuildArcPath(m_position, other.m_position, side == 2 ? CPath::kCounterclockwise : CPath::kClockwise, sweep);
    const float radius = Distance(m_position, other.m_position) * 1.01f;
    // A unit that stands still would wait for ever.
    m_resolveTime = m_speed > 0 ? std::min(radius * sweep / m_speed * 0.5f, kMaxResolveTime) : kMaxResolveTime;
    // The step is tentative: it is kept only if the new spot overlaps no unit, otherwise all saved
    // state is restored and false reports the unit as blocked.
    const Saved saved = Save();
    m_pathDistance += step;
    D3DXVECTOR3 point;
    if (m_path.GetPositionAtDistance(m_pathDistance, point)) {
        m_position = point;
        m_direction = m_path.GetDirection();
        if (!m_manager || !m_manager->IsUnitOverlapping(this))
            return true;
    }
    Restore(saved);
    return false;
}

// Returns the nearest unit on a head-on course among those that also allow avoiding, or null if
// there is none.
CUnit* CUnit::FindUnitToAvoid()
{
    if (!m_allowAvoiding || !m_manager)
        return nullptr;
    CUnit* nearest = nullptr;
    float best = FLT_MAX;
    for (int i = 0; i < m_manager->GetUnitCount(); ++i) {
        CUnit* other = m_manager->GetUnitByIndex(i);
        if (other == this || !other->m_allowAvoiding || !IsOnCollisionCourse(*other))
            continue;
        const float distance = Distance(m_position, other->m_position);
        if (distance < best) {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

bool CUnit::IsOnCollisionCourse(const CUnit& other) const
{
    // Head-on means headings within 20 degrees of opposite, the other within 10 degrees of this
    // heading, and no farther than 10 radii, for example 5 for radius 0.5.
    if (std::fabs(AngleBetweenVectors(m_direction, other.m_direction) - kPi) > kAvoidAngle)
        return false;
    if (AngleBetweenVectors(m_direction, Normalised(other.m_position - m_position)) > kAvoidBearing)
        return false;
    return Distance(m_position, other.m_position) <= 10 * m_radius;
}

bool CUnit::SetPosition(const D3DXVECTOR3& point)
{
    // Occupancy is tested on the point as given, before surface projection; a failed projection is
    // also rejected.
    if (m_manager && m_manager->IsPositionOccupied(point, this)) {
        LogPrintf(&g_Log,
                  "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        LogUnitLine(m_name);
        return false;
    }
    D3DXVECTOR3 target = point;
    if (m_snapToSurface && !ProjectOntoSurface(target)) {
        LogPrintf(
            &g_Log,
            "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        LogUnitLine(m_name);
        return false;
    }
    m_position = target;
    UpdateTransform(target.z);
    return true;
}

// Skips the occupancy test and ignores whether projection succeeded.
void CUnit::ForceSetPosition(const D3DXVECTOR3& point)
{
    m_position = point;
    if (m_snapToSurface)
        ProjectOntoSurface(m_position);
    UpdateTransform(m_position.z);
}

bool CUnit::SetRandomPosition(const D3DXVECTOR3& centre, float radius)
{
    // Points lie on the circle's edge, not inside it. Occupancy is tested before projection, and
    // after the tries run out the position is left unchanged.
    for (int i = 0; i < kRandomPositionTries; ++i) {
        const float angle = RandomRange(0, 2 * kPi);
        D3DXVECTOR3 point(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius, centre.z);
        if (m_manager && m_manager->IsPositionOccupied(point, this))
            continue;
        if (m_snapToSurface && !ProjectOntoSurface(point))
            continue;
        m_position = point;
        UpdateTransform(point.z);
        return true;
    }
    return false;
}
