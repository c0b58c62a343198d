// The machine facts in the shape of the Windows calls: version records of the Linux system, processor
// records and CPUID.
#include "Platform/Win32/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>
#include <vector>

namespace {

// GetVersionExA must refuse the zeroed record because its size field is 0. With the size set, it
// reports the Linux platform and a major.minor pair that uname's release must start with, so major
// 6 and minor 1 need a release beginning with 6.1.
TEST(SystemInfo, VersionRecordsDescribeTheKernel)
{
    OSVERSIONINFOEXA version{};
    EXPECT_FALSE(GetVersionExA(&version));  // the size must be set
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, DWORD(VER_PLATFORM_LINUX));
    utsname system;
    ASSERT_EQ(uname(&system), 0);
    const std::string release = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion);
    EXPECT_EQ(std::string(system.release).rfind(release, 0), 0u) << system.release;

    // Starting at 99 proves that the failing call still writes PRODUCT_UNDEFINED.
    DWORD product = 99;
    EXPECT_FALSE(GetProductInfo(6, 1, 0, 0, &product));
    EXPECT_EQ(product, DWORD(PRODUCT_UNDEFINED));
}

TEST(SystemInfo, ProcessorRecordsCoverEveryProcessor)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    ASSERT_GE(system.dwNumberOfProcessors, 1u);
    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);
    EXPECT_EQ(native.dwNumberOfProcessors, system.dwNumberOfProcessors);
    // The architectures are compared only in builds with 8-byte pointers; in other builds the two
    // records may differ.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(native.wProcessorArchitecture, system.wProcessorArchitecture);
    }

    std::vector<PROCESSOR_POWER_INFORMATION> records(system.dwNumberOfProcessors);
    // The exact room for one record per processor, e.g. 4 × the record size for 4 processors; one
    // byte less must be refused.
    const ULONG bytes = ULONG(records.size() * sizeof(PROCESSOR_POWER_INFORMATION));
    EXPECT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.data(), bytes - 1),
              STATUS_BUFFER_TOO_SMALL);
    // A level other than ProcessorInformation is refused even when the buffer has enough room.
    EXPECT_EQ(CallNtPowerInformation(POWER_INFORMATION_LEVEL(12), nullptr, 0, records.data(), bytes),
              STATUS_NOT_IMPLEMENTED);
    const NTSTATUS status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.data(), bytes);
    if (status == STATUS_NOT_IMPLEMENTED)
        GTEST_SKIP() << "no processor clock readable here";
    ASSERT_EQ(status, STATUS_SUCCESS);
    bool anyClock = false;
    // Record i must carry processor number i, but only one processor needs a nonzero current and
    // maximum clock.
    for (ULONG i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].Number, i);
        anyClock = anyClock || (records[i].CurrentMhz > 0 && records[i].MaxMhz > 0);
    }
    EXPECT_TRUE(anyClock);
}

TEST(SystemInfo, CpuidAnswersOnX86Only)
{
    unsigned leaf0[4] = {};
#if defined(__x86_64__) || defined(__i386__)
    // Leaf 0 gives the highest standard leaf in element 0 and the vendor text in elements 1, 3 and
    // 2, 4 bytes each; none of those 12 bytes may be zero.
    ASSERT_TRUE(Platform::QueryCpuid(0, leaf0));
    char vendor[13] = {};
    memcpy(vendor, &leaf0[1], 4);
    memcpy(vendor + 4, &leaf0[3], 4);
    memcpy(vendor + 8, &leaf0[2], 4);
    EXPECT_EQ(strlen(vendor), 12u);
    // A leaf above the highest standard one does not exist.
    unsigned beyond[4] = {};
    EXPECT_FALSE(Platform::QueryCpuid(leaf0[0] + 1, beyond));
#else
    EXPECT_FALSE(Platform::QueryCpuid(0, leaf0));
#endif
}

}  // namespace
