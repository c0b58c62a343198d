NextRan = (NextRan or 0) + 1
