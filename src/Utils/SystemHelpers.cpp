/*
 * Answers questions about the host system, using Windows meanings, and starts other programs. The
 * queries read the kernel's machine name, the time-stamp counter, the user's locale (through a
 * small wrapper that frees it) and the process's groups. StartProgram splits its command line with
 * SplitCommandLine, which follows the Windows quoting rules, and builds an argv from the result.
 * Spawn then runs posix_spawn, but only for absolute paths. Each started child gets a detached
 * thread that waits for it.
 */
#include "Utils/SystemHelpers.h"

#include <grp.h>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "Platform/Win32/Files.h"
#include "Platform/Win32/SignalStacks.h"
#include "Platform/Win32/Time.h"

extern char** environ;

// ---------------------------------------------------------------------------------------------------
// System queries

bool IsWow64()
{
    // A 32-bit build on a 64-bit kernel is what Windows calls a WOW64 process.
    if (sizeof(void*) != 4)
        return false;
    utsname system;
    if (uname(&system) != 0)
        return false;
    // Only these two machine names count, so a 32-bit process on any other 64-bit architecture
    // reports false.
    return strcmp(system.machine, "x86_64") == 0 || strcmp(system.machine, "aarch64") == 0;
}

namespace {

using WaitFunction = void (*)(int milliseconds);

// Busy-waits the given milliseconds on the performance counter.
void WaitMilliseconds(int milliseconds)
{
    LARGE_INTEGER frequency;
    // Without a performance counter the wait returns at once, and the estimate measures almost no
    // time.
    if (!QueryPerformanceFrequency(&frequency))
        return;
    // Ticks per millisecond times the wait: a 10 MHz counter and 50 ms give 10,000 × 50 = 500,000
    // ticks. The division comes first, so a frequency that is not a multiple of 1000 loses its
    // remainder.
    const LONGLONG target = (frequency.QuadPart / 1000) * milliseconds;
    LARGE_INTEGER start;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < target);
}

// The same calls without the wait: what the measurement costs by itself.
void WaitReference(int milliseconds)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    const LONGLONG target = (frequency.QuadPart / 1000) * milliseconds;
    LARGE_INTEGER start;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart == target);
}

uint64_t ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;  // no portable cycle counter: the estimate is 0
#endif
}

int64_t TimedRun(WaitFunction wait)
{
    // The counter is read around one 50 ms wait, so the count includes the cost of the counter
    // calls themselves.
    const uint64_t before = ReadTimeStampCounter();
    wait(50);
    return static_cast<int64_t>(ReadTimeStampCounter() - before);
}

}  // namespace

int GetCPUSpeed()
{
    const int64_t waited = TimedRun(WaitMilliseconds);
    const int64_t reference = TimedRun(WaitReference);
    // Subtracting the reference run removes the measurement overhead. The cycles of 50 ms divided
    // by 50,000 give MHz: at 3 GHz, 150,000,000 cycles give 3000. Where ReadTimeStampCounter
    // returns 0, both runs are 0 and so is the result.
    return static_cast<int>((waited - reference) / 50000);
}

