// How a unit moves: one step per call along a surface path, a straight line, a curve or its current path,
// with its speed profile, its heading turning towards the direction of travel and its height kept on the
// walkable surface.
#include <algorithm>
#include <cmath>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Object.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

namespace {

// Moves a unit one frame per call. FollowPath, MoveTo and FollowRoundPath rebuild the unit's path
// when their target changes and otherwise step along it by m_state: moving, resolving a collision,
// or, for surface paths only, avoiding another unit. These three open with BeginPathStep and end
// with UpdateTransform, which keeps the unit on the surface, limits its height change per frame,
// turns its heading towards its direction and writes the dummy's matrix. Speed comes from
// SpeedProfile ramps or a manual target speed, turning speed from the rotation profile. m_path,
// m_pathDistance, m_destination and m_state carry movement from frame to frame.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 2 * kPi;
// Destinations closer than this in x and y count as the same.
constexpr float kSameDestination = 1.1920929e-7f;

// Wraps by one turn only: 7.0 becomes about 0.717, but -7.0 becomes about -0.717, still negative;
// exactly 2π stays as it is.
void WrapOnce(float& angle)
{
    if (angle > kTwoPi)
        angle -= kTwoPi;
    else if (angle < 0)
        angle += kTwoPi;
}

// Drops the height and normalises, so headings depend on x and y alone.
D3DXVECTOR3 Flat(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 flat(v.x, v.y, 0);
    D3DXVec3Normalize(&flat, &flat);
    return flat;
}

// A vector counts as unset only when all three components hold the sentinel.
bool IsUnset(const D3DXVECTOR3& v)
{
    return v.x == CUnit::kUnset && v.y == CUnit::kUnset && v.z == CUnit::kUnset;
}

}  // namespace

// Speed at a point of a way of length total: it rises linearly from minimum to maximum over the
// first up distance and falls back to minimum over the last down, holding maximum between.
// Example: minimum 1, maximum 5, acceleration 4, deceleration 6, total 20: travelled 2 gives 3,
// travelled 17 gives 3, travelled 10 gives 5.
float SpeedProfile::Evaluate(float travelled, float total) const
{
    const float up = std::max(acceleration, CUnit::kMinRampLength);
    const float down = std::max(deceleration, CUnit::kMinRampLength);
    float a = up, b = down;
    // A way shorter than both ramps shares itself between them in proportion: ramps 4 and 6 with
    // total 5 give a = 2 and b = 3, and at travelled 2 both ramps give (minimum + maximum) / 2.
    if (total <= up + down) {
        a = up * total / (up + down);
        b = total - a;
    }
    // Where the two ramps of a short way meet, both give the same speed; taking the ramps with their ends
    // keeps that point from jumping to the maximum.
    float value = maximum;
    if (travelled <= a) {
        const float t = travelled / up;
        value = (1 - t) * minimum + t * maximum;
    }
    if (total - travelled <= b) {
        const float r = (total - travelled) / down;
        value = (1 - r) * minimum + r * maximum;
    }
    return value;
}

// A quarter turn is added to the yaw, giving the angle handed to D3DXMatrixRotationZ; a negative
// result moves up by one full turn.
float CUnit::HeadingOf(const D3DXVECTOR3& direction)
{
    float yaw = 0;
    DirectionToAngles(direction, &yaw, nullptr);
    float heading = yaw + kPi / 2;
    if (heading < 0)
        heading += kTwoPi;
    return heading;
}

// Undoes a step: only path distance, position and direction come back; speed, heading and state
// keep their new values.
void CUnit::Restore(const Saved& saved)
{
    m_pathDistance = saved.pathDistance;
    m_position = saved.position;
    m_direction = saved.direction;
}

bool CUnit::ProjectOntoSurface(D3DXVECTOR3& point) const
{
    // Without a surface the point stays as it is and counts as valid; otherwise IsValidPosition
    // may write the surface position into it.
    return !m_surface || m_surface->IsValidPosition(point.x, point.y, &point);
}

