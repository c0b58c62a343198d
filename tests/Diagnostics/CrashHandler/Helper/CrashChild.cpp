// diagnostics_crash_child <segv|abort|overflow|overflow-plain|threads|generated|generated-frame|null-call|fatal>
//                         <restart program>   (a report offered here is noted and declined)
// diagnostics_crash_child /SHOWEXCEPTION   (as the restart target: writes its arguments to $CRASH_TEST_OUT)
// With "threads" every thread that reaches the restart adds a line to $CRASH_TEST_OUT.handled.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "Diagnostics/CrashHandler.h"
#include "Diagnostics/CrashReport.h"
#include "Platform/Win32/Sync.h"

namespace {

int RecordArguments(int argc, char** argv)
{
    const char* out = std::getenv("CRASH_TEST_OUT");
    if (out == nullptr)
        return 2;
    std::ofstream file(std::string(out) + ".part");
    for (int i = 0; i < argc; ++i)
        file << argv[i] << '\n';
    file.close();
    // Renamed when complete, so that the test never reads half a file.
    return std::rename((std::string(out) + ".part").c_str(), out) == 0 ? 0 : 3;
}

// Stands for the user when the report is offered in this process: notes what it was shown and declines.
class CNotingDialog : public ICrashReportDialog {
public:
    int Show(const SCrashDialogContent& content) override
    {
        if (const char* out = std::getenv("CRASH_TEST_OUT"))
            std::ofstream(std::string(out) + ".dialog") << content.text;
        return kCrashDialogDontSend;
    }
};

volatile bool g_Deeper = true;

// Recurses until the thread's stack runs out.
int Recurse(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof frame] = char(depth);
    return g_Deeper ? Recurse(depth + 1) + frame[0] : frame[0];
}

DWORD OverflowStack(LPVOID)
{
    return DWORD(Recurse(0));
}

void* OverflowPlainStack(void*)
{
    return reinterpret_cast<void*>(intptr_t(Recurse(0)));
}

// A page without access: a real fault, which no sanitizer check stops before it happens.
void WriteToNoAccess()
{
    static void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// Machine code written at run time, as a driver compiles its shaders: no unwinding tables describe it.
// Each writes to address 0. "generated" first fills the frame-pointer register with a value that is no
// address, as code that uses the register for its data does (and pushes it, so that the stack holds it
// too); "generated-frame" keeps the frame-pointer chain.
const unsigned char kClobbersFramePointer[] = {
    0x55,                                                        // push rbp
    0x48, 0xbd, 0x00, 0x00, 0x1c, 0x43, 0x00, 0x00, 0x1c, 0x43,  // mov rbp, 0x431c0000431c0000
    0x55,                                                        // push rbp
    0x31, 0xc0,                                                  // xor eax, eax
    0x89, 0x00,                                                  // mov [rax], eax
    0xc3,                                                        // ret
};
const unsigned char kKeepsFramePointer[] = {
    0x55,              // push rbp
    0x48, 0x89, 0xe5,  // mov rbp, rsp
    0x31, 0xc0,        // xor eax, eax
    0x89, 0x00,        // mov [rax], eax
    0xc3,              // ret
};

volatile int g_AfterTheCall = 0;

// Calls `code` as an ordinary function (the store after the call keeps the compiler from jumping to it in
// place of the call, which would leave no return address into this function).
__attribute__((noinline)) void RunGeneratedCode(void (*code)())
{
    code();
    g_AfterTheCall = 1;
}

// Writes `code` into a mapping of its own and runs it from there.
__attribute__((noinline)) void RunGenerated(const unsigned char* code, size_t size)
{
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        std::exit(6);
    std::memcpy(page, code, size);
    if (mprotect(page, 4096, PROT_READ | PROT_EXEC) != 0)
        std::exit(6);
    RunGeneratedCode(reinterpret_cast<void (*)()>(page));
}

// "null-call": a call through a null function pointer, which faults at address 0 with the return address
// right at the stack pointer.
void (*volatile g_NoCode)() = nullptr;

constexpr int kFaultingThreads = 8;
pthread_barrier_t g_Start;
// "$CRASH_TEST_OUT.handled": a line for every thread that went through the crash path to the restart.
int g_HandledNotes = -1;
std::atomic<int> g_Handled{0};

// Notes the thread, then keeps the process alive until every faulting thread has been noted or a second
// has passed, so that a second thread let through the crash path is always noted before the first one's
// restart ends the process. The handler lets only the first thread come here.
void NoteAndRestart()
{
    Platform::WriteText(g_HandledNotes, "handled\n");
    g_Handled.fetch_add(1);
    for (int waited = 0; waited < 100 && g_Handled.load() < kFaultingThreads; ++waited) {
        const struct timespec pause {
            0, 10'000'000
        };
        nanosleep(&pause, nullptr);
    }
    RestartForCrashReport();
}

void* FaultTogether(void*)
{
    pthread_barrier_wait(&g_Start);
    WriteToNoAccess();
    return nullptr;
}

[[noreturn]] void Fault(const char* mode)
{
    if (std::strcmp(mode, "overflow") == 0) {
        // On a thread of the thread layer, not the one that installed the handler.
        HANDLE thread = CreateThread(nullptr, 0, OverflowStack, nullptr, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        std::exit(5);
    }
    if (std::strcmp(mode, "overflow-plain") == 0) {
        // On a thread started as a library starts its own: by pthread_create, past the thread layer.
        pthread_t thread;
        if (pthread_create(&thread, nullptr, OverflowPlainStack, nullptr) == 0)
            pthread_join(thread, nullptr);
        std::exit(5);
    }
    if (std::strcmp(mode, "threads") == 0) {
        // Several threads fault at the same moment, as a library's worker threads do.
        if (const char* out = std::getenv("CRASH_TEST_OUT"))
            g_HandledNotes =
                open((std::string(out) + ".handled").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        CrashCallback = NoteAndRestart;
        pthread_barrier_init(&g_Start, nullptr, kFaultingThreads);
        pthread_t threads[kFaultingThreads];
        for (pthread_t& thread : threads)
            pthread_create(&thread, nullptr, FaultTogether, nullptr);
        for (pthread_t& thread : threads)
            pthread_join(thread, nullptr);
        std::exit(5);
    }
    if (std::strcmp(mode, "segv") == 0)
        WriteToNoAccess();
    if (std::strcmp(mode, "generated") == 0)
        RunGenerated(kClobbersFramePointer, sizeof kClobbersFramePointer);
    if (std::strcmp(mode, "generated-frame") == 0)
        RunGenerated(kKeepsFramePointer, sizeof kKeepsFramePointer);
    if (std::strcmp(mode, "null-call") == 0)
        RunGeneratedCode(g_NoCode);
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    ReportFatalStartupError();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0)
        return RecordArguments(argc, argv);
    if (argc != 3)
        return 2;
    static CNotingDialog dialog;
    SetCrashReportDialog(&dialog);
    SetCrashProductTitle("Quillmere 3D Screensaver");
    if (!InstallCrashHandler(argv[2]))
        return 4;
    Fault(argv[1]);
}
