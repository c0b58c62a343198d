/*
 * Finds the DRM card folder under the sysfs root that drives a monitor, then reads facts from that
 * card's device files. FindAdapterFolder orders the cards by number, gives each one slot per
 * connected connector, and picks the slot the monitor handle's value indexes. GetAdapterPciIds and
 * GetAdapterDeviceId read the vendor and device files. QueryMemory reads the card's memory total,
 * and otherwise asks the source set through SetAdapterMemorySource, which is kept under a mutex.
 * After checking their output pointers, the queries zero their outputs, so later failures leave
 * zeros or an empty string.
 */
#include "Platform/D3D9/AdapterFacts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMegabyte = 1048576;

fs::path SysfsRoot()
{
    const char* root = std::getenv("QUILLMERE_SYSFS_ROOT");
    return root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/sys");
}

std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

// The number of "cardN", or -1 for any other name (connectors are "cardN-<connector>").
int CardNumber(const std::string& name)
{
    // Accepts "card" plus one to four digits: "card12" gives 12, while "card", "card0-DP-1" and
    // "card12345" give -1; the length cap keeps atoi within int.
    if (name.size() < 5 || name.compare(0, 4, "card") != 0)
        return -1;
    if (!std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }) || name.size() > 8)
        return -1;
    return std::atoi(name.c_str() + 4);
}

// The DRM card folder that drives the monitor; empty when none is known.
fs::path FindAdapterFolder(HMONITOR monitor)
{
    // The handle's value serves as a 1-based slot number and is never dereferenced; 0 finds
    // nothing.
    auto index = reinterpret_cast<uintptr_t>(monitor);
    std::error_code error;
    fs::path drm = SysfsRoot() / "class" / "drm";
    if (index == 0 || !fs::is_directory(drm, error))
        return {};
    std::vector<std::pair<int, std::string>> cards;
    std::vector<std::string> connectors;
    for (const auto& entry : fs::directory_iterator(drm, error)) {
        std::string name = entry.path().filename().string();
        int number = CardNumber(name);
        if (number >= 0)
            cards.emplace_back(number, name);
        else if (name.compare(0, 4, "card") == 0 && ReadFirstLine(entry.path() / "status") == "connected")
            connectors.push_back(name);
    }
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> owners;
    for (const auto& card : cards) {
        std::vector<std::string> own;
        for (const auto& connector : connectors)
            if (connector.compare(0, card.second.size() + 1, card.second + "-") == 0)
                own.push_back(connector);
        std::sort(own.begin(), own.end());
        // Each card fills one slot per connected connector. Example: card0 with two connected and
        // card1 with one give owners card0, card0, card1, so monitor 3 maps to card1 and monitor 4
        // to nothing.
        owners.insert(owners.end(), own.size(), card.second);
    }
    if (index <= owners.size())
        return drm / owners[index - 1];
    // Used only when no connector is connected at all and exactly one card exists; that card then
    // answers for any nonzero monitor.
    if (owners.empty() && cards.size() == 1)
        return drm / cards[0].second;
    return {};
}

// "0x1002" read as 0x1002; -1 when the file is missing or holds no hex number.
long ReadHexId(const fs::path& file)
{
    std::string text = ReadFirstLine(file);
    char* end = nullptr;
    // strtol in base 16 also accepts a 0x prefix, so "0x1002" gives 4098; text with no digits, or
    // a value outside 0 to 0xFFFF, gives -1.
    long value = std::strtol(text.c_str(), &end, 16);
    return text.empty() || end == text.c_str() || value < 0 || value > 0xFFFF ? -1 : value;
}

// The adapter's memory in bytes; 0 when the driver does not tell it.
uint64_t ReadAdapterMemory(const fs::path& card)
{
    std::string text = ReadFirstLine(card / "device" / "mem_info_vram_total");
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::mutex g_SourceLock;
AdapterMemorySource g_MemorySource;

// The source is copied under the lock and called outside it, so a slow source does not hold the
// lock and one that calls SetAdapterMemorySource does not deadlock.
uint64_t RendererMemory(HMONITOR monitor)
{
    AdapterMemorySource source;
    {
        std::lock_guard<std::mutex> lock(g_SourceLock);
        source = g_MemorySource;
    }
    return source ? source(monitor) : 0;
}

HRESULT QueryMemory(HMONITOR monitor, DWORD* bytes, uint64_t unit)
{
    if (bytes == nullptr)
        return E_FAIL;
    *bytes = 0;
    if (monitor == nullptr)
        return E_FAIL;
    fs::path card = FindAdapterFolder(monitor);
    uint64_t memory = card.empty() ? 0 : ReadAdapterMemory(card);
    if (memory == 0)
        memory = RendererMemory(monitor);
    // Rounds down to whole units: with megabytes, 536870917 bytes become 536870912, and less than
    // one megabyte becomes 0 and fails.
    memory = memory / unit * unit;
    if (memory == 0)
        return E_FAIL;
    *bytes = DWORD(std::min<uint64_t>(memory, 0xFFFFFFFFu));
    return S_OK;
}

}  // namespace

void SetAdapterMemorySource(AdapterMemorySource source)
{
    std::lock_guard<std::mutex> lock(g_SourceLock);
    g_MemorySource = std::move(source);
}

HRESULT GetAdapterPciIds(HMONITOR monitor, DWORD* vendorId, DWORD* deviceId)
{
    if (vendorId == nullptr || deviceId == nullptr)
        return E_FAIL;
    *vendorId = *deviceId = 0;
    fs::path card = FindAdapterFolder(monitor);
    if (card.empty())
        return E_FAIL;
    long vendor = ReadHexId(card / "device" / "vendor");
    long device = ReadHexId(card / "device" / "device");
    if (vendor < 0 || device < 0)
        return E_FAIL;
    *vendorId = DWORD(vendor);
    *deviceId = DWORD(device);
    return S_OK;
}

HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR identifier[kAdapterDeviceIdLength])
{
    if (identifier == nullptr)
        return E_FAIL;
    // Emptied first, so a failure leaves an empty string; swprintf writes at most
    // kAdapterDeviceIdLength wide characters, the end included.
    identifier[0] = L'\0';
    DWORD vendor = 0;
    DWORD device = 0;
    if (FAILED(GetAdapterPciIds(monitor, &vendor, &device)))
        return E_FAIL;
    swprintf(identifier, kAdapterDeviceIdLength, L"PCI\\VEN_%04X&DEV_%04X", unsigned(vendor), unsigned(device));
    return S_OK;
}

HRESULT QueryAdapterRamWmi(HMONITOR monitor, DWORD* bytes)
{
    return QueryMemory(monitor, bytes, 1);
}

HRESULT QueryDxDiagVideoMemory(HMONITOR monitor, DWORD* bytes)
{
    return QueryMemory(monitor, bytes, kMegabyte);
}