// --- Path steps ---

bool CUnit::BeginPathStep(bool leaveAvoid, float& previousHeight)
{
    // Returning false makes the caller skip the whole frame, transform included. The height
    // recorded at the end lets UpdateTransform limit this frame's change in z.
    UpdateSpeed();
    if (leaveAvoid && m_state == kAvoid)
        m_state = kMoving;
    // A wait ends the first time the clock reaches m_waitUntil; clearing it skips this test on
    // later frames.
    if (m_waitUntil != 0) {
        if (m_waitUntil > ClockTime())
            return false;
        m_waitUntil = 0;
    }
    previousHeight = m_position.z;
    return true;
}

bool CUnit::BuildTowards(PathKind kind)
{
    // Only surface paths charge the manager's search budget first, and a refused charge fails the
    // build. Line and round paths build uncharged, as does a unit without a manager.
    switch (kind) {
    case PathKind::kSurface:
        return (!m_manager || m_manager->ChargePathSearch()) && m_path.BuildPath(m_position, m_destination);
    case PathKind::kLine:
        return m_path.BuildLinePath(m_position, m_destination);
    case PathKind::kRound:
        return m_path.BuildRoundPath(m_position, m_curveCentre, m_curveEnd);
    }
    return false;
}

bool CUnit::Advance(float& step)
{
    // The distance moves on before the path is asked, so past the end this returns false with
    // m_pathDistance already beyond the path; callers take that as the end.
    step = FrameTime() * m_speed;
    m_pathDistance += step;
    D3DXVECTOR3 point;
    if (!m_path.GetPositionAtDistance(m_pathDistance, point))
        return false;
    m_position = point;
    m_direction = m_path.GetDirection();
    return true;
}

void CUnit::CollideAfterStep(const Saved& saved, float step)
{
    // Only the first colliding unit is tried for a push; if it will not move, the step is undone
    // and ResolveCollision takes over with this frame's step length.
    if (DetectCollisions() && !TryPushOther(*m_colliding.front())) {
        Restore(saved);
        ResolveCollision(step);
    }
}

void CUnit::StepMoving(PathKind kind, bool avoidance)
{
    const Saved saved = Save();
    float step = 0;
    // Past the end the unit is put exactly on its destination, or the curve's end for a round
    // path, marked arrived, with the distance reset.
    if (!Advance(step)) {
        m_position = kind == PathKind::kRound ? m_curveEnd : m_destination;
        m_atDestination = true;
        m_pathDistance = 0;
    }
    CollideAfterStep(saved, step);
    // Avoidance runs only when the caller asks; FollowPath does, the other two do not.
    if (!avoidance)
        return;
    if (CUnit* other = FindUnitToAvoid()) {
        m_state = kAvoid;
        // Of two units meeting, only the one with the higher id sets the other's avoid side here.
        if (m_id > other->m_id)
            other->m_avoidSide = ComputeAvoidSide(*other);
        // Avoidance lasts three units of ClockTime from now unless StepAvoiding ends it sooner.
        m_avoidUntil = ClockTime() + 3;
    }
}

void CUnit::StepResolving(PathKind kind)
{
    // Follows m_path until it ends or m_resolveTime runs out, then builds towards the real target
    // and goes back to moving.
    const Saved saved = Save();
    float step = 0;
    if (!Advance(step)) {
        // When the path ends, a path towards the target is tried; if that fails the unit goes back
        // to moving without arriving and a round path forgets its curve. The timer is zeroed, so
        // the rebuild below runs this same frame.
        if (!BuildTowards(kind)) {
            m_state = kMoving;
            m_atDestination = false;
            if (kind == PathKind::kRound)
                m_curveCentre = m_curveEnd = Unset();
        }
        m_pathDistance = 0;
        m_resolveTime = 0;
    }
    CollideAfterStep(saved, step);
    m_resolveTime -= FrameTime();
    if (m_resolveTime > 0)
        return;
    const bool built = BuildTowards(kind);
    m_state = kMoving;
    m_pathDistance = 0;
    m_resolveTime = 0;
    // A line or surface path that rebuilt forgets its destination, so the next call sees a new
    // target and builds again from where the unit stands; a round path keeps its curve only when
    // the rebuild worked.
    if (kind == PathKind::kRound && !built)
        m_curveCentre = m_curveEnd = Unset();
    else if (kind != PathKind::kRound && built)
        m_destination = Unset();
}

