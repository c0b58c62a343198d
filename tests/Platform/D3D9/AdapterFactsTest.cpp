// The adapter behind a monitor read from a fake DRM tree.
#include "Platform/D3D9/AdapterFacts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/Files.h"
#include "Support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

HMONITOR Monitor(uintptr_t index)
{
    return reinterpret_cast<HMONITOR>(index);
}

// A DRM tree under a temporary root, which QUILLMERE_SYSFS_ROOT points the queries at.
class AdapterQueryTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root / "class" / "drm"); }
    void Write(const fs::path& relative, const std::string& text)
    {
        TestSupport::WriteFile(root / "class" / "drm" / relative, text + "\n");
    }
    // A card with PCI ids and, when given, its memory.
    void AddCard(const std::string& card, const std::string& vendor, const std::string& device,
                 const std::string& memory)
    {
        Write(fs::path(card) / "device" / "vendor", vendor);
        Write(fs::path(card) / "device" / "device", device);
        if (!memory.empty())
            Write(fs::path(card) / "device" / "mem_info_vram_total", memory);
    }

    TestSupport::TempFolder m_folder{"quillmere-sysfs"};
    fs::path root = m_folder.Path();
    TestSupport::ScopedEnv m_sysfsRoot{"QUILLMERE_SYSFS_ROOT", m_folder.Path()};
};

TEST_F(AdapterQueryTest, UnknownAdapterFailsWithZeroBytes)
{
    DWORD bytes = 1234;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    // A card whose driver does not tell its memory is just as unknown.
    AddCard("card0", "0x8086", "0x3e92", "");
    bytes = 1234;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    bytes = 1234;
    EXPECT_EQ(QueryDxDiagVideoMemory(Monitor(1), &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    // No monitor at all.
    AddCard("card0", "0x1002", "0x67df", "268435456");
    bytes = 1234;
    EXPECT_EQ(QueryAdapterRamWmi(nullptr, &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(AdapterQueryTest, KnownAdapterGivesItsBytesAndIdentifier)
{
    AddCard("card0", "0x1002", "0x67df", "268435456");
    Write("card0-DP-1/status", "connected");
    Write("card0-HDMI-A-1/status", "disconnected");
    DWORD bytes = 0;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 268435456u);
    bytes = 0;
    EXPECT_EQ(QueryDxDiagVideoMemory(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 268435456u);
    WCHAR id[kAdapterDeviceIdLength];
    ASSERT_EQ(GetAdapterDeviceId(Monitor(1), id), S_OK);
    EXPECT_EQ(std::wstring(id), L"PCI\\VEN_1002&DEV_67DF");
    DWORD vendor = 0;
    DWORD device = 0;
    ASSERT_EQ(GetAdapterPciIds(Monitor(1), &vendor, &device), S_OK);
    EXPECT_EQ(vendor, 0x1002u);
    EXPECT_EQ(device, 0x67DFu);
    // Only one monitor is connected, and the machine has another card: monitor 2 is not known.
    AddCard("card1", "0x10de", "0x1b80", "1073741824");
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(2), &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(GetAdapterPciIds(Monitor(2), &vendor, &device), E_FAIL);
    EXPECT_EQ(vendor, 0u);
    EXPECT_EQ(device, 0u);
}

TEST_F(AdapterQueryTest, MonitorsFollowTheConnectedConnectorsOfEachCard)
{
    AddCard("card0", "0x1002", "0x67df", "268435456");
    AddCard("card1", "0x10de", "0x1b80", "1073741824");
    Write("card0-DP-1/status", "connected");
    Write("card1-DP-2/status", "connected");
    Write("card1-DP-3/status", "connected");
    for (uintptr_t monitor : {2u, 3u}) {
        DWORD bytes = 0;
        EXPECT_EQ(QueryAdapterRamWmi(Monitor(monitor), &bytes), S_OK);
        EXPECT_EQ(bytes, 1073741824u) << monitor;
    }
    DWORD bytes = 0;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(4), &bytes), E_FAIL);
}

TEST_F(AdapterQueryTest, LoneCardDrivesHeadlessMonitorsAndLargeMemorySaturates)
{
    // 8 GiB does not fit the count: it must not wrap to 0 (which callers read as "unknown").
    AddCard("card0", "0x1002", "0x73bf", "8589934592");
    DWORD bytes = 0;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 0xFFFFFFFFu);
    // Memory that is not a whole number of megabytes is counted in whole megabytes by the report form.
    AddCard("card0", "0x1002", "0x73bf", "268959744");
    EXPECT_EQ(QueryDxDiagVideoMemory(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 268435456u);
}

TEST_F(AdapterQueryTest, TheRenderersFigureStandsInWhereTheKernelTellsNone)
{
    std::vector<uintptr_t> asked;
    uint64_t rendererBytes = 512ull << 20;
    SetAdapterMemorySource([&](HMONITOR monitor) {
        asked.push_back(reinterpret_cast<uintptr_t>(monitor));
        return rendererBytes;
    });
    // No card known for the monitor, or a card that does not tell its memory: the renderer's figure.
    DWORD bytes = 0;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 512u << 20);
    AddCard("card0", "0x8086", "0x3e92", "");
    rendererBytes = (300ull << 20) + 12345;
    EXPECT_EQ(QueryDxDiagVideoMemory(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 300u << 20);
    // A renderer drawing from 64 GiB of system memory saturates the count like a large card.
    rendererBytes = 64ull << 30;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 0xFFFFFFFFu);
    // The kernel's own figure comes first; no monitor asks nothing.
    AddCard("card0", "0x1002", "0x67df", "268435456");
    asked.clear();
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), S_OK);
    EXPECT_EQ(bytes, 268435456u);
    EXPECT_EQ(QueryAdapterRamWmi(nullptr, &bytes), E_FAIL);
    EXPECT_TRUE(asked.empty());
    // A renderer that tells nothing leaves the memory unknown.
    fs::remove(root / "class" / "drm" / "card0" / "device" / "mem_info_vram_total");
    rendererBytes = 0;
    EXPECT_EQ(QueryAdapterRamWmi(Monitor(1), &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    SetAdapterMemorySource(nullptr);
}

}  // namespace
