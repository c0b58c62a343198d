// What a frame of the whole scene costs: the viewer's own application object, started as the viewer starts
// (settings, device, window, loading screen, scene, sounds), then driven through every camera of every
// camera group on the testing mode's fixed clock. For each camera it draws a number of frames in the middle
// of a shot (no fade), with everything, without the grass and without the water's passes, and a few more
// frames split by pass; then, for each group, the frames on both sides of the cut into it, through the fade
// out, the black, the cut and the fade in. It reports the time from the start of the process to the first
// frame, the peak memory, per camera group the frame rate, the grass's and the water's share, the OpenGL
// draw calls and state changes per frame, the allocations of the main thread per frame (all, and those of
// the program's own code through operator new) and the split, and per cut the frame rate and the slowest
// frame.
//
//   quillmere-scene-bench [--size WxH] [--quality N] [--colour 16|32] [--frames N] [--split-frames N]
//                         [--cut-frames N] [--group N] [--rounds N] [--cold-cache] [--tune PATH=VALUE ...]
//
// With a display (DISPLAY set; Xvfb will do) the viewer's window covers the screen and every frame is
// presented into it, as the viewer shows its frames: size the screen to the picture. Without one it draws
// headless. Without --quality the graphics quality is the one the adapter selects, as on a first start. The
// bench keeps its settings, log and instance lock in a temporary folder and plays sound to OpenAL's null
// output (unless ALSOFT_DRIVERS says otherwise); --cold-cache also starts with an empty shader cache.
// --tune sets a value of the tuning tree before the scene is made, to weigh a content choice (the size of an
// image, say) without building the content anew. Figures vary with the machine's load: run it on a quiet
// machine, or pin it (taskset -c 0,1) and compare runs side by side.
#include <epoxy/gl.h>
#include <sched.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "GlCallCounter.h"
#include "PassClock.h"
#include "Platform/Shaders/OpenGLBackend.h"
#include "Platform/Win32/Modules.h"
#include "Scene/Model/Camera.h"
#include "Utils/TextTable.h"
#include "Utils/Timer.h"
#include "viewer/Quillmere.h"

// Allocations of the main thread while frames are measured: the program's own malloc in front of the C
// library's, for every library of the process.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);