namespace {

// The user's locale for one category (as the environment selects it), or null.
class UserLocale {
public:
    // The empty locale name takes the category from the environment (LC_ALL, the category's own
    // variable, then LANG). A failure leaves m_Locale null, which both Item and the destructor
    // check.
    explicit UserLocale(int categoryMask) : m_Locale(newlocale(categoryMask, "", static_cast<locale_t>(nullptr))) {}
    ~UserLocale()
    {
        if (m_Locale != static_cast<locale_t>(nullptr))
            freelocale(m_Locale);
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // The item's text; empty when the locale cannot be had.
    std::string Item(nl_item item) const
    {
        if (m_Locale == static_cast<locale_t>(nullptr))
            return std::string();
        const char* text = nl_langinfo_l(item, m_Locale);
        // A null answer becomes an empty string, since a std::string cannot be built from null.
        return text != nullptr ? text : "";
    }

private:
    locale_t m_Locale;
};

}  // namespace

bool IsLocale24HourTime()
{
    const std::string format = UserLocale(LC_TIME_MASK).Item(T_FMT);
    // %H and %k are 24-hour hour fields, and %T and %R stand for %H:%M:%S and %H:%M. A format such
    // as "%I:%M:%S %p" matches none of them and gives false, as does the empty format of an
    // unreadable locale.
    for (const char* field : {"%H", "%k", "%T", "%R"}) {
        if (format.find(field) != std::string::npos)
            return true;
    }
    return false;
}

bool IsGeoIdNot24Or244()
{
    // Reads the two-letter country code of the address category. An unreadable locale gives an
    // empty string, which differs from both codes.
    const std::string country = UserLocale(LC_ADDRESS_MASK).Item(_NL_ADDRESS_COUNTRY_AB2);
    return country != "BZ" && country != "US";
}

bool IsUserAdmin()
{
    // An effective user id of root is enough on its own, without looking at groups.
    if (geteuid() == 0)
        return true;
    // The first call only sizes the list; zero or a failure leaves no supplementary groups to
    // check.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // If the group list grew between the calls, getgroups returns -1 and the loop below does not
    // run.
    const int listed = getgroups(count, groups.data());
    for (int i = 0; i < listed; ++i) {
        const group* entry = getgrgid(groups[static_cast<size_t>(i)]);
        // A group id with no database entry is skipped rather than treated as a match.
        if (entry == nullptr)
            continue;
        for (const char* name : {"sudo", "wheel", "admin"}) {
            if (strcmp(entry->gr_name, name) == 0)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Starting programs

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    // The backslash branch advances i by itself and ends with continue, so it never reaches the
    // shared ++i at the bottom.
    for (size_t i = 0; i < commandLine.size();) {
        const char c = commandLine[i];
        if (c == '\\') {
            size_t backslashes = 0;
            while (i < commandLine.size() && commandLine[i] == '\\') {
                ++backslashes;
                ++i;
            }
            inArgument = true;
            if (i < commandLine.size() && commandLine[i] == '"') {
                // 2n backslashes and a quote: n backslashes, and the quote toggles; 2n+1: a literal quote.
                current.append(backslashes / 2, '\\');
                // With 2n backslashes, i stays on the quote, and the next pass handles it as a
                // toggle. For example, two backslashes and a quote give one backslash and open or
                // close quoting.
                if (backslashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(backslashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            // Setting inArgument here lets "" make an empty argument: a "" b splits into a, an
            // empty string and b.
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Only an argument that has started is pushed, so runs of blanks produce no empty
            // arguments.
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
        ++i;
    }
    // An unclosed quote simply ends with the text, and the last argument is kept as read.
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

namespace {

bool IsAbsolutePath(const std::string& path)
{
    // Only a leading slash or backslash counts as absolute.
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

// Collects the child when it ends, so that no finished program lingers as a zombie.
void ReapWhenFinished(pid_t child)
{
    Platform::StartThread([child] {
        int status = 0;
        // waitpid is retried while a signal interrupts it; any other failure ends the thread.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool Spawn(const std::string& program, const std::vector<std::string>& arguments)
{
    if (!IsAbsolutePath(program))
        return false;
    const std::string path = Platform::ToNativePath(program.c_str());
    std::vector<char*> argv;
    // argv points into `arguments`, which stays alive until posix_spawn returns. argv[0] comes
    // from the arguments, not from `path`.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The new program inherits no open files beyond the standard streams.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, every descriptor from 3 upward is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    // The child gets this process's whole environment. The result is an error number, not -1 with
    // errno.
    const int result = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    // Only a child that was actually started gets a reaping thread.
    ReapWhenFinished(child);
    return true;
}

}  // namespace

bool StartProgram(const char* application, const char* commandLine, bool useShell)
{
    // A null application or a null command line is treated as an empty string.
    const std::string program = application != nullptr ? application : "";
    std::vector<std::string> arguments = SplitCommandLine(commandLine != nullptr ? commandLine : "");
    if (useShell) {
        // The command line holds the parameters; the program comes first.
        arguments.insert(arguments.begin(), program);
        return Spawn(program, arguments);
    }
    if (program.empty())
        return !arguments.empty() && Spawn(arguments.front(), arguments);
    if (arguments.empty())
        arguments.push_back(program);
    return Spawn(program, arguments);
}
