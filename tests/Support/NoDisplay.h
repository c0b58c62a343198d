// For test programs that must see no display server, whatever the environment running them has: the window
// layer's virtual windows, monitors and cursor stand in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace TestSupport {

class NoDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};

}  // namespace TestSupport