namespace {
thread_local bool t_countAllocations = false;
thread_local uint64_t t_allocations = 0;
// Of those, the ones through operator new: the program's own C++ code (the driver allocates through malloc,
// the shader compiler behind it through new, but only while it compiles).
thread_local uint64_t t_newAllocations = 0;

void* CountedNew(size_t size)
{
    t_newAllocations += t_countAllocations ? 1 : 0;
    if (void* memory = malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size)
{
    return CountedNew(size);
}
void* operator new[](size_t size)
{
    return CountedNew(size);
}
void operator delete(void* memory) noexcept
{
    free(memory);
}
void operator delete[](void* memory) noexcept
{
    free(memory);
}
void operator delete(void* memory, size_t) noexcept
{
    free(memory);
}
void operator delete[](void* memory, size_t) noexcept
{
    free(memory);
}

extern "C" void* malloc(size_t size)
{
    t_allocations += t_countAllocations ? 1 : 0;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    t_allocations += t_countAllocations ? 1 : 0;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* memory, size_t size)
{
    t_allocations += t_countAllocations ? 1 : 0;
    return __libc_realloc(memory, size);
}

namespace {

using namespace SceneBench;

// One frame of the testing mode's fixed clock, in seconds of scene time.
constexpr float kFrameStep = 0.04f;

struct SOptions {
    UINT width = 1280;
    UINT height = 720;
    int quality = -1;    // the adapter's choice
    int colourBits = 0;  // the adapter's choice
    int frames = 40;
    int splitFrames = 8;
    int cutFrames = 90;  // on each side of a cut: 3.6 s of scene time, past the 3-second fades
    int onlyGroup = 0;   // every group
    int rounds = 1;      // of every camera, to see whether memory settles
    bool coldCache = false;
    std::vector<std::pair<std::string, float>> tuning;  // over the built-in tuning text
};

// The frames on both sides of the cut into a group.
struct SCutFigures {
    int group = 0;
    int frames = 0;
    double totalMs = 0;
    double slowestMs = 0;  // from one frame's present to the next
};

// The figures of one camera.
struct SCameraFigures {
    int group = 0;
    std::string camera;
    double frameMs = 0;
    double withoutGrassMs = 0;  // 0 when the scene has no grass
    double withoutWaterMs = 0;  // 0 when the scene has no water
    double allocations = 0;     // of the main thread, a frame
    double newAllocations = 0;  // of those, through operator new
    double passMs[kPassCount] = {};
    GlCallCounts calls[kPassCount] = {};
};

double SecondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; the start time is field 22 of the line.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - std::stod(field) / double(sysconf(_SC_CLK_TCK));
}

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The resident memory now: the whole, the anonymous part (heap, driver, JIT code) and the mapped files, and
// the heap in use, in megabytes.
std::string MemoryNow()
{
    std::ifstream status("/proc/self/status");
    std::string line, text;
    while (std::getline(status, line))
        for (const char* field : {"VmRSS:", "RssAnon:", "RssFile:"})
            if (line.rfind(field, 0) == 0)
                text += " " + line.substr(0, line.find(':')) + " " +
                        std::to_string(std::stol(line.substr(line.find(':') + 1)) / 1024) + " MB";
    const struct mallinfo2 heap = mallinfo2();
    return text + ", heap in use " + std::to_string((heap.uordblks + heap.hblkhd) >> 20) + " MB of " +
           std::to_string((heap.arena + heap.hblkhd) >> 20) + " MB";
}

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class CBenchApplication final : public CQuillmere {
public:
    // The testing mode's command line gives the fixed clock; the bench's own loop replaces its pictures.
    explicit CBenchApplication(const SOptions& options) : CQuillmere("/TESTINGMODE=1,0,0"), m_options(options) {}

    void InitDefaultSettings() override
    {
        CQuillmere::InitDefaultSettings();
        auto set = [this](const char* name, int value) {
            m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(value);
        };
        set("UseDesktopRes", 0);
        set("ModeWidth", int(m_options.width));
        set("ModeHeight", int(m_options.height));
        if (m_options.quality >= 0)
            set("GraphicsQuality", m_options.quality);
        if (m_options.colourBits != 0)
            set("ModeFormat", m_options.colourBits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
        for (const auto& [path, value] : m_options.tuning)
            m_Tuning.DefineValue(value, path) = value;
    }

    INT RunTestingMode() override;

    double loadedSeconds = 0;
    double firstFrameSeconds = 0;
    double peakAfterFirstFrameMb = 0;
    std::string memoryAfterFirstFrame;
    std::vector<std::string> memoryAfterRounds;
    int quality = 0;
    std::string picture;
    std::string renderer;
    std::vector<SCameraFigures> cameras;
    std::vector<SCutFigures> cuts;

private:
    void Frame()
    {
        AdvanceFrame();
        PresentFrame();
    }
    // The allocations of the frames go into `figures` when it is given.
    double FramesMs(float shotTime, int count, SCameraFigures* figures = nullptr);
    void Split(float shotTime, SCameraFigures& figures);
    // Cuts to a shot of the group; returns the time the shot starts.
    float CutTo(int group);
    void MeasureCamera(int group);
    void MeasureCut(int group);

    SOptions m_options;
};

// The mean time of `count` frames from `shotTime` seconds into the shot on, after two frames' warm-up.
double CBenchApplication::FramesMs(float shotTime, int count, SCameraFigures* figures)
{
    m_pGlobalTimer->SetTime(shotTime);
    Frame();
    Frame();
    glFinish();
    const uint64_t allocated = t_allocations, allocatedByNew = t_newAllocations;
    t_countAllocations = true;
    const double start = NowMs();
    for (int i = 0; i < count; ++i)
        Frame();
    glFinish();
    const double ms = (NowMs() - start) / count;
    t_countAllocations = false;
    if (figures != nullptr) {
        figures->allocations = double(t_allocations - allocated) / count;
        figures->newAllocations = double(t_newAllocations - allocatedByNew) / count;
    }
    return ms;
}

void CBenchApplication::Split(float shotTime, SCameraFigures& figures)
{
    m_pGlobalTimer->SetTime(shotTime);
    Frame();
    CPassClock clock;
    ResetGlCallCounts();
    clock.Start();
    for (int i = 0; i < m_options.splitFrames; ++i) {
        AdvanceFrame();
        clock.BeginPresent();
        PresentFrame();
        clock.EndPresent();
    }
    clock.Stop();
    for (size_t pass = 0; pass < kPassCount; ++pass) {
        figures.passMs[pass] = clock.Milliseconds(SceneBench::Pass(pass)) / m_options.splitFrames;
        figures.calls[pass] = GlCallsOfSlot(pass);
        for (uint64_t& count : figures.calls[pass])
            count /= uint64_t(m_options.splitFrames);
    }
}

// Ends the shot that runs so that the next frame starts a shot of the group.
float CBenchApplication::CutTo(int group)
{
    CCameraSelector& selector = GetCameraSelector();
    selector.SetGroupIndex(group - 2);
    m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()) + selector.GetCurrent().shotTime + 1.0f);
    Frame();
    return float(m_pGlobalTimer->GetTime());
}

// Measures a shot's camera past its fade-in.
void CBenchApplication::MeasureCamera(int group)
{
    CCameraSelector& selector = GetCameraSelector();
    const float shotStart = CutTo(group);
    const float measured = shotStart + m_Tuning.GetValueRef("CameraSelector.BlackTime") + 0.5f;
    SCameraFigures figures;
    figures.group = group;
    figures.camera = selector.GetCurrent().camera ? selector.GetCurrent().camera->GetName() : "(none)";
    figures.frameMs = FramesMs(measured, m_options.frames, &figures);
    if (IGrassPass* grass = GetGrassPass()) {
        SetGrassPass(nullptr);
        figures.withoutGrassMs = FramesMs(measured, m_options.frames);
        SetGrassPass(grass);
    }
    if (IWaterPass* water = GetWaterPass()) {
        SetWaterPass(nullptr);
        figures.withoutWaterMs = FramesMs(measured, m_options.frames);
        SetWaterPass(water);
    }
    Split(measured, figures);
    cameras.push_back(figures);
}

// Starts a shot of the group before, then plays the frames from before its end through the cut into a shot
// of this group, each frame one step of the fixed clock, as the viewer plays them.
void CBenchApplication::MeasureCut(int group)
{
    CCameraSelector& selector = GetCameraSelector();
    const int groups = int(selector.GetGroupCount());
    const float shotStart = CutTo((group + groups - 2) % groups + 1);
    selector.SetGroupIndex(group - 2);
    const float lead = float(m_options.cutFrames) * kFrameStep;
    m_pGlobalTimer->SetTime(std::max(shotStart, shotStart + selector.GetCurrent().shotTime - lead));
    Frame();
    glFinish();
    SCutFigures figures;
    figures.group = group;
    figures.frames = 2 * m_options.cutFrames;
    const double start = NowMs();
    double last = start;
    for (int i = 0; i < figures.frames; ++i) {
        Frame();
        const double now = NowMs();
        figures.slowestMs = std::max(figures.slowestMs, now - last);
        last = now;
    }
    glFinish();
    figures.totalMs = NowMs() - start;
    cuts.push_back(figures);
}

INT CBenchApplication::RunTestingMode()
{
    loadedSeconds = SecondsSinceProcessStart();
    m_pGlobalTimer->SetSpeed(kFrameStep);
    Frame();
    glFinish();
    firstFrameSeconds = SecondsSinceProcessStart();
    peakAfterFirstFrameMb = PeakResidentMegabytes();
    memoryAfterFirstFrame = MemoryNow();
    quality = GetIntSetting("GraphicsQuality");
    picture = std::to_string(m_d3dsdBackBuffer.Width) + "x" + std::to_string(m_d3dsdBackBuffer.Height) +
              (m_d3dsdBackBuffer.Format == D3DFMT_R5G6B5 ? " in 16-bit colour" : " in 32-bit colour");
    renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A whole frame has used every entry point, so libepoxy has resolved them all.
    InstallGlCallCounters();
    CCameraSelector& selector = GetCameraSelector();
    for (int round = 0; round < m_options.rounds; ++round) {
        for (size_t group = 1; group <= selector.GetGroupCount(); ++group) {
            if (m_options.onlyGroup != 0 && m_options.onlyGroup != int(group))
                continue;
            for (size_t camera = 0; camera < std::max<size_t>(1, selector.GetGroup(group - 1).GetItems().size());
                 ++camera)
                MeasureCamera(int(group));
        }
        for (size_t group = 1; group <= selector.GetGroupCount(); ++group)
            if (m_options.onlyGroup == 0 || m_options.onlyGroup == int(group))
                MeasureCut(int(group));
        memoryAfterRounds.push_back(MemoryNow());
    }
    RemoveGlCallCounters();
    Cleanup();
    return 0;
}

bool ParseOptions(int argc, char** argv, SOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--cold-cache") {
            options.coldCache = true;
            continue;
        }
        if (value == nullptr)
            return false;
        ++i;
        if (option == "--size" && std::sscanf(value, "%ux%u", &options.width, &options.height) == 2)
            continue;
        if (option == "--quality" && std::sscanf(value, "%d", &options.quality) == 1 && options.quality <= 4)
            continue;
        if (option == "--colour" && std::sscanf(value, "%d", &options.colourBits) == 1 &&
            (options.colourBits == 16 || options.colourBits == 32))
            continue;
        if (option == "--frames" && std::sscanf(value, "%d", &options.frames) == 1 && options.frames > 0)
            continue;
        if (option == "--rounds" && std::sscanf(value, "%d", &options.rounds) == 1 && options.rounds > 0)
            continue;
        if (option == "--group" && std::sscanf(value, "%d", &options.onlyGroup) == 1 && options.onlyGroup > 0)
            continue;
        if (option == "--tune") {
            const char* equals = std::strchr(value, '=');
            float number = 0;
            if (equals == nullptr || equals == value || std::sscanf(equals + 1, "%f", &number) != 1)
                return false;
            options.tuning.emplace_back(std::string(value, equals), number);
            continue;
        }
        if (option == "--cut-frames" && std::sscanf(value, "%d", &options.cutFrames) == 1 && options.cutFrames > 0)
            continue;
        if (option == "--split-frames" && std::sscanf(value, "%d", &options.splitFrames) == 1 &&
            options.splitFrames > 0)
            continue;
        return false;
    }
    return true;
}

