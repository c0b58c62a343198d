// The Windows power calls over the power system in use (a recording one here), and the power line read
// from a power-supply folder laid out as sysfs lays it out.
#include "Platform/Power/Power.h"
#include "Platform/Win32/Errors.h"
#include "Support/RecordingPower.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::RecordingPower;
using TestSupport::TempFolder;

// Each case builds a folder of supply subfolders. Each has a type file and may have online and
// present files, ending in a newline as sysfs writes them. The expected byte follows Win32's
// ACLineStatus: 0 offline, 1 online, 255 unknown.
TEST(PowerLine, ComesFromTheSupplyFolder)
{
    struct SSupply {
        const char* name;
        const char* type;
        // A null attribute means its file is not written at all.
        const char* online;   // null: no such attribute
        const char* present;  // null: no such attribute
    };
    // The cases expect the following. A mains or USB supply reading online 1 gives 1 whatever
    // batteries exist. Mains reading 0 gives 0 even beside a present battery. A battery alone,
    // present or not, gives 255. The last case puts a battery-typed entry with neither file ahead
    // of an offline mains entry.
    const struct {
        std::vector<SSupply> supplies;
        BYTE expected;
    } cases[] = {
        {{}, 255},                                                                    // a desktop without supplies
        {{{"AC", "Mains", "1\n", nullptr}}, 1},                                       // mains only
        {{{"AC", "Mains", "0\n", nullptr}, {"BAT0", "Battery", nullptr, "1\n"}}, 0},  // unplugged laptop
        {{{"AC", "Mains", "1\n", nullptr}, {"BAT0", "Battery", nullptr, "1\n"}}, 1},  // plugged-in laptop
        {{{"usb", "USB", "1\n", nullptr}, {"BAT1", "Battery", nullptr, "1\n"}}, 1},   // charging over USB
        {{{"BAT0", "Battery", nullptr, "0\n"}}, 255},                                 // empty battery bay
        {{{"hid-mouse", "Battery", nullptr, nullptr}, {"AC", "Mains", "0\n", nullptr}}, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, so supplies of one case never show up in the next.
        TempFolder folder("power-supply");
        std::string description;
        for (const SSupply& supply : c.supplies) {
            folder.Write(std::string(supply.name) + "/type", std::string(supply.type) + "\n");
            if (supply.online != nullptr)
                folder.Write(std::string(supply.name) + "/online", supply.online);
            if (supply.present != nullptr)
                folder.Write(std::string(supply.name) + "/present", supply.present);
            // The supply names go into the failure message, so a failing case can be told apart
            // from the others.
            description += std::string(supply.name) + " ";
        }
        EXPECT_EQ(Platform::ReadAcLineStatus(folder.Path()), c.expected) << description;
    }
    // A folder that does not exist reads as unknown rather than failing.
    EXPECT_EQ(Platform::ReadAcLineStatus("/no/such/folder"), 255);
}

TEST(PowerCalls, ReadTheSchemeTheLineAndTheMonitorTimeout)
{
    // The power calls read the fields of this RecordingPower, and the test changes them between
    // calls. No scheme is known at first, so the first call fails.
    RecordingPower power;
    POWER_POLICY policy{};
    // With no scheme known, the call fails and sets ERROR_NOT_SUPPORTED as the last error.
    EXPECT_FALSE(GetCurrentPowerPolicies(nullptr, &policy));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));

    power.schemeKnown = true;
    // The six numbers land, in order, in the AC and DC video timeouts, the AC and DC idle
    // timeouts, and the AC and DC idle actions, as the checks below show.
    power.scheme = {600, 300, 1800, 900, PowerActionSleep, PowerActionHibernate};
    GLOBAL_POWER_POLICY global{};
    ASSERT_TRUE(GetCurrentPowerPolicies(&global, &policy));
    EXPECT_EQ(policy.user.VideoTimeoutAc, 600u);
    EXPECT_EQ(policy.user.VideoTimeoutDc, 300u);
    EXPECT_EQ(policy.user.IdleTimeoutAc, 1800u);
    EXPECT_EQ(policy.user.IdleTimeoutDc, 900u);
    EXPECT_EQ(policy.user.IdleAc.Action, UINT(PowerActionSleep));
    EXPECT_EQ(policy.user.IdleDc.Action, UINT(PowerActionHibernate));

    power.acLineStatus = 0;
    SYSTEM_POWER_STATUS status{};
    ASSERT_TRUE(GetSystemPowerStatus(&status));
    EXPECT_EQ(status.ACLineStatus, 0);

    // The monitor-off timeout is known by default, since the first query succeeds without setting
    // monitorOffTimeoutKnown.
    UINT seconds = 1;
    power.monitorOffTimeout = 420;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &seconds, 0));
    EXPECT_EQ(seconds, 420u);
    power.monitorOffTimeoutKnown = false;
    seconds = 7;
    // When the timeout is unknown the call fails and leaves the caller's 7 in place.
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &seconds, 0));
    EXPECT_EQ(seconds, 7u);
    // Queries alone record no actions.
    EXPECT_TRUE(power.actions.empty());
}

TEST(PowerCalls, TheScreensaverSettingsComeFromTheDisplay)
{
    RecordingPower power;
    BOOL active = TRUE;
    int timeout = 5;
    // Both screensaver queries fail while the timeout is unknown, and the output is left
    // untouched.
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 5);

    power.screensaverTimeoutKnown = true;
    // Active is derived from the timeout: 0 seconds gives FALSE and 600 gives TRUE. The timeout
    // query returns the seconds unchanged.
    for (DWORD seconds : {0u, 600u}) {
        power.screensaverTimeout = seconds;
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
        EXPECT_EQ(active, seconds != 0 ? TRUE : FALSE);
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0));
        EXPECT_EQ(timeout, int(seconds));
    }
}

TEST(PowerCalls, SuspendAndHibernateReachTheSystemAndReportItsRefusal)
{
    RecordingPower power;
    // SetSuspendState's first argument picks hibernation when TRUE. SetSystemPowerState's first
    // argument picks suspend when TRUE, so the order of actions alternates.
    EXPECT_TRUE(SetSuspendState(FALSE, FALSE, FALSE));
    EXPECT_TRUE(SetSuspendState(TRUE, FALSE, FALSE));
    EXPECT_TRUE(SetSystemPowerState(TRUE, FALSE));
    EXPECT_TRUE(SetSystemPowerState(FALSE, FALSE));
    // Marking the screensaver as running is recorded as an action too.
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0));
    EXPECT_EQ(power.actions,
              (std::vector<std::string>{"suspend", "hibernate", "suspend", "hibernate", "screensaver running"}));

    // The recorded results are Win32 error codes. A non-zero result makes the call return FALSE
    // with that code as the last error, for suspend and hibernate each.
    power.suspendResult = ERROR_ACCESS_DENIED;
    power.hibernateResult = ERROR_NOT_SUPPORTED;
    EXPECT_FALSE(SetSuspendState(FALSE, FALSE, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetSystemPowerState(FALSE, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

}  // namespace
