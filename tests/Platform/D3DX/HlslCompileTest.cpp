// What the HLSL compiler's child process costs and must never do: each distinct shader is compiled in a
// child once per run, and the child never calls back into the program, whose locks other threads may hold
// when it is forked.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/D3DX/D3DXShader.h"
#include "Platform/Win32/ComRef.h"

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
};

Compiled Compile(const std::string& source, const D3DXMACRO* defines = nullptr, ID3DXInclude* include = nullptr)
{
    TComRef<ID3DXBuffer> code, errors;
    Compiled compiled;
    compiled.result = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), defines, include, "main",
                                        "ps_2_0", 0, code.Put(), errors.Put(), nullptr);
    if (errors)
        compiled.errors.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    return compiled;
}

const char kShader[] = "#include \"colour.h\"\nfloat4 main() : COLOR { return COLOUR * SCALE; }\n";

}  // namespace

TEST(HlslCompiler, EachDistinctShaderStartsTheCompilersChildOnce)
{
    static std::once_flag counting;
    std::call_once(counting, [] { pthread_atfork(CountFork, nullptr, nullptr); });
    LockedIncludes include;
    include.files["colour.h"] = "#define COLOUR float4(0.25, 0.5, 0.75, 1)\n";
    const D3DXMACRO half[] = {{"SCALE", "0.5"}, {nullptr, nullptr}};
    const D3DXMACRO twice[] = {{"SCALE", "2"}, {nullptr, nullptr}};
    const D3DXMACRO none[] = {{nullptr, nullptr}};

    const struct {
        const char* what;
        const D3DXMACRO* defines;
        std::string included;  // empty: as it is
        int newForks;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.included.empty())
            include.files["colour.h"] = c.included;
        const int before = g_forks;
        const Compiled compiled = Compile(kShader, c.defines, &include);
        EXPECT_EQ(compiled.result, c.result) << compiled.errors;
        EXPECT_EQ(g_forks - before, c.newForks);
        if (c.result == E_FAIL) {
            EXPECT_NE(compiled.errors.find("SCALE"), std::string::npos) << compiled.errors;
            if (firstErrors.empty())
                firstErrors = compiled.errors;
            EXPECT_EQ(compiled.errors, firstErrors) << "the same errors each time";
        }
    }
}

// Another thread holds the include handler's lock as the compile starts and lets go a little later: the
// compile waits for it, where a child forked meanwhile would have waited for ever on its copy of the lock.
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
