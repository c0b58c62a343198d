// What the HLSL compiler costs and must never do: each distinct shader is compiled once per run, in the
// helper process without forking the program, and a later run takes it from the cache on disk, unless the
// file there is damaged; the helper never calls back into the program, whose locks other threads may hold.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/D3DX/CompileCache.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/HlslCompiler.h"
#include "Platform/D3DX/IsolatedWork.h"
#include "Platform/Win32/ComRef.h"
#include "Support/DiagnosticsWatch.h"
#include "Support/EarlierRun.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

namespace {

std::atomic<int> g_forks{0};

void CountFork()
{
    ++g_forks;
}

// Include files from a table, read under a lock that the program's other threads may hold.
class LockedIncludes : public ID3DXInclude {
public:
    std::map<std::string, std::string> files;
    std::mutex lock;

    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        std::lock_guard held(lock);
        const auto found = files.find(name);
        if (found == files.end())
            return E_FAIL;
        *data = found->second.data();
        *bytes = static_cast<UINT>(found->second.size());
        return S_OK;
    }
    HRESULT Close(LPCVOID) override { return S_OK; }
};

struct Compiled {
    HRESULT result = E_FAIL;
    std::string errors;
    std::string code;
};

Compiled Compile(const std::string& source, const D3DXMACRO* defines = nullptr, ID3DXInclude* include = nullptr)
{
    TComRef<ID3DXBuffer> code, errors;
    Compiled compiled;
    compiled.result = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), defines, include, "main",
                                        "ps_2_0", 0, code.Put(), errors.Put(), nullptr);
    if (errors)
        compiled.errors.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    if (code)
        compiled.code.assign(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    return compiled;
}

const char kShader[] = "#include \"colour.h\"\nfloat4 main() : COLOR { return COLOUR * SCALE; }\n";

void StartCountingForks()
{
    static std::once_flag counting;
    std::call_once(counting, [] { pthread_atfork(CountFork, nullptr, nullptr); });
}

size_t FilesIn(const std::string& folder)
{
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// The cache on disk in a folder of the test's own, switched off again at the end of the scope.
struct ScopedCompileCache {
    TestSupport::TempFolder folder{"hlsl-cache"};
    ScopedCompileCache() { Platform::D3DX::EnableCompileCache(folder.Path()); }
    ~ScopedCompileCache() { Platform::D3DX::EnableCompileCache(""); }
};

}  // namespace

TEST(HlslCompiler, EachDistinctShaderIsCompiledOnceWithoutForkingTheProgram)
{
    StartCountingForks();
    Platform::D3DX::StartWorkHelper();
    const ScopedCompileCache cache;
    LockedIncludes include;
    include.files["colour.h"] = "#define COLOUR float4(0.25, 0.5, 0.75, 1)\n";
    const D3DXMACRO half[] = {{"SCALE", "0.5"}, {nullptr, nullptr}};
    const D3DXMACRO twice[] = {{"SCALE", "2"}, {nullptr, nullptr}};
    const D3DXMACRO none[] = {{nullptr, nullptr}};

    const struct {
        const char* what;
        const D3DXMACRO* defines;
        std::string included;  // empty: as it is
        size_t newCompiles;    // each compilation leaves its outcome in the cache
        HRESULT result;
    } cases[] = {
        {"a first shader", half, "", 1, S_OK},
        {"the same shader again", half, "", 0, S_OK},
        {"other defines", twice, "", 1, S_OK},
        {"another included text", half, "#define COLOUR float4(1, 1, 1, 1)\n", 1, S_OK},
        {"a shader that does not compile", none, "", 1, E_FAIL},
        {"the same failing shader again", none, "", 0, E_FAIL},
    };
    std::string firstErrors;
    const int forks = g_forks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.included.empty())
            include.files["colour.h"] = c.included;
        const size_t before = FilesIn(cache.folder.Path());
        const Compiled compiled = Compile(kShader, c.defines, &include);
        EXPECT_EQ(compiled.result, c.result) << compiled.errors;
        EXPECT_EQ(FilesIn(cache.folder.Path()) - before, c.newCompiles);
        if (c.result == E_FAIL) {
            EXPECT_NE(compiled.errors.find("SCALE"), std::string::npos) << compiled.errors;
            if (firstErrors.empty())
                firstErrors = compiled.errors;
            EXPECT_EQ(compiled.errors, firstErrors) << "the same errors each time";
        }
    }
    EXPECT_EQ(g_forks, forks) << "the helper compiles without a fork per shader";
}