// A private folder for the run's settings, log and instance lock, so that the bench neither reads the
// user's settings nor meets a running viewer.
std::string MakeRunFolder(const SOptions& options)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-scene-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return "";
    for (const char* name : {"QUILLMERE_REGISTRY_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        setenv(name, pattern.c_str(), 1);
    if (options.coldCache)
        setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    return pattern;
}

std::string MachineLine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    loadavg >> load;
    const char* threads = std::getenv("LP_NUM_THREADS");
    return model + ", " + std::to_string(CPU_COUNT(&cpus)) + " of " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " processors, load " + load + ", LP_NUM_THREADS " + (threads ? threads : "unset");
}

double Mean(const std::vector<const SCameraFigures*>& cameras, double SCameraFigures::*field)
{
    double sum = 0;
    for (const SCameraFigures* figures : cameras)
        sum += figures->*field;
    return cameras.empty() ? 0 : sum / double(cameras.size());
}

void PrintGroupTable(const std::map<std::string, std::vector<const SCameraFigures*>>& groups)
{
    std::printf(
        "| group | cameras | fps | ms a frame | grass x | water x | draws | state changes | allocations (by new) "
        "|\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, cameras] : groups) {
        const double ms = Mean(cameras, &SCameraFigures::frameMs);
        const double noGrass = Mean(cameras, &SCameraFigures::withoutGrassMs);
        const double noWater = Mean(cameras, &SCameraFigures::withoutWaterMs);
        double draws = 0, states = 0;
        for (const SCameraFigures* figures : cameras)
            for (const GlCallCounts& calls : figures->calls) {
                draws += double(calls[size_t(GlCallKind::Draw)]);
                states += double(StateChanges(calls));
            }
        const double n = double(cameras.size());
        std::printf("| %s | %zu | %.1f | %.1f | %s | %s | %.0f | %.0f | %.0f (%.0f) |\n", name.c_str(), cameras.size(),
                    1000.0 / ms, ms, noGrass > 0 ? std::to_string(ms / noGrass).substr(0, 4).c_str() : "-",
                    noWater > 0 ? std::to_string(ms / noWater).substr(0, 4).c_str() : "-", draws / n, states / n,
                    Mean(cameras, &SCameraFigures::allocations), Mean(cameras, &SCameraFigures::newAllocations));
    }
}

