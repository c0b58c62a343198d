// Facts about the machine and the operating system in the shape of the Windows calls that report them:
// processors (count, architecture, identification through CPUID, clock per core) and the system's version
// records. On this platform the records describe the Linux system: the platform id is VER_PLATFORM_LINUX,
// the version numbers are those of the kernel and the service-pack text holds the distribution's name.
#pragma once

#include <string>

#include "Platform/Win32/WinTypes.h"

typedef LONG NTSTATUS;
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_NOT_IMPLEMENTED ((NTSTATUS)0xC0000002L)

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// The native form reports the kernel's architecture, the other the process's (they differ for a 32-bit
// build on a 64-bit kernel).
void GetSystemInfo(LPSYSTEM_INFO info);
void GetNativeSystemInfo(LPSYSTEM_INFO info);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
// Not a Windows value: the records describe a Linux system.
#define VER_PLATFORM_LINUX 0x4C4E5800

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_DATACENTER 0x00000080
#define VER_SUITE_PERSONAL 0x00000200
#define VER_SUITE_BLADE 0x00000400
#define VER_SUITE_STORAGE_SERVER 0x00002000
#define VER_SUITE_COMPUTE_SERVER 0x00004000
#define VER_SUITE_WH_SERVER 0x00008000

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// Fills the records when dwOSVersionInfoSize is sizeof(OSVERSIONINFOEXA): the kernel release's first three
// numbers as major, minor and build, and the PRETTY_NAME of os-release (empty when it cannot be read) as
// the service-pack text. FALSE for another size or when the kernel cannot be asked.
BOOL GetVersionExA(LPOSVERSIONINFOEXA info);

// Windows' product types; no Linux system has one, so the call reports PRODUCT_UNDEFINED and FALSE.
#define PRODUCT_UNDEFINED 0x00000000
BOOL GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, DWORD* productType);

// The clock of each processor in MHz, as the power information of Windows gives it.
typedef struct _PROCESSOR_POWER_INFORMATION {
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
} PROCESSOR_POWER_INFORMATION, *PPROCESSOR_POWER_INFORMATION;

typedef enum { ProcessorInformation = 11 } POWER_INFORMATION_LEVEL;

// ProcessorInformation only: one record per processor of GetSystemInfo, from cpufreq (the current and the
// highest clock); where cpufreq is missing, as in many virtual machines, the current clock comes from
// /proc/cpuinfo and stands for the highest as well. STATUS_BUFFER_TOO_SMALL when the output has no room
// for every processor, STATUS_NOT_IMPLEMENTED for other levels or when no clock can be read.
NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID input, ULONG inputLength, PVOID output,
                                ULONG outputLength);

namespace Platform {

// EAX, EBX, ECX and EDX of the CPUID instruction for the leaf (sub-leaf 0); false on processors without it.
bool QueryCpuid(unsigned leaf, unsigned registers[4]);

// True when the process runs with the administrator's rights: its effective user id is 0.
bool IsProcessElevated();

}  // namespace Platform
