-- Three units walk to the far corners of the ground and back to where they started, one path step per frame.
Vector = {}
Arrived = 0

function Unit:Walk()
    local start = self:GetPosition()
    local goals = {{18, 18, 0}, {start[1], start[2], 0}}
    for _, goal in ipairs(goals) do
        repeat
            self:FollowPath(goal[1], goal[2], goal[3])
            coroutine.yield()
        until self:OnPosition()
    end
    Arrived = Arrived + 1
    self:SetVariable("done", "yes")
    while true do
        coroutine.yield()
    end
end

for i = 1, 3 do
    local unit = Units:AddUnit("Walker" .. i .. "_Dummy", "Walker" .. i .. "_Mesh", "Walker" .. i, "Walk")
    unit:SetSpeed(4)
end
