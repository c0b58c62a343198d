/*
 * Writes a block of machine facts to the log and composes the operating system's description from
 * its version records. LogSystemInfo() reports through the CSystemFacts installed by
 * SetSystemFacts, or through a default one that asks the machine. Every fact in the block comes
 * through that object's virtual calls, so a subclass can answer with recorded values.
 * BuildOSDescription chooses a Linux or Windows text by platform id. The Windows text is chosen by
 * major and minor version, then refined by product type, suite mask and native architecture, and
 * copied into a 256-byte buffer.
 */
#include "D3DApplication/SystemInfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/Power/Power.h"
#include "Utils/Log.h"
#include "Utils/SystemHelpers.h"
#include "Utils/Timer.h"

namespace {

// The object LogSystemInfo() reports through; it is not owned here. When null, each call builds a
// temporary default CSystemFacts.
CSystemFacts* g_pInstalledFacts = nullptr;

// Pairs a product-type number from GetProductInfo with the edition text appended after the version
// name.
struct SProductName {
    DWORD type;
    const char* text;
};

// Edition texts for major version 10, looked up by productType. A type missing from the table adds
// nothing.
const SProductName kWindows10Products[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "Enterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// Edition texts for major version 6. Types 4 and 10 both give "Enterprise Edition"; no type
// appears twice.
const SProductName kWindows6Products[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {10, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

template <size_t N>
const char* ProductText(const SProductName (&table)[N], DWORD type)
{
    for (const SProductName& entry : table)
        if (entry.type == type)
            return entry.text;
    return "";
}

bool IsWorkstation(const OSVERSIONINFOEXA& version)
{
    return version.wProductType == VER_NT_WORKSTATION;
}

bool HasSuite(const OSVERSIONINFOEXA& version, WORD suite)
{
    // True when any bit of `suite` is set in the mask; every caller passes a single VER_SUITE
    // flag.
    return (version.wSuiteMask & suite) != 0;
}

std::string Windows10Text(const SOSVersionRecords& records)
{
    std::string text;
    // Only minor version 0 gets a base name. Any other minor leaves just the edition text, or
    // nothing.
    if (records.version.dwMinorVersion == 0)
        text = IsWorkstation(records.version) ? "Windows 10 " : "Windows Server 2016 ";
    return text + ProductText(kWindows10Products, records.productType);
}

std::string Windows6Text(const SOSVersionRecords& records)
{
    const OSVERSIONINFOEXA& version = records.version;
    std::string text;
    // Minor 0 gives Vista or Server 2008. Minors 1 and 2 give Server 2008 R2 for any
    // non-workstation, else Windows 7 (minor 1) or Windows 8 (minor 2). Other minors keep only the
    // edition text.
    if (version.dwMinorVersion == 0)
        text = IsWorkstation(version) ? "Windows Vista " : "Windows Server 2008 ";
    else if (version.dwMinorVersion == 1 || version.dwMinorVersion == 2)
        text = !IsWorkstation(version)       ? "Windows Server 2008 R2 "
               : version.dwMinorVersion == 1 ? "Windows 7 "
                                             : "Windows 8 ";
    return text + ProductText(kWindows6Products, records.productType);
}

// Decides the architecture first, because Itanium and x64 have their own names. An Itanium system
// with neither the datacenter nor the enterprise bit yields an empty edition.
std::string Server2003Edition(const OSVERSIONINFOEXA& version, WORD architecture)
{
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
        if (HasSuite(version, VER_SUITE_DATACENTER))
            return "Datacenter Edition for Itanium-based Systems";
        return HasSuite(version, VER_SUITE_ENTERPRISE) ? "Enterprise Edition for Itanium-based Systems" : "";
    }
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        if (HasSuite(version, VER_SUITE_DATACENTER))
            return "Datacenter x64 Edition";
        return HasSuite(version, VER_SUITE_ENTERPRISE) ? "Enterprise x64 Edition" : "Standard x64 Edition";
    }
    // The suite bits are tested in a fixed order: compute cluster, datacenter, enterprise, blade.
    // The first set bit wins, and none gives Standard Edition, so a mask with both datacenter and
    // enterprise reads Datacenter.
    if (HasSuite(version, VER_SUITE_COMPUTE_SERVER))
        return "Compute Cluster Edition";
    if (HasSuite(version, VER_SUITE_DATACENTER))
        return "Datacenter Edition";
    if (HasSuite(version, VER_SUITE_ENTERPRISE))
        return "Enterprise Edition";
    return HasSuite(version, VER_SUITE_BLADE) ? "Web Edition" : "Standard Edition";
}

std::string Windows5Text(const SOSVersionRecords& records)
{
    const OSVERSIONINFOEXA& version = records.version;
    const WORD architecture = records.native.wProcessorArchitecture;
    // Version 5.2 covers several products. The R2 flag from the records is tested first, then the
    // storage and home server suites, then an x64 workstation; anything else is Server 2003.
    if (version.dwMinorVersion == 2) {
        std::string text;
        if (records.serverR2)
            text = "Windows Server 2003 R2, ";
        else if (HasSuite(version, VER_SUITE_STORAGE_SERVER))
            text = "Windows Storage Server 2003";
        else if (HasSuite(version, VER_SUITE_WH_SERVER))
            text = "Windows Home Server";
        else if (IsWorkstation(version) && architecture == PROCESSOR_ARCHITECTURE_AMD64)
            text = "Windows XP Professional x64 Edition";
        else
            text = "Windows Server 2003, ";
        // Every non-workstation text gets its edition appended. For example, R2 on x64 with the
        // enterprise bit gives "Windows Server 2003 R2, Enterprise x64 Edition".
        if (!IsWorkstation(version))
            text += Server2003Edition(version, architecture);
        return text;
    }
    // For 5.1, the personal suite bit picks Home Edition; otherwise the text is Professional.
    if (version.dwMinorVersion == 1)
        return std::string("Windows XP ") + (HasSuite(version, VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    if (version.dwMinorVersion == 0) {
        if (IsWorkstation(version))
            return "Windows 2000 Professional";
        if (HasSuite(version, VER_SUITE_DATACENTER))
            return "Windows 2000 Datacenter Server";
        return HasSuite(version, VER_SUITE_ENTERPRISE) ? "Windows 2000 Advanced Server" : "Windows 2000 Server";
    }
    // Any other 5.x minor gives no product text, but WindowsText still appends the service pack
    // and build.
    return "";
}

// Starts with a comma so the caller can append it directly. An architecture other than x64 or x86
// adds nothing.
const char* BitnessText(WORD architecture)
{
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64)
        return ", 64-bit";
    return architecture == PROCESSOR_ARCHITECTURE_INTEL ? ", 32-bit" : "";
}

std::string LinuxText(const SOSVersionRecords& records)
{
    const OSVERSIONINFOEXA& version = records.version;
    // 64 bytes hold the longest form: ", Linux " plus three ten-digit values and two dots is 40
    // characters.
    char kernel[64];
    snprintf(kernel, sizeof kernel, ", Linux %u.%u.%u", version.dwMajorVersion, version.dwMinorVersion,
             version.dwBuildNumber);
    // The distribution's name travels in szCSDVersion, with "Linux" when it is empty. For example,
    // 5.15.0 with no name on x64 gives "Linux, Linux 5.15.0, 64-bit".
    const std::string name = version.szCSDVersion[0] != '\0' ? version.szCSDVersion : "Linux";
    return name + kernel + BitnessText(records.native.wProcessorArchitecture);
}

// Joins "Microsoft ", the product name chosen by major version, the service pack text, the build
// and, above version 5, the bitness. For example, a 10.0 workstation with product 48, build 19045,
// x64 and no service pack gives "Microsoft Windows 10 Pro (build 19045), 64-bit".
std::string WindowsText(const SOSVersionRecords& records)
{
    const OSVERSIONINFOEXA& version = records.version;
    std::string text = "Microsoft ";
    if (version.dwMajorVersion == 10)
        text += Windows10Text(records);
    else if (version.dwMajorVersion == 6)
        text += Windows6Text(records);
    else if (version.dwMajorVersion == 5)
        text += Windows5Text(records);
    if (version.szCSDVersion[0] != '\0')
        text += std::string(" ") + version.szCSDVersion;
    text += " (build " + std::to_string(int(version.dwBuildNumber)) + ")";
    // Version 5 texts get no bitness suffix; the x64 ones name it inside the edition.
    if (version.dwMajorVersion > 5)
        text += BitnessText(records.native.wProcessorArchitecture);
    return text;
}

// The vendor's 12 characters (EBX, EDX, ECX of leaf 0).
std::string VendorText(const unsigned leaf0[4])
{
    // Thirteen zeroed bytes keep the 12 copied characters terminated. Register slots 0 to 3 hold
    // EAX, EBX, ECX, EDX, hence the copy order 1, 3, 2.
    char vendor[13] = {};
    memcpy(vendor, &leaf0[1], 4);
    memcpy(vendor + 4, &leaf0[3], 4);
    memcpy(vendor + 8, &leaf0[2], 4);
    return vendor;
}

// The brand of leaves 0x80000002 to 0x80000004, trailing blanks removed.
std::string BrandText(CSystemFacts& facts)
{
    // Three leaves of 16 bytes fill 48 characters, and the zeroed 49th byte ends the string even
    // when the brand uses all 48. Each register buffer starts zeroed, and the Cpuid result is not
    // checked.
    char brand[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
        unsigned registers[4] = {};
        facts.Cpuid(0x80000002u + i, registers);
        memcpy(brand + 16 * i, registers, 16);
    }
    std::string text = brand;
    // find_last_not_of gives npos for an empty or all-blank brand, and npos + 1 wraps to 0, so the
    // whole text is erased. Otherwise everything after the last non-blank character is removed.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Only AMD and Intel get vendor-specific feature bits; any other vendor string is Other.
enum class EVendor { Amd, Intel, Other };

// Each name carries its own trailing blank. Leaf 1 is read only when the highest standard leaf
// reaches it, and leaf 0x80000001 only for AMD when the extended maximum reaches it. A failed
// Cpuid skips that group.
std::string FeatureText(CSystemFacts& facts, EVendor vendor, unsigned maxStandard, unsigned maxExtended)
{
    std::string text;
    // Appends `name` when bit `bit` of `reg` is set. For example, an edx with bits 0 and 23 set
    // adds "FPU MMX ".
    auto add = [&text](unsigned reg, int bit, const char* name) {
        if ((reg >> bit) & 1u)
            text += name;
    };
    unsigned leaf1[4] = {};
    if (maxStandard >= 1 && facts.Cpuid(1, leaf1)) {
        const unsigned ecx = leaf1[2], edx = leaf1[3];
        add(edx, 0, "FPU ");
        add(edx, 23, "MMX ");
        add(edx, 25, "SSE ");
        add(edx, 26, "SSE2 ");
        add(ecx, 0, "SSE3 ");
        // SSSE3 and EST are tested only for Intel; AMD gets its extended-leaf bits below instead.
        if (vendor == EVendor::Intel) {
            add(ecx, 9, "SSSE3 ");
            add(ecx, 7, "EST ");
        }
        add(edx, 28, "HTT ");
    }
    unsigned extended[4] = {};
    if (vendor == EVendor::Amd && maxExtended >= 0x80000001u && facts.Cpuid(0x80000001u, extended)) {
        add(extended[3], 31, "3DNow! ");
        add(extended[3], 30, "Ex3DNow! ");
        add(extended[3], 22, "MmxExt ");
    }
    return text;
}

// Reads leaf 0 first, because its EAX is the highest standard leaf and its other registers hold
// the vendor. Without cpuid, the vendor is empty, the type is Other and the extended maximum is 0,
// so only "CPU: " is logged and no feature line.
void LogProcessor(CSystemFacts& facts)
{
    unsigned leaf0[4] = {};
    const bool hasCpuid = facts.Cpuid(0, leaf0);
    const std::string vendorText = hasCpuid ? VendorText(leaf0) : "";
    const EVendor vendor = vendorText == "AuthenticAMD"   ? EVendor::Amd
                           : vendorText == "GenuineIntel" ? EVendor::Intel
                                                          : EVendor::Other;
    unsigned extended0[4] = {};
    // The highest extended leaf, from EAX of 0x80000000. The brand string needs leaves up to
    // 0x80000004.
    const unsigned maxExtended = hasCpuid && facts.Cpuid(0x80000000u, extended0) ? extended0[0] : 0;
    if (maxExtended >= 0x80000004u)
        LogPrintf(g_Log, "CPU: %s (%s)\n", BrandText(facts).c_str(), vendorText.c_str());
    else
        LogPrintf(g_Log, "CPU: %s\n", vendorText.c_str());
    const std::string features = hasCpuid ? FeatureText(facts, vendor, leaf0[0], maxExtended) : "";
    if (!features.empty())
        LogPrintf(g_Log, " features: %s\n", features.c_str());
}

// Asks for one record per processor in `processors`, the count LogSystemInfo got from
// GetProcessorCount, and passes the byte size of that same vector. A failure logs the status in
// hex, and then no core lines follow.
void LogCoreClocks(CSystemFacts& facts, DWORD processors)
{
    std::vector<PROCESSOR_POWER_INFORMATION> records(processors);
    const NTSTATUS status =
        facts.GetProcessorPower(records.data(), ULONG(records.size() * sizeof(PROCESSOR_POWER_INFORMATION)));
    if (status != STATUS_SUCCESS) {
        LogPrintf(g_Log, "CallNtPowerInformation call failed (error: %x).\n", unsigned(status));
        return;
    }
    for (DWORD i = 0; i < processors; ++i)
        LogPrintf(g_Log, " core %i frequency: current %u Mhz, maximum %u Mhz\n", int(i), records[i].CurrentMhz,
                  records[i].MaxMhz);
}

// Each setting is logged only when its query succeeds; a failed query is left out without a
// message.
void LogScreensaver(CSystemFacts& facts)
{
    BOOL active = FALSE;
    if (facts.GetScreensaverActive(&active))
        LogPrintf(g_Log, "Screensaver active: %s\n", active ? "yes" : "no");
    int timeout = 0;
    if (facts.GetScreensaverTimeout(&timeout))
        LogPrintf(g_Log, "Screensaver timeout: %i\n", timeout);
}

}  // namespace

int CSystemFacts::MeasureCpuSpeed()
{
    return GetCPUSpeed();
}

void CSystemFacts::GetLocalTime(SYSTEMTIME* time)
{
    TimerGetLocalTime(time);
}

DWORD CSystemFacts::GetProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

bool CSystemFacts::Cpuid(unsigned leaf, unsigned registers[4])
{
    return Platform::QueryCpuid(leaf, registers);
}

NTSTATUS CSystemFacts::GetProcessorPower(PROCESSOR_POWER_INFORMATION* records, ULONG bytes)
{
    // ProcessorInformation takes no input buffer. The output must hold one record per processor in
    // `bytes`.
    return CallNtPowerInformation(ProcessorInformation, nullptr, 0, records, bytes);
}

std::string CSystemFacts::GetOSDescription()
{
    return ::GetOSDescription();
}

bool CSystemFacts::IsAdministrator()
{
    return Platform::IsProcessElevated();
}

bool CSystemFacts::GetScreensaverActive(BOOL* active)
{
    // SystemParametersInfoA writes the value through the pointer and returns nonzero on success,
    // which is turned into bool here.
    return SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, active, 0) != FALSE;
}

bool CSystemFacts::GetScreensaverTimeout(int* seconds)
{
    return SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, seconds, 0) != FALSE;
}

void SetSystemFacts(CSystemFacts* facts)
{
    // Stores the pointer without taking ownership. Null sends LogSystemInfo() back to a temporary
    // default object.
    g_pInstalledFacts = facts;
}

void LogSystemInfo()
{
    if (g_pInstalledFacts != nullptr) {
        LogSystemInfo(*g_pInstalledFacts);
        return;
    }
    // No object is installed, so a default one answers and lives only for this call.
    CSystemFacts machine;
    LogSystemInfo(machine);
}

void LogSystemInfo(CSystemFacts& facts)
{
    // The order of calls on `facts` is fixed: speed, time, processor count, cpuid, power, OS,
    // administrator, screensaver. The speed is measured first but logged after the core clocks.
    const int mhz = facts.MeasureCpuSpeed();
    SYSTEMTIME now{};
    facts.GetLocalTime(&now);
    // Printed as day.month.year, then the day-of-week number, then hours:minutes:seconds, each
    // padded to two digits.
    LogPrintf(g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);
    const DWORD processors = facts.GetProcessorCount();
    LogProcessor(facts);
    LogCoreClocks(facts, processors);
    LogPrintf(g_Log, "CPU ~ %i Mhz.\n", mhz);
    LogPrintf(g_Log, "%s\n", facts.GetOSDescription().c_str());
    LogPrintf(g_Log, "User has administrative rights: %s\n", facts.IsAdministrator() ? "yes" : "no");
    LogScreensaver(facts);
}

bool BuildOSDescription(const SOSVersionRecords& records, char text[256])
{
    // The buffer is emptied first, so it reads empty on the false return. The Linux id is tested
    // before NT, and NT 4 or older, like any other platform, is refused.
    text[0] = '\0';
    const OSVERSIONINFOEXA& version = records.version;
    std::string description;
    if (version.dwPlatformId == VER_PLATFORM_LINUX)
        description = LinuxText(records);
    else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4)
        description = WindowsText(records);
    else
        return false;
    // snprintf cuts a description longer than 255 characters and always terminates it.
    snprintf(text, 256, "%s", description.c_str());
    return true;
}

bool BuildOSDescription(char text[256])
{
    SOSVersionRecords records{};
    // Setting the size to the EX structure asks for the extended fields the composition reads:
    // product type, suite mask and service pack numbers.
    records.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(&records.version)) {
        // Nothing to describe: the composition produces no text.
        text[0] = '\0';
        return true;
    }
    // The native architecture decides the bitness and the x64 or Itanium edition names.
    GetNativeSystemInfo(&records.native);
    // productType is derived from the version and service pack numbers; the edition tables then
    // look it up.
    GetProductInfo(records.version.dwMajorVersion, records.version.dwMinorVersion, records.version.wServicePackMajor,
                   records.version.wServicePackMinor, &records.productType);
    return BuildOSDescription(records, text);
}

std::string GetOSDescription()
{
    char text[256];
    // False means the platform or version was refused, so the fixed text stands in its place.
    if (!BuildOSDescription(text))
        return "Unsupported Windows version";
    return text;
}