// A run before this one (a child process here) compiled the shader: this run takes it from the cache on
// disk, without a helper.
TEST(HlslCompiler, ALaterRunTakesTheCompiledShaderFromTheCacheOnDisk)
{
    const ScopedCompileCache cache;
    const std::string shader = "float4 main() : COLOR { return float4(0.125, 0.25, 0.375, 1); }\n";
    Platform::D3DX::StopWorkHelper();
    ASSERT_TRUE(TestSupport::RunAsAnEarlierRun([&] { return Compile(shader).result == S_OK; }));
    ASSERT_EQ(FilesIn(cache.folder.Path()), 1u);

    const Compiled compiled = Compile(shader);
    EXPECT_EQ(compiled.result, S_OK) << compiled.errors;
    EXPECT_FALSE(compiled.code.empty());
    EXPECT_EQ(Platform::D3DX::WorkHelperProcess(), 0) << "no helper was needed";
    EXPECT_EQ(Compile(shader + " ").result, S_OK);
    EXPECT_NE(Platform::D3DX::WorkHelperProcess(), 0) << "another text is compiled";
}

// A run before this one left the compiled shader on disk, and its file was damaged since: a bit of the
// code's end token flipped, or the file made whole again around an outcome the compiler never gives. This
// run reports the file once, compiles the shader again and stores it whole.
TEST(HlslCompiler, ADamagedFileInTheCacheIsCompiledAgain)
{
    using Platform::D3DX::HlslCompileOutcome;
    const DWORD version = Platform::D3DX::ProfileVersion("ps_2_0");
    // Rewrites the one file of the folder around another outcome, its digest made over it.
    const auto rewrite = [&](const std::filesystem::path& file,
                             const std::function<void(HlslCompileOutcome&)>& change) {
        std::string kind, input, packed;
        ASSERT_TRUE(Platform::D3DX::ReadCompiledEntry(file.string(), kind, input, packed));
        HlslCompileOutcome outcome;
        EXPECT_TRUE(UnpackCompileOutcome(packed, version, outcome));
        change(outcome);
        Platform::D3DX::StoreCompiled(kind, input, PackCompileOutcome(outcome));
    };
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"a bit of the end token flipped",
         [](const std::filesystem::path& file) {
             std::string bytes = TestSupport::ReadFile(file);
             bytes.back() ^= 0x10;  // the code, and its end token, end the file
             TestSupport::WriteFile(file, bytes);
         }},
        {"whole, compiled with no code",
         [&](const std::filesystem::path& file) {
             rewrite(file, [](HlslCompileOutcome& outcome) { outcome = HlslCompileOutcome{true, "", {}}; });
         }},
        {"whole, the end token flipped",
         [&](const std::filesystem::path& file) {
             rewrite(file, [](HlslCompileOutcome& outcome) { outcome.code.back() ^= 0x00100000; });
         }},
        {"whole, code of another version",
         [&](const std::filesystem::path& file) {
             rewrite(file, [](HlslCompileOutcome& outcome) {
                 outcome.code.front() = Platform::D3DX::ProfileVersion("vs_2_0");
             });
         }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedCompileCache cache;
        // A shader of its own for each case, which this run has not compiled yet.
        const std::string shader =
            "float4 main() : COLOR { return float4(0.125, 0.25, " + std::to_string(++number) + ", 1); }\n";
        Platform::D3DX::StopWorkHelper();
        ASSERT_TRUE(TestSupport::RunAsAnEarlierRun([&] { return Compile(shader).result == S_OK; }));
        ASSERT_EQ(FilesIn(cache.folder.Path()), 1u);
        const std::filesystem::path file = std::filesystem::directory_iterator(cache.folder.Path())->path();
        const std::string genuine = TestSupport::ReadFile(file);
        std::string kind, input, packed;
        HlslCompileOutcome outcome;
        ASSERT_TRUE(Platform::D3DX::ReadCompiledEntry(file.string(), kind, input, packed) &&
                    UnpackCompileOutcome(packed, version, outcome));
        const std::string genuineCode(reinterpret_cast<const char*>(outcome.code.data()),
                                      outcome.code.size() * sizeof(DWORD));
        c.damage(file);

        const TestSupport::DiagnosticsWatch diagnostics;
        const Compiled compiled = Compile(shader);
        EXPECT_EQ(compiled.result, S_OK) << compiled.errors;
        EXPECT_EQ(compiled.code, genuineCode);
        EXPECT_EQ(diagnostics.Lines().size(), 1u);
        EXPECT_EQ(TestSupport::ReadFile(file), genuine) << "compiled again and stored whole";
    }
}

// Another thread holds the include handler's lock as the compile starts and lets go a little later: the
// compile waits for it: the includes are read here, never in the helper.
TEST(HlslCompiler, AnIncludeLockHeldByAnotherThreadDelaysTheCompileOnly)
{
    LockedIncludes include;
    include.files["colour.h"] = "#define COLOUR float4(0.5, 0.5, 0.5, 1)\n";
    const D3DXMACRO defines[] = {{"SCALE", "0.75"}, {nullptr, nullptr}};
    std::atomic<bool> holding = false;
    std::thread holder([&] {
        std::lock_guard held(include.lock);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    while (!holding)
        std::this_thread::yield();
    const Compiled compiled = Compile(kShader, defines, &include);
    holder.join();
    EXPECT_EQ(compiled.result, S_OK) << compiled.errors;
}