void CUnit::StepAvoiding()
{
    if (FindUnitToAvoid()) {
        // While another unit is still in the way, the direction turns by rotation speed × frame
        // time, positive for side 1 and negative otherwise.
        const float turn = FrameTime() * m_rotationSpeed * (m_avoidSide == 1 ? 1.0f : -1.0f);
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, turn);
        D3DXVec3TransformNormal(&m_direction, &m_direction, &rotation);
        D3DXVec3Normalize(&m_direction, &m_direction);
    }
    const Saved saved = Save();
    const float step = FrameTime() * m_speed;
    m_pathDistance += step;
    D3DXVECTOR3 onPath = m_position;
    // The path is still advanced to know where the unit should be; if the query fails, onPath
    // stays at the position before this step.
    m_path.GetPositionAtDistance(m_pathDistance, onPath);
    D3DXVec3Normalize(&m_direction, &m_direction);
    m_position += step * m_direction;
    const D3DXVECTOR3 stray = m_position - onPath;
    // Straying more than three radii from the path (1.5 for radius 0.5) abandons it: the
    // destination is forgotten so the next call builds a fresh path.
    if (D3DXVec3Length(&stray) > 3 * m_radius) {
        m_destination = Unset();
        m_state = kMoving;
        m_pathDistance = 0;
        m_avoidUntil = 0;
    }
    CollideAfterStep(saved, step);
    // When the avoid time has passed, the same reset happens.
    if (ClockTime() > m_avoidUntil) {
        m_destination = Unset();
        m_avoidUntil = 0;
        m_pathDistance = 0;
        m_state = kMoving;
    }
}

void CUnit::FollowPath(const D3DXVECTOR3& target)
{
    float previousHeight = 0;
    if (!BeginPathStep(false, previousHeight))
        return;
    // Only x and y are compared, so a target differing only in height keeps the current path. A
    // new target spends this frame building, not moving.
    if (target.x != m_destination.x || target.y != m_destination.y) {
        m_destination = target;
        m_atDestination = false;
        if (!BuildTowards(PathKind::kSurface)) {
            if (m_debugOutput) {
                const D3DXCOLOR red(1, 0, 0, 1);
                m_debugStrings.push_back("___Debug_Error: Failed to build path");
                CDebugInfo* overlay = CDebugInfo::GetInstance();
                overlay->AddPointMarker(1.0f, m_position, red);
                overlay->AddPointMarker(1.0f, m_destination, red);
                overlay->AddLine(m_position, m_destination, red);
            }
            // Forgetting the destination makes the next call try the build again.
            m_destination = Unset();
            return;
        }
        m_pathDistance = 0;
        m_state = kMoving;
    } else if (m_state == kMoving) {
        StepMoving(PathKind::kSurface, true);
    } else if (m_state == kResolve) {
        StepResolving(PathKind::kSurface);
    } else if (m_state == kAvoid) {
        StepAvoiding();
    }
    UpdateTransform(previousHeight);
}

void CUnit::MoveTo(const D3DXVECTOR3& target)
{
    // Already on the target in x and y: arrived at once, with no speed update and no transform.
    if (target.x == m_position.x && target.y == m_position.y) {
        m_atDestination = true;
        return;
    }
    float previousHeight = 0;
    // Passing true turns an avoiding unit back to moving; MoveTo has no avoid branch.
    if (!BeginPathStep(true, previousHeight))
        return;
    if (target.x != m_destination.x || target.y != m_destination.y) {
        m_destination = target;
        m_atDestination = false;
        if (!BuildTowards(PathKind::kLine)) {
            m_destination = Unset();
            return;
        }
        m_pathDistance = 0;
        m_state = kMoving;
    } else if (m_state == kMoving) {
        StepMoving(PathKind::kLine, false);
    } else if (m_state == kResolve) {
        StepResolving(PathKind::kLine);
    }
    UpdateTransform(previousHeight);
}

