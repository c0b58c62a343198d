// What sets, queries and loads cost when one key holds 100, 1,000 or 10,000 values. A set writes and
// syncs the whole store, so its cost should follow the store's size, not the square of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Registry/Registry.h"
#include "Platform/Registry/RegistryFormat.h"

namespace {

constexpr int kCalls = 10000;

// The text of a store whose key "Software\Bench" holds `count` string values "Value<n>".
std::string StoreText(int64_t count)
{
    Platform::RegistryKey root;
    Platform::RegistryKey& key = root.AddSubkey("Software").AddSubkey("Bench");
    for (int64_t n = 0; n < count; ++n)
        key.AddNewValue({"Value" + std::to_string(n), REG_SZ, "some setting " + std::to_string(n)});
    return Platform::SerializeRegistry(root);
}

// A private registry folder holding a store made by StoreText, used by the calls while it lives. Each
// gets a new folder, so that nothing the process already holds is reused.
class BenchStore {
public:
    explicit BenchStore(int64_t count)
    {
        char pattern[] = "/tmp/quillmere-registry-bench-XXXXXX";
        m_folder = mkdtemp(pattern);
        std::ofstream(m_folder + "/HKEY_CURRENT_USER.json", std::ios::binary) << StoreText(count);
        setenv("QUILLMERE_REGISTRY_DIR", m_folder.c_str(), 1);
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Bench", 0, KEY_ALL_ACCESS, &m_key);
    }
    ~BenchStore()
    {
        RegCloseKey(m_key);
        unsetenv("QUILLMERE_REGISTRY_DIR");
        std::filesystem::remove_all(m_folder);
    }
    HKEY Key() const { return m_key; }

private:
    std::string m_folder;
    HKEY m_key = nullptr;
};

void SetInLargeKey(benchmark::State& state)
{
    BenchStore store(state.range(0));
    DWORD counter = 0;
    for (auto _ : state) {
        ++counter;
        if (RegSetValueExA(store.Key(), "Value7", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter),
                           sizeof counter) != ERROR_SUCCESS)
            state.SkipWithError("the set failed");
    }
}

void QueryInLargeKey(benchmark::State& state)
{
    BenchStore store(state.range(0));
    const std::string name = "Value" + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        BYTE data[64];
        DWORD size = sizeof data;
        if (RegQueryValueExA(store.Key(), name.c_str(), nullptr, nullptr, data, &size) != ERROR_SUCCESS)
            state.SkipWithError("the query failed");
    }
}

// A fresh process reading the store once.
void LoadLargeKey(benchmark::State& state)
{
    const std::string text = StoreText(state.range(0));
    for (auto _ : state) {
        Platform::RegistryKey root;
        std::string problem;
        if (!Platform::ParseRegistry(text, root, problem))
            state.SkipWithError(problem.c_str());
        benchmark::DoNotOptimize(root);
    }
}

}  // namespace

BENCHMARK(SetInLargeKey)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryInLargeKey)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadLargeKey)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
