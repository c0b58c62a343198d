-- Every unit walks to a random point of the walkable surface 10 to 80 away, then to the next, one path
-- step per frame; a unit that has not arrived after 600 frames (blocked, or a goal it cannot reach) picks
-- another goal.
Vector = {}
Arrivals = 0
Units = UnitManager()

function Unit:Wander()
    while true do
        local at = self:GetPosition()
        local goal = self:GetRandomSurfacePositionEx(at[1], at[2], at[3], 10, 80)
        local frames = 0
        repeat
            self:FollowPath(goal[1], goal[2], goal[3])
            coroutine.yield()
            frames = frames + 1
        until self:OnPosition() or frames >= 600
        if self:OnPosition() then
            Arrivals = Arrivals + 1
        end
    end
end
