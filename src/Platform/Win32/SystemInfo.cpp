/*
 * Answers the Windows system-information calls from Linux sources. Page size and processor count
 * come from sysconf, the kernel's architecture and release from uname, and the distribution name
 * from os-release. Clock speeds come from cpufreq in sysfs, with /proc/cpuinfo as the fallback.
 * The helpers turn a missing or unreadable source into zero, an empty string or an unknown
 * architecture, so only CallNtPowerInformation reports a failure for lack of data.
 */
#include "Platform/Win32/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

WORD ArchitectureOf(const char* machine)
{
    if (strcmp(machine, "x86_64") == 0)
        return PROCESSOR_ARCHITECTURE_AMD64;
    if (strcmp(machine, "aarch64") == 0)
        return PROCESSOR_ARCHITECTURE_ARM64;
    if (strncmp(machine, "arm", 3) == 0)
        return PROCESSOR_ARCHITECTURE_ARM;
    if (strcmp(machine, "ia64") == 0)
        return PROCESSOR_ARCHITECTURE_IA64;
    // Matches i386, i486, i586 and i686: for "i686", machine + 2 is "86".
    if (machine[0] == 'i' && strcmp(machine + 2, "86") == 0)
        return PROCESSOR_ARCHITECTURE_INTEL;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

WORD ProcessArchitecture()
{
#if defined(__x86_64__)
    // Fixed at compile time: the architecture the binary was built for, whatever the kernel is.
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    return PROCESSOR_ARCHITECTURE_ARM;
#else
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

void FillCommon(LPSYSTEM_INFO info)
{
    *info = SYSTEM_INFO{};
    info->dwPageSize = DWORD(sysconf(_SC_PAGESIZE));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, so any non-positive answer counts as one processor.
    info->dwNumberOfProcessors = processors > 0 ? DWORD(processors) : 1;
}

// The value of one KEY=value line of os-release, without its quotes.
std::string OsReleaseValue(const char* key)
{
    // The first file that opens settles the answer, even when it lacks the key; the second path is
    // read only when the first cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        const std::string prefix = std::string(key) + "=";
        while (std::getline(file, line)) {
            // The key must start the line and be followed directly by "=", so "NAME" does not
            // match "PRETTY_NAME=".
            if (line.rfind(prefix, 0) != 0)
                continue;
            std::string value = line.substr(prefix.size());
            // Only a matching pair of quotes is stripped: "X Y" in double quotes becomes X Y,
            // while a lone quote is kept.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        if (file.is_open())
            return std::string();
    }
    return std::string();
}

// A whole number in a sysfs file, or 0.
ULONG ReadNumber(const std::string& path)
{
    std::ifstream file(path);
    unsigned long value = 0;
    return file >> value ? ULONG(value) : 0;
}

// The "cpu MHz" of each processor in /proc/cpuinfo, in processor order.
std::vector<ULONG> CpuinfoMhz()
{
    std::ifstream file("/proc/cpuinfo");
    std::vector<ULONG> mhz;
    std::string line;
    while (std::getline(file, line)) {
        double value = 0;
        if (line.rfind("cpu MHz", 0) == 0 && sscanf(line.c_str() + line.find(':') + 1, "%lf", &value) == 1)
            mhz.push_back(ULONG(value + 0.5));
    }
    return mhz;
}

}  // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    FillCommon(info);
    info->wProcessorArchitecture = ProcessArchitecture();
}

void GetNativeSystemInfo(LPSYSTEM_INFO info)
{
    FillCommon(info);
    utsname system;
    info->wProcessorArchitecture =
        uname(&system) == 0 ? ArchitectureOf(system.machine) : PROCESSOR_ARCHITECTURE_UNKNOWN;
}

BOOL GetVersionExA(LPOSVERSIONINFOEXA info)
{
    utsname system;
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA) || uname(&system) != 0)
        return FALSE;
    *info = OSVERSIONINFOEXA{};
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    info->dwPlatformId = VER_PLATFORM_LINUX;
    unsigned major = 0, minor = 0, build = 0;
    // Parts that are absent stay 0: a release of "6.1" gives 6, 1, 0, and "5.15.0-91-generic"
    // gives 5, 15, 0.
    sscanf(system.release, "%u.%u.%u", &major, &minor, &build);
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", OsReleaseValue("PRETTY_NAME").c_str());
    return TRUE;
}

BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD* productType)
{
    if (productType != nullptr)
        *productType = PRODUCT_UNDEFINED;
    return FALSE;
}

NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID output, ULONG outputLength)
{
    if (level != ProcessorInformation)
        return STATUS_NOT_IMPLEMENTED;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // Room for a record per processor is checked before anything is written.
    if (output == nullptr || outputLength < system.dwNumberOfProcessors * sizeof(PROCESSOR_POWER_INFORMATION))
        return STATUS_BUFFER_TOO_SMALL;
    const std::vector<ULONG> cpuinfo = CpuinfoMhz();
    auto* records = static_cast<PPROCESSOR_POWER_INFORMATION>(output);
    bool anyClock = false;
    for (ULONG i = 0; i < system.dwNumberOfProcessors; ++i) {
        const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/";
        PROCESSOR_POWER_INFORMATION record{};
        record.Number = i;
        // cpufreq reports kHz; a missing file reads as 0 and triggers the fallbacks below.
        record.CurrentMhz = ReadNumber(folder + "scaling_cur_freq") / 1000;
        record.MaxMhz = ReadNumber(folder + "cpuinfo_max_freq") / 1000;
        // /proc/cpuinfo lists processors in order, so entry i stands for cpu i; the highest clock
        // then falls back to the current one.
        if (record.CurrentMhz == 0 && i < cpuinfo.size())
            record.CurrentMhz = cpuinfo[i];
        if (record.MaxMhz == 0)
            record.MaxMhz = record.CurrentMhz;
        record.MhzLimit = record.MaxMhz;
        anyClock = anyClock || record.CurrentMhz != 0;
        records[i] = record;
    }
    // The records are written even when no clock could be read.
    return anyClock ? STATUS_SUCCESS : STATUS_NOT_IMPLEMENTED;
}

namespace Platform {

bool QueryCpuid(unsigned leaf, unsigned registers[4])
{
#if defined(__x86_64__) || defined(__i386__)
    // The highest leaf of the range (standard or extended) tells whether this one exists.
    if (__get_cpuid_max(leaf & 0x80000000u, nullptr) < leaf)
        return false;
    // Always sub-leaf 0, even for leaves that have several.
    __cpuid_count(leaf, 0, registers[0], registers[1], registers[2], registers[3]);
    return true;
#else
    (void)leaf;
    (void)registers;
    return false;
#endif
}

bool IsProcessElevated()
{
    return geteuid() == 0;
}

}  // namespace Platform