void CUnit::FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    float previousHeight = 0;
    if (!BeginPathStep(true, previousHeight))
        return;
    // The full vectors, height included, are compared here, unlike the x and y test of the other
    // two calls.
    if (centre != m_curveCentre || end != m_curveEnd) {
        m_curveCentre = centre;
        m_curveEnd = end;
        m_atDestination = false;
        if (!BuildTowards(PathKind::kRound)) {
            m_curveCentre = m_curveEnd = Unset();
            return;
        }
        m_state = kMoving;
    } else if (m_state == kMoving) {
        StepMoving(PathKind::kRound, false);
    } else if (m_state == kResolve) {
        StepResolving(PathKind::kRound);
    }
    UpdateTransform(previousHeight);
}

void CUnit::Move()
{
    // Steps along the current path with no wait, collision or avoidance handling; past the end the
    // unit stays put and is marked arrived while the distance keeps growing.
    UpdateSpeed();
    m_state = kMoving;
    const float previousHeight = m_position.z;
    float distance = m_pathDistance + FrameTime() * m_speed;
    D3DXVECTOR3 point;
    if (m_path.GetPositionAtDistance(distance, point)) {
        m_position = point;
        m_direction = m_path.GetDirection();
        m_atDestination = false;
    } else {
        m_atDestination = true;
    }
    m_pathDistance = distance;
    UpdateTransform(previousHeight);
}

bool CUnit::BuildPath(const D3DXVECTOR3& destination)
{
    // A destination within kSameDestination in x and y counts as already built and returns true
    // without rebuilding.
    if (std::fabs(destination.x - m_destination.x) <= kSameDestination &&
        std::fabs(destination.y - m_destination.y) <= kSameDestination)
        return true;
    m_destination = destination;
    m_atDestination = false;
    if (!BuildTowards(PathKind::kSurface)) {
        // Forgetting the destination lets the same destination asked again retry the build.
        m_destination = Unset();
        return false;
    }
    m_state = kMoving;
    m_pathDistance = 0;
    return true;
}

bool CUnit::SetPositionOnPath(float distance)
{
    // Arrival is judged on the distance as asked, compared exactly with the path length, so only a
    // request of exactly the full length marks the unit arrived.
    const float requested = distance;
    D3DXVECTOR3 point;
    if (!m_path.GetPositionAtDistance(distance, point)) {
        LogPrintf(&g_Log, "Warning unable to set new path position, failed to get position from path.\n");
        return false;
    }
    // A spot another unit occupies is refused and nothing changes.
    if (m_manager && m_manager->IsPositionOccupied(point, this)) {
        LogPrintf(&g_Log, "Warning unable to set new path position, collisions detected.\n");
        return false;
    }
    m_pathDistance = distance;
    m_position = point;
    m_direction = m_path.GetDirection();
    m_atDestination = requested == m_path.GetLength();
    if (m_snapToSurface)
        ProjectOntoSurface(m_position);
    UpdateTransform(m_position.z);
    return true;
}

void CUnit::SetCustomPath(const std::string& name)
{
    CPath* path = m_manager ? m_manager->GetCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(&g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return;
    }
    // The named path is assigned into the unit's own m_path; m_pathDistance is not reset.
    m_path = *path;
    m_atDestination = false;
}

bool CUnit::BuildIntermediatePath(float blend, const std::string& name, float* outDistance)
{
    CPath* path = m_manager ? m_manager->GetCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        return false;
    }
    // The blend starts at the unit's current distance; afterwards the unit is placed at distance 0
    // of the result, and that placement's outcome is not checked.
    if (!m_path.BuildIntermediatePath(m_pathDistance, path, outDistance, blend)) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        return false;
    }
    SetPositionOnPath(0);
    return true;
}

