// The description of the machine that the framework writes to the log at start: local time, processor and
// its features, the clock of each core, the operating system, administrator rights and the desktop's
// screensaver settings.
#pragma once

#include <string>

#include "Platform/Win32/SystemInfo.h"
#include "Platform/Win32/WinTypes.h"

// Where the block takes its facts from. The default asks the machine; tests answer with recorded facts.
class CSystemFacts {
public:
    virtual ~CSystemFacts() = default;
    // The measured processor clock in MHz.
    virtual int MeasureCpuSpeed();
    virtual void GetLocalTime(SYSTEMTIME* time);
    virtual DWORD GetProcessorCount();
    virtual bool Cpuid(unsigned leaf, unsigned registers[4]);
    virtual NTSTATUS GetProcessorPower(PROCESSOR_POWER_INFORMATION* records, ULONG bytes);
    virtual std::string GetOSDescription();
    virtual bool IsAdministrator();
    virtual bool GetScreensaverActive(BOOL* active);
    virtual bool GetScreensaverTimeout(int* seconds);
};

// Writes the block with the machine's facts, or with those of the facts installed by SetSystemFacts.
void LogSystemInfo();
void LogSystemInfo(CSystemFacts& facts);
// Installs the facts that LogSystemInfo() reports (null: the machine's again). The object must outlive its use.
void SetSystemFacts(CSystemFacts* facts);

// The version records that the description is composed from.
struct SOSVersionRecords {
    OSVERSIONINFOEXA version;
    SYSTEM_INFO native;
    DWORD productType;  // PRODUCT_UNDEFINED when the system has none
    bool serverR2;      // a Windows Server 2003 R2 system
};

// Composes the description of the system the records describe into `text`; false, leaving `text` empty,
// for unsupported systems (a Windows platform other than NT, or NT 4 and older). A Linux system is
// described by its distribution's name and the kernel's version.
bool BuildOSDescription(const SOSVersionRecords& records, char text[256]);
// The same over the records of the running system.
bool BuildOSDescription(char text[256]);
// The description of the running system, or "Unsupported Windows version".
std::string GetOSDescription();
