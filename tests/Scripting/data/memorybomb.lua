local x, t = string.rep("x", 100000), {}
while true do t[#t + 1] = x .. #t end
