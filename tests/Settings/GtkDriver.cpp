#include "GtkDriver.h"

#include <cstdlib>

#include "Support/VirtualDisplay.h"

namespace SettingsTests {
namespace {

// Starts GTK on the private X server, once, before any test: later tests may hide DISPLAY from the rest
// of the program, and GTK keeps the connection it made.
class GtkStart : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            return;
        // No desktop session here: settings in memory, no accessibility bus.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        s_ready = gtk_init_check(nullptr, nullptr);
    }
    static inline bool s_ready = false;
};

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay);
const auto* const g_gtk = ::testing::AddGlobalTestEnvironment(new GtkStart);

}  // namespace

bool GtkReady(std::string* reason)
{
    if (!GtkStart::s_ready)
        *reason =
            TestSupport::VirtualDisplay::s_running ? "GTK could not start" : TestSupport::VirtualDisplay::s_skipReason;
    return GtkStart::s_ready;
}

}  // namespace SettingsTests
