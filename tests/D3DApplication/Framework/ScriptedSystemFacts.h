// Machine facts answered from a script, so that the system-information block is the same on every machine
// and costs no clock measurement (which would never end on a fake clock).
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "D3DApplication/SystemInfo.h"

namespace AppTests {

class CScriptedSystemFacts : public CSystemFacts {
public:
    int MeasureCpuSpeed() override { return m_cpuMhz; }
    void GetLocalTime(SYSTEMTIME* time) override { *time = m_localTime; }
    DWORD GetProcessorCount() override { return DWORD(m_cores.size()); }
    bool Cpuid(unsigned leaf, unsigned registers[4]) override
    {
        const auto found = m_cpuid.find(leaf);
        if (found == m_cpuid.end())
            return false;
        memcpy(registers, found->second.data(), 16);
        return true;
    }
    NTSTATUS GetProcessorPower(PROCESSOR_POWER_INFORMATION* records, ULONG bytes) override
    {
        if (m_powerStatus != STATUS_SUCCESS)
            return m_powerStatus;
        if (bytes < m_cores.size() * sizeof(PROCESSOR_POWER_INFORMATION))
            return STATUS_BUFFER_TOO_SMALL;
        std::copy(m_cores.begin(), m_cores.end(), records);
        return STATUS_SUCCESS;
    }
    std::string GetOSDescription() override { return m_osDescription; }
    bool IsAdministrator() override { return m_administrator; }
    bool GetScreensaverActive(BOOL* active) override
    {
        *active = m_screensaverActive;
        return m_hasScreensaver;
    }
    bool GetScreensaverTimeout(int* seconds) override
    {
        *seconds = m_screensaverTimeout;
        return m_hasScreensaver;
    }

    // Leaf 0 of a processor with this 12-character vendor and highest standard leaf.
    void SetVendor(const char* vendor, unsigned maxLeaf)
    {
        std::array<unsigned, 4> leaf{maxLeaf, 0, 0, 0};
        memcpy(&leaf[1], vendor, 4);
        memcpy(&leaf[3], vendor + 4, 4);
        memcpy(&leaf[2], vendor + 8, 4);
        m_cpuid[0] = leaf;
    }
    // Leaves 0x80000002 to 0x80000004 holding the brand (padded with zeros to 48 characters).
    void SetBrand(const std::string& brand)
    {
        char text[48] = {};
        memcpy(text, brand.data(), std::min<size_t>(brand.size(), 48));
        for (unsigned i = 0; i < 3; ++i)
            memcpy(m_cpuid[0x80000002u + i].data(), text + 16 * i, 16);
    }

    int m_cpuMhz = 2400;
    SYSTEMTIME m_localTime{2026, 3, 2, 17, 9, 8, 7, 0};
    std::map<unsigned, std::array<unsigned, 4>> m_cpuid;
    std::vector<PROCESSOR_POWER_INFORMATION> m_cores{{0, 3000, 2400, 3000, 0, 0}};
    NTSTATUS m_powerStatus = STATUS_SUCCESS;
    std::string m_osDescription = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0, 64-bit";
    bool m_administrator = false;
    bool m_hasScreensaver = false;
    BOOL m_screensaverActive = FALSE;
    int m_screensaverTimeout = 0;
};

}  // namespace AppTests