// --- Speed and heading ---

void CUnit::SetUseAcceleration(bool on)
{
    // Switching acceleration off jumps to the profile's maximum speed; switching it on keeps the
    // current speed until UpdateSpeed changes it.
    if (m_useAcceleration && !on)
        m_speed = m_speedProfile.maximum;
    m_useAcceleration = on;
}

void CUnit::SetUseRotationAcceleration(bool on)
{
    // As for speed, switching rotation acceleration off sets the rotation speed to its maximum.
    if (m_useRotationAcceleration && !on)
        m_rotationSpeed = m_rotationProfile.maximum;
    m_useRotationAcceleration = on;
}

void CUnit::UpdateSpeed()
{
    // The collision flag is reset each time the speed is updated.
    m_collisionDetected = false;
    if (!m_useAcceleration)
        return;
    if (m_accelerationType == kAutomatic) {
        // Automatic mode reads the speed from the profile at the current distance along the
        // current path.
        m_speed = m_speedProfile.Evaluate(m_pathDistance, m_path.GetLength());
        return;
    }
    if (m_speed == m_destinationSpeed)
        return;
    // Manual mode moves speed towards m_destinationSpeed by frame time × 0.5 / ramp × range²,
    // clamped so it stops at the target. Example: minimum 1, maximum 5 (k 16), acceleration 2,
    // frame 0.1: speed rises 0.4 per frame.
    const float range = m_speedProfile.maximum - m_speedProfile.minimum;
    const float k = range * range;
    if (m_speed < m_destinationSpeed) {
        m_speed += std::fabs(FrameTime() * 0.5f / std::max(m_speedProfile.acceleration, kMinRampLength) * k);
        m_speed = std::min(m_speed, m_destinationSpeed);
    } else {
        m_speed -= std::fabs(FrameTime() * 0.5f / std::max(m_speedProfile.deceleration, kMinRampLength) * k);
        m_speed = std::max(m_speed, m_destinationSpeed);
    }
}

// Moves the heading by step towards target, going the other way round when the direct gap is half
// a turn or more. Short-way steps are clamped at the target; steps across the wrap are not and can
// leave [0, 2π), which WrapOnce brings back next frame. Example: heading 6.0, target 0.5: the gap
// 5.5 exceeds π, so the heading grows past 2π.
void CUnit::StepHeading(float target, float step)
{
    if (m_heading > target) {
        if (m_heading - target >= kPi) {
            m_heading += step;
        } else {
            m_heading -= step;
            m_heading = std::max(m_heading, target);
        }
    } else if (m_heading < target) {
        if (target - m_heading >= kPi) {
            m_heading -= step;
        } else {
            m_heading += step;
            m_heading = std::min(m_heading, target);
        }
    }
}

// Without smooth rotation the heading jumps to the target.
float CUnit::RotateTowards(float target)
{
    if (!m_smoothRotation) {
        m_heading = target;
        return m_heading;
    }
    float speed = m_rotationSpeed;
    // With both accelerations on, turning speed follows travel speed: speed 3 in a 1 to 5 profile
    // gives t = 0.5, halfway between the rotation profile's minimum and maximum; a zero speed
    // range gives the maximum.
    if (m_useAcceleration && m_useRotationAcceleration) {
        const float range = m_speedProfile.maximum - m_speedProfile.minimum;
        const float t = range != 0 ? (m_speed - m_speedProfile.minimum) / range : 1.0f;
        speed = (1 - t) * m_rotationProfile.minimum + t * m_rotationProfile.maximum;
    }
    if (m_heading == kUnset)
        m_heading = target;
    WrapOnce(m_heading);
    WrapOnce(target);
    const float step = FrameTime() * speed;
    const float difference = std::fabs(target - m_heading);
    // The heading snaps to the target once the step covers the gap either way round, so it ends
    // exactly equal to it.
    if (step >= difference || step >= std::fabs(kTwoPi - difference)) {
        m_heading = target;
        return m_heading;
    }
    StepHeading(target, step);
    return m_heading;
}

