// The system-information block of the log: its lines and their order, the processor's identification and
// features from CPUID, and the description of the operating system from its version records.
#include "AppFixture.h"
#include "Support/LogWatch.h"

#include <cstring>
#include <fstream>

namespace AppTests {
namespace {

// Only the messages logged while LogSystemInfo runs are collected, because the watch starts just
// before the call and is read before it goes out of scope; each message is one entry, in the order
// logged.
std::vector<std::string> LoggedBlock(CSystemFacts& facts)
{
    TestSupport::LogWatch watch;
    LogSystemInfo(facts);
    return watch.Messages();
}

TEST(SystemInfoLog, TheBlockListsEachFactInOrder)
{
    CScriptedSystemFacts facts;
    facts.SetVendor("GenuineIntel", 1);
    facts.m_cpuid[1] = {0, 0, 0x00000201u, 0x16800001u};  // SSE3, SSSE3; FPU, MMX, SSE, SSE2, HTT
    facts.m_cores = {{0, 3600, 1200, 3600, 0, 0}, {1, 3600, 3500, 3600, 0, 0}};
    facts.m_hasScreensaver = true;
    facts.m_screensaverActive = TRUE;
    facts.m_screensaverTimeout = 600;
    // The date/time, "CPU ~" and OS lines are not set here and read the same in the next test, so
    // they come from the scripted facts' defaults; the screensaver lines appear because
    // m_hasScreensaver is set.
    EXPECT_EQ(LoggedBlock(facts), (std::vector<std::string>{
                                      "Local date/time: 17.03.2026 02 09:08:07",
                                      "CPU: GenuineIntel",
                                      " features: FPU MMX SSE SSE2 SSE3 SSSE3 HTT ",
                                      " core 0 frequency: current 1200 Mhz, maximum 3600 Mhz",
                                      " core 1 frequency: current 3500 Mhz, maximum 3600 Mhz",
                                      "CPU ~ 2400 Mhz.",
                                      "Debian GNU/Linux 12 (bookworm), Linux 6.1.0, 64-bit",
                                      "User has administrative rights: no",
                                      "Screensaver active: yes",
                                      "Screensaver timeout: 600",
                                  }));
}

// With no CPUID leaves the CPU line keeps its label with an empty vendor, and there is no features
// line; without m_hasScreensaver both screensaver lines are left out rather than printed empty.
TEST(SystemInfoLog, FailedQueriesLeaveTheirLinesOutOrSaySo)
{
    CScriptedSystemFacts facts;  // no CPUID at all, no screensaver settings
    // A failing power query replaces the per-core lines with one failure line that shows the
    // status in hex, here c0000002, while the "CPU ~" line still follows.
    facts.m_powerStatus = STATUS_NOT_IMPLEMENTED;
    facts.m_administrator = true;
    EXPECT_EQ(LoggedBlock(facts), (std::vector<std::string>{
                                      "Local date/time: 17.03.2026 02 09:08:07",
                                      "CPU: ",
                                      "CallNtPowerInformation call failed (error: c0000002).",
                                      "CPU ~ 2400 Mhz.",
                                      "Debian GNU/Linux 12 (bookworm), Linux 6.1.0, 64-bit",
                                      "User has administrative rights: yes",
                                  }));
}

// The processor lines for vendors with and without the brand leaves, and the vendor-specific features.
TEST(SystemInfoLog, ProcessorLinesFollowTheVendor)
{
    // lines holds only the expected processor lines, starting with "CPU: ", and excludes the date
    // line before them and the core lines after them.
    struct SCase {
        const char* vendor;
        unsigned maxExtended;  // 0: no extended leaves
        unsigned leaf1Ecx, leaf1Edx, extendedEdx;
        std::vector<std::string> lines;
    };
    // Every case gets the same masks, so the expected features differ only by vendor and by how
    // far the extended leaves reach.
    const unsigned allStandard = 0x1E800001u, allEcx = 0x00000281u, all3DNow = 0xC0400000u;
    const SCase cases[] = {
        {"AuthenticAMD",
         0x80000008u,
         allEcx,
         allStandard,
         all3DNow,
         {"CPU: AMD Athlon(tm) 64 Processor (AuthenticAMD)",
          " features: FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt "}},
        // Extended leaves that stop before the brand: the vendor alone, and no 3DNow! leaf either.
        {"AuthenticAMD", 0x80000000u, 0, 0x00000001u, all3DNow, {"CPU: AuthenticAMD", " features: FPU "}},
        {"GenuineIntel",
         0x80000004u,
         allEcx,
         allStandard,
         all3DNow,
         {"CPU: Intel(R) Core(TM) i7 (GenuineIntel)", " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT "}},
        // Other vendors get neither Intel's nor AMD's own features.
        {"CentaurHauls",
         0,
         allEcx,
         allStandard,
         all3DNow,
         {"CPU: CentaurHauls", " features: FPU MMX SSE SSE2 SSE3 HTT "}},
        // No feature bits: no features line.
        {"GenuineIntel", 0, 0, 0, 0, {"CPU: GenuineIntel"}},
    };
    // Each case starts from fresh facts, so no leaf set by an earlier case carries over.
    for (const SCase& c : cases) {
        CScriptedSystemFacts facts;
        facts.SetVendor(c.vendor, 1);
        facts.m_cpuid[1] = {0, 0, c.leaf1Ecx, c.leaf1Edx};
        // Leaf 0x80000000 reports the highest extended leaf. With 0x80000000, leaf 0x80000001 is
        // set but lies beyond that limit, so neither its 3DNow! bits nor the brand are used.
        if (c.maxExtended != 0) {
            facts.m_cpuid[0x80000000u] = {c.maxExtended, 0, 0, 0};
            facts.m_cpuid[0x80000001u] = {0, 0, 0, c.extendedEdx};
            // Brand strings come padded with blanks, which the log leaves off.
            facts.SetBrand(strcmp(c.vendor, "AuthenticAMD") == 0 ? "AMD Athlon(tm) 64 Processor   "
                                                                 : "Intel(R) Core(TM) i7 ");
        }
        const std::vector<std::string> block = LoggedBlock(facts);
        // Index 0 is the date line, so the processor lines start at index 1 and run for as many
        // lines as the case expects.
        const std::vector<std::string> processor(block.begin() + 1, block.begin() + 1 + c.lines.size());
        // The hex limit in the message tells the two AuthenticAMD cases apart when one fails.
        EXPECT_EQ(processor, c.lines) << c.vendor << " " << std::hex << c.maxExtended;
        // rfind with position 0 is a starts-with test: the line right after the expected ones must
        // be the first core line, so no extra processor line was logged.
        EXPECT_EQ(block[1 + c.lines.size()].rfind(" core 0", 0), 0u) << c.vendor;
    }
}

// product fills the separate productType record, while productType fills wProductType (workstation
// or server); both can change the text, for example 48 on 10.0 versus 6.3.
SOSVersionRecords Windows(DWORD major, DWORD minor, DWORD build, BYTE productType, DWORD product, WORD architecture,
                          const char* servicePack = "", WORD suites = 0)
{
    // Zero-initialised, so any field not set below, such as the other native fields or serverR2,
    // starts at 0 or false.
    SOSVersionRecords records{};
    records.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    records.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    records.version.dwMajorVersion = major;
    records.version.dwMinorVersion = minor;
    records.version.dwBuildNumber = build;
    records.version.wProductType = productType;
    records.version.wSuiteMask = suites;
    // szCSDVersion has 128 characters, which is enough for every service-pack text passed here.
    strcpy(records.version.szCSDVersion, servicePack);
    records.native.wProcessorArchitecture = architecture;
    records.productType = product;
    return records;
}

TEST(OSDescription, VersionRecordsComposeInOrder)
{
    const WORD x64 = PROCESSOR_ARCHITECTURE_AMD64, x86 = PROCESSOR_ARCHITECTURE_INTEL;
    const BYTE workstation = VER_NT_WORKSTATION, server = VER_NT_SERVER;
    SOSVersionRecords r2 = Windows(5, 2, 3790, server, 0, x86, "Service Pack 2", VER_SUITE_ENTERPRISE);
    // Only this flag separates the R2 name from plain Server 2003 with the same 5.2 numbers.
    r2.serverR2 = true;
    // For Linux, szCSDVersion holds the distribution's name and major.minor.build gives the kernel
    // version, so 6, 1 and 76 become "Linux 6.1.76".
    SOSVersionRecords linux{};
    linux.version.dwPlatformId = VER_PLATFORM_LINUX;
    linux.version.dwMajorVersion = 6;
    linux.version.dwMinorVersion = 1;
    linux.version.dwBuildNumber = 76;
    strcpy(linux.version.szCSDVersion, "Debian GNU/Linux 12 (bookworm)");
    linux.native.wProcessorArchitecture = x64;
    // A copy with an empty name and ARM64: the expected text uses "Linux" in place of the name and
    // has no bitness part.
    SOSVersionRecords unnamedLinux = linux;
    unnamedLinux.version.szCSDVersion[0] = '\0';
    unnamedLinux.native.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;

    const std::pair<SOSVersionRecords, const char*> cases[] = {
        {Windows(10, 0, 19045, workstation, 48, x64), "Microsoft Windows 10 Pro (build 19045), 64-bit"},
        // The product type's text as it should read, with its leading "E".
        {Windows(10, 0, 14393, workstation, 130, x86),
         "Microsoft Windows 10 Enterprise 2015 LTSB N Evaluation (build 14393), 32-bit"},
        // 6.3 has no version text of its own, only the edition of its product type.
        {Windows(6, 3, 9600, workstation, 48, x64), "Microsoft Professional (build 9600), 64-bit"},
        {Windows(6, 1, 7601, workstation, 1, x86, "Service Pack 1"),
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
        {Windows(6, 1, 7601, server, 10, x64),
         "Microsoft Windows Server 2008 R2 Enterprise Edition (build 7601), 64-bit"},
        {Windows(6, 0, 6002, workstation, 3, x86), "Microsoft Windows Vista Home Premium Edition (build 6002), 32-bit"},
        // Version 5 carries no bitness.
        {Windows(5, 1, 2600, workstation, 0, x86, "Service Pack 3", VER_SUITE_PERSONAL),
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {Windows(5, 2, 3790, workstation, 0, x64), "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {Windows(5, 2, 3790, server, 0, x64, "", VER_SUITE_DATACENTER),
         "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        {r2, "Microsoft Windows Server 2003 R2, Enterprise Edition Service Pack 2 (build 3790)"},
        {Windows(5, 0, 2195, server, 0, x86, "", VER_SUITE_ENTERPRISE),
         "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {linux, "Debian GNU/Linux 12 (bookworm), Linux 6.1.76, 64-bit"},
        {unnamedLinux, "Linux, Linux 6.1.76"},
    };
    for (const auto& [records, expected] : cases) {
        // Filling the buffer with "stale" shows that BuildOSDescription writes the whole text and
        // does not append to what is already there.
        char text[256] = "stale";
        EXPECT_TRUE(BuildOSDescription(records, text)) << expected;
        EXPECT_STREQ(text, expected);
    }
}

TEST(OSDescription, OlderOrOtherWindowsIsUnsupported)
{
    SOSVersionRecords nt4 = Windows(4, 0, 1381, VER_NT_WORKSTATION, 0, PROCESSOR_ARCHITECTURE_INTEL);
    SOSVersionRecords me = Windows(4, 90, 3000, 0, 0, PROCESSOR_ARCHITECTURE_INTEL);
    me.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    for (const SOSVersionRecords& records : {nt4, me}) {
        char text[256] = "stale";
        // Unsupported versions return false and, as the next check shows, also leave the buffer
        // empty.
        EXPECT_FALSE(BuildOSDescription(records, text));
        EXPECT_STREQ(text, "");
    }
}

TEST(OSDescription, TheRunningSystemIsDescribedByItsDistribution)
{
    std::ifstream osRelease("/etc/os-release");
    std::string line, prettyName;
    // A later PRETTY_NAME line overrides an earlier one; a missing file yields no lines, and the
    // test is then skipped.
    while (std::getline(osRelease, line))
        if (line.rfind("PRETTY_NAME=\"", 0) == 0)
            prettyName = line.substr(13, line.size() - 14);
    if (prettyName.empty())
        GTEST_SKIP() << "no quoted PRETTY_NAME in /etc/os-release";
    // The description must start with the distribution's name followed by ", Linux "; the kernel
    // version after that is not checked.
    EXPECT_EQ(GetOSDescription().rfind(prettyName + ", Linux ", 0), 0u) << GetOSDescription();
}

TEST_F(AppTest, CreateLogsTheBlockBeforeDirect3DIsMade)
{
    Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
    UseOpenGL();
    CTestApp& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = Log();
    // The fixture's clock fixes this line, so finding it locates the start of the block.
    const size_t block = log.find("Local date/time: 17.03.2026 02 09:08:07");
    ASSERT_NE(block, std::string::npos);
    // The block comes after the timer line and before monitor enumeration; each find returns the
    // first occurrence.
    EXPECT_LT(log.find("Multimedia timer resolution"), block);
    EXPECT_LT(block, log.find("User has administrative rights: no"));
    EXPECT_LT(log.find("User has administrative rights: no"), log.find("Monitor 0 found"));
    app.ReleaseAtExit();
}

}  // namespace
}  // namespace AppTests