void PrintSplitTable(const std::map<std::string, std::vector<const SCameraFigures*>>& groups)
{
    std::printf("\n| pass (ms a frame, draws, state changes) |");
    for (const auto& entry : groups)
        std::printf(" %s |", entry.first.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < groups.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (size_t pass = 0; pass < kPassCount; ++pass) {
        std::printf("| %s |", PassName(SceneBench::Pass(pass)));
        for (const auto& [name, cameras] : groups) {
            double ms = 0, draws = 0, states = 0;
            for (const SCameraFigures* figures : cameras) {
                ms += figures->passMs[pass];
                draws += double(figures->calls[pass][size_t(GlCallKind::Draw)]);
                states += double(StateChanges(figures->calls[pass]));
            }
            const double n = double(cameras.size());
            std::printf(" %.1f, %.0f, %.0f |", ms / n, draws / n, states / n);
        }
        std::printf("\n");
    }
}

void PrintCallKinds(const std::vector<const SCameraFigures*>& cameras)
{
    static const char* const kKinds[kGlCallKinds] = {"draws",          "clears",       "programs",  "textures",
                                                     "render targets", "vertex input", "constants", "fixed states"};
    std::printf("\nOpenGL calls a frame (all cameras):");
    for (size_t kind = 0; kind < kGlCallKinds; ++kind) {
        double total = 0;
        for (const SCameraFigures* figures : cameras)
            for (const GlCallCounts& calls : figures->calls)
                total += double(calls[kind]);
        std::printf(" %s %.0f%s", kKinds[kind], total / double(cameras.size()), kind + 1 < kGlCallKinds ? "," : "\n");
    }
}

void PrintCutTable(const std::vector<SCutFigures>& cuts)
{
    if (cuts.empty())
        return;
    std::printf("\n| frames through the cut into | frames | fps | ms a frame | slowest frame (ms) |\n");
    std::printf("|---|---|---|---|---|\n");
    SCutFigures all;
    for (const SCutFigures& cut : cuts) {
        std::printf("| group %d | %d | %.1f | %.1f | %.1f |\n", cut.group, cut.frames,
                    1000.0 * cut.frames / cut.totalMs, cut.totalMs / cut.frames, cut.slowestMs);
        all.frames += cut.frames;
        all.totalMs += cut.totalMs;
        all.slowestMs = std::max(all.slowestMs, cut.slowestMs);
    }
    std::printf("| all | %d | %.1f | %.1f | %.1f |\n", all.frames, 1000.0 * all.frames / all.totalMs,
                all.totalMs / all.frames, all.slowestMs);
}

void PrintReport(const SOptions& options, const CBenchApplication& bench)
{
    std::map<std::string, std::vector<const SCameraFigures*>> groups;
    for (const SCameraFigures& figures : bench.cameras) {
        groups["group " + std::to_string(figures.group)].push_back(&figures);
        groups["all"].push_back(&figures);
    }
    std::printf("machine: %s\nrenderer: %s\n", MachineLine().c_str(), bench.renderer.c_str());
    const char* display = std::getenv("DISPLAY");
    std::printf("picture: %s, %s, graphics quality %d%s, %d frames a camera (%d split by pass), %d frames on each "
                "side of a cut\n",
                bench.picture.c_str(),
                display && *display ? ("presented into a window on " + std::string(display)).c_str() : "headless",
                bench.quality, options.quality < 0 ? " (the adapter's choice)" : "", options.frames,
                options.splitFrames, options.cutFrames);
    for (const auto& [path, value] : options.tuning)
        std::printf("tuned: %s %g\n", path.c_str(), double(value));
    std::printf("start to scene loaded: %.2f s; start to first frame: %.2f s\n", bench.loadedSeconds,
                bench.firstFrameSeconds);
    std::printf("peak RSS: %.0f MB after the first frame, %.0f MB at the end\n", bench.peakAfterFirstFrameMb,
                PeakResidentMegabytes());
    std::printf("memory after the first frame:%s\n", bench.memoryAfterFirstFrame.c_str());
    for (size_t round = 0; round < bench.memoryAfterRounds.size(); ++round)
        std::printf("memory after round %zu of the cameras:%s\n", round + 1, bench.memoryAfterRounds[round].c_str());
    std::printf("\n");
    PrintGroupTable(groups);
    PrintSplitTable(groups);
    PrintCallKinds(groups["all"]);
    PrintCutTable(bench.cuts);
}

}  // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: quillmere-scene-bench [--size WxH] [--quality 0-4] [--colour 16|32] "
                             "[--frames N] [--split-frames N] [--cut-frames N] [--group N] [--rounds N] "
                             "[--cold-cache] [--tune PATH=VALUE ...]\n");
        return 2;
    }
    const std::string folder = MakeRunFolder(options);
    if (folder.empty()) {
        std::perror("quillmere-scene-bench: no temporary folder");
        return 1;
    }
    SetLanguageTable(std::make_unique<CLanguageTable>("", 111));
    Platform::InstallOpenGLBackend();
    int exitCode = 1;
    {
        CBenchApplication bench(options);
        exitCode = RunD3DApplication(bench, GetModuleHandleA(nullptr));
        if (!bench.cameras.empty()) {
            PrintReport(options, bench);
            exitCode = 0;
        }
    }
    if (exitCode != 0) {
        std::fprintf(stderr, "quillmere-scene-bench: the viewer did not run; its log is in %s\n", folder.c_str());
        return exitCode;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