float CUnit::RotateTowardsAccelerated(float target)
{
    // Plain rotation is used when rotation acceleration is off or no turn has started.
    if (!m_useRotationAcceleration || IsUnset(m_turnStartDirection))
        return RotateTowards(target);
    if (m_heading == kUnset)
        m_heading = target;
    WrapOnce(m_heading);
    WrapOnce(target);
    // The snap test here uses m_rotationSpeed and the direct gap only.
    if (FrameTime() * m_rotationSpeed >= std::fabs(target - m_heading)) {
        m_heading = target;
        return m_heading;
    }
    // length is the short-way angle from the turn's start to the target, and turned the angle
    // covered so far along that way, wrapped into [0, 2π).
    const float start = HeadingOf(m_turnStartDirection);
    const float span = std::fabs(target - start);
    const float length = span < kPi ? span : kTwoPi - span;
    // The shorter way runs upwards when the target lies less than half a turn above the start.
    const bool upwards = (target > start) == (span < kPi);
    float turned = upwards ? m_heading - start : start - m_heading;
    turned = std::fmod(std::fmod(turned, kTwoPi) + kTwoPi, kTwoPi);
    const float up = std::max(m_rotationProfile.acceleration, kMinRampLength);
    const float down = std::max(m_rotationProfile.deceleration, kMinRampLength);
    float a = up, b = down;
    // Ramps are shared as in SpeedProfile::Evaluate. Example: start 0, target π/2, both ramps 1:
    // length 1.571 is under 2, so a = b = 0.785; after turning 0.3 the speed is 0.3 of the way
    // from minimum to maximum.
    if (length <= up + down) {
        a = up * length / (up + down);
        b = length - a;
    }
    float speed = m_rotationProfile.maximum;
    if (turned < a)
        speed = (1 - turned / up) * m_rotationProfile.minimum + (turned / up) * m_rotationProfile.maximum;
    if (b > length - turned) {
        const float r = (length - turned) / down;
        speed = (1 - r) * m_rotationProfile.minimum + r * m_rotationProfile.maximum;
    }
    StepHeading(target, FrameTime() * std::fabs(speed));
    return m_heading;
}

// Composes scale, then rotation, then translation to the unit's position, in D3DX row-vector
// order; without a dummy nothing is written, and a static dummy is made dynamic once moved.
void CUnit::SetDummyMatrix(const D3DXMATRIX& rotation)
{
    if (!m_dummy)
        return;
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, m_scale, m_scale, m_scale);
    D3DXMatrixTranslation(&translation, m_position.x, m_position.y, m_position.z);
    m_dummy->SetLocalMatrix(scaling * rotation * translation);
    if (m_dummy->IsStatic())
        m_dummy->MakeDynamic();
}

bool CUnit::TurnTo(const D3DXVECTOR3& point)
{
    // Standing on the point counts as turned. The first call of a turn records the start direction
    // the accelerated turn ramps from.
    if (point == m_position)
        return true;
    if (IsUnset(m_turnStartDirection))
        m_turnStartDirection = Flat(m_direction);
    m_direction = Flat(point - m_position);
    return TurnStep();
}

// One turning step towards the direction; the turn ends (and forgets its start) when the heading arrives.
bool CUnit::TurnStep()
{
    if (IsUnset(m_turnStartDirection))
        m_turnStartDirection = Flat(m_direction);
    const float target = HeadingOf(m_direction);
    const float heading = RotateTowardsAccelerated(target);
    // Exact equality works because both rotate functions assign the target itself on arrival.
    const bool done = heading == target;
    if (done)
        m_turnStartDirection = Unset();
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, heading);
    SetDummyMatrix(rotation);
    return done;
}

