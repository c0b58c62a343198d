-- Three units cross the ground around the pond to the far bank, one path step per frame: the straight
-- line runs over the water, so each path must go round it. "Units" is the manager the host set up over
-- the ground; each unit's objects stand at its start.
Arrived = 0

Crossings = {
    {name = "Crosser1", to = {3000, 0}},
    {name = "Crosser2", to = {-3000, 400}},
    {name = "Crosser3", to = {0, 3000}},
}
Goals = {}

function Unit:Cross()
    local goal = Goals[self:GetName()]
    repeat
        self:FollowPath(goal[1], goal[2], 0)
        coroutine.yield()
    until self:OnPosition()
    Arrived = Arrived + 1
    self:SetVariable("done", "yes")
    while true do
        coroutine.yield()
    end
end

for _, crossing in ipairs(Crossings) do
    local name = crossing.name
    Units:AddUnit(name .. "_Dummy", name .. "_Mesh", name, "Cross"):SetSpeed(400)
    Goals[name] = crossing.to
end