bool CUnit::TurnToPathDirection(const D3DXVECTOR3& destination)
{
    if (destination.x != m_destination.x || destination.y != m_destination.y) {
        m_destination = destination;
        m_atDestination = false;
        // A failed build counts as finished turning, with the destination forgotten.
        if (!BuildTowards(PathKind::kSurface)) {
            m_destination = Unset();
            return true;
        }
        m_state = kMoving;
    }
    // The direction is sampled one unit from the path's start, not at the unit's current distance;
    // if that fails the current direction is kept.
    float distance = 1.0f;
    D3DXVECTOR3 point;
    if (m_path.GetPositionAtDistance(distance, point))
        m_direction = Flat(m_path.GetDirection());
    return TurnStep();
}

// Heading and matrix snap at once; m_turnStartDirection is left alone.
void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point)
{
    if (point == m_position)
        return;
    m_direction = Flat(point - m_position);
    m_heading = HeadingOf(m_direction);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, m_heading);
    SetDummyMatrix(rotation);
}

// Only the direction turns here; UpdateTransform then brings the heading round, smoothly if smooth
// rotation is on.
void CUnit::TurnByAngle(float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVec3TransformNormal(&m_direction, &m_direction, &rotation);
    D3DXVec3Normalize(&m_direction, &m_direction);
    UpdateTransform(m_position.z);
}

void CUnit::SetPositionFromObject(const Object* object)
{
    const D3DXMATRIX& world = object->GetWorldMatrix();
    // Position is the world matrix's translation row; the turn angle comes from its second row,
    // with its sign chosen by the asin test on _13.
    m_position = D3DXVECTOR3(world._41, world._42, world._43);
    const float turn = std::atan2(world._21, world._22);
    const float f = std::asin(std::clamp(world._13, -1.0f, 1.0f)) < kPi / 2 ? -turn : turn;
    D3DXMATRIX rotation;
    // A quarter turn is taken off, undoing the quarter turn HeadingOf adds, before +x is rotated
    // into the direction.
    D3DXMatrixRotationZ(&rotation, f - kPi / 2);
    const D3DXVECTOR3 forward(1, 0, 0);
    D3DXVec3TransformNormal(&m_direction, &forward, &rotation);
    const bool smooth = m_smoothRotation;
    // Smooth rotation is off for this one update so the heading snaps to the object's, then put
    // back.
    m_smoothRotation = false;
    UpdateTransform(m_position.z);
    m_smoothRotation = smooth;
}

void CUnit::UpdateTransform(float previousHeight)
{
    // Order: keep the unit on the surface, normalise the direction, turn the heading, then limit
    // the height change; a zero direction is left unnormalised.
    if (m_snapToSurface)
        ProjectOntoSurface(m_position);
    if (D3DXVec3LengthSq(&m_direction) > 0)
        D3DXVec3Normalize(&m_direction, &m_direction);
    const float heading = RotateTowards(HeadingOf(m_direction));
    D3DXMATRIX user, turn;
    D3DXMatrixRotationYawPitchRoll(&user, m_userAngles.y, m_userAngles.x, m_userAngles.z);
    D3DXMatrixRotationZ(&turn, heading);
    if (m_snapToSurface && m_position.z != previousHeight) {
        // Height changes by at most height change speed × frame time: with a limit of 0.1, a rise
        // from 2.0 to 2.5 is held at 2.1.
        const float limit = FrameTime() * m_heightChangeSpeed;
        if (m_position.z - previousHeight > limit)
            m_position.z = previousHeight + limit;
        if (previousHeight - m_position.z > limit)
            m_position.z = previousHeight - limit;
    }
    // The user's yaw, pitch and roll are applied before the heading turn.
    SetDummyMatrix(user * turn);
}

std::string CUnit::GetStateName() const
{
    // An unknown state gives an empty name.
    switch (m_state) {
    case kMoving:
        return "Moving";
    case kResolve:
        return "Resolve";
    case kAvoid:
        return "Avoid";
    default:
        return "";
    }
}
