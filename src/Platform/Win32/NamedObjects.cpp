#include "Platform/Win32/NamedObjects.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/KnownFolders.h"

namespace Platform::Kernel {

// The part of a named object that every process maps. Its layout is shared by every running copy of
// the program; the magic number changes with it.
struct SharedBlock {
    uint32_t magic;
    uint32_t kind;
    uint32_t manualReset;
    uint32_t signalled;
    uint32_t sequence;  // futex word: advanced by every change of an event
    uint32_t nameLength;
    pthread_mutex_t lock;
    char name[1024];
};

namespace {

constexpr uint32_t kMagic = 0x514D4F31;  // "QMO1"

struct Registry {
    std::mutex lock;
    // This process's objects by name: one mapping per name, however many handles refer to it.
    std::unordered_map<std::string, std::weak_ptr<NamedObject>> objects;

    Registry()
    {
        pthread_atfork([] { Get().lock.lock(); }, [] { Get().lock.unlock(); }, [] { Get().lock.unlock(); });
    }
    static Registry& Get()
    {
        static Registry* registry = new Registry;  // never destroyed, like the rest of the kernel state
        return *registry;
    }
};

// The user's private folder of named objects in the session's runtime folder, created on first use.
// Empty (with the last error set) when there is no runtime folder, or the folder cannot be had or is not
// the user's own private folder: named objects then fail to be created rather than live in a shared place.
std::string ObjectsFolder()
{
    const std::string runtime = XdgRuntimeDir();
    if (runtime.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    const std::string folder = runtime + "/quillmere-objects-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return folder;
}

// Names are hashed into file names, so that any name makes a valid one; the block keeps the full name.
std::string FileNameFor(std::string_view name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char text[32];
    snprintf(text, sizeof text, "obj-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// "Local\" and "Global\" are namespaces of a desktop session; all of them are the user's here.
std::string_view PlainName(std::string_view name)
{
    for (const std::string_view prefix : {"Local\\", "Global\\"})
        if (name.substr(0, prefix.size()) == prefix)
            return name.substr(prefix.size());
    return name;
}

// Holds the folder-wide lock while names are created, opened and closed.
class FolderGuard {
public:
    explicit FolderGuard(const std::string& folder)
        : m_fd(open((folder + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderGuard()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    explicit operator bool() const { return m_fd >= 0; }

private:
    const int m_fd;
};

// A file that no process holds a lock on: no handle refers to it any more.
bool Unheld(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

SharedBlock* Map(int fd)
{
    void* memory = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<SharedBlock*>(memory);
}

void InitialiseLock(pthread_mutex_t& lock, bool recursive)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    pthread_mutex_init(&lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

struct Opened {
    int fd = -1;
    SharedBlock* block = nullptr;
};

// Under the folder guard: maps the existing, held file of a name. DWORD error on failure.
DWORD OpenExisting(int fd, std::string_view name, NamedObject::Kind kind, Opened& opened)
{
    flock(fd, LOCK_SH);  // the others hold shared locks only, so this does not wait
    struct stat info {};
    SharedBlock* block =
        fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(sizeof(SharedBlock)) ? Map(fd) : nullptr;
    if (!block || block->magic != kMagic || std::string_view(block->name, block->nameLength) != name) {
        if (block)
            munmap(block, sizeof(SharedBlock));
        return ERROR_INVALID_HANDLE;
    }
    if (block->kind != static_cast<uint32_t>(kind)) {
        munmap(block, sizeof(SharedBlock));
        return ERROR_INVALID_HANDLE;
    }
    opened = {fd, block};
    return ERROR_SUCCESS;
}

// Under the folder guard: makes a new file for the name, set up by `initialise`.
template <typename Initialise>
DWORD CreateNew(const std::string& path, std::string_view name, NamedObject::Kind kind, Initialise&& initialise,
                Opened& opened)
{
    if (name.size() > sizeof(SharedBlock::name))
        return ERROR_FILENAME_EXCED_RANGE;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return ERROR_ACCESS_DENIED;
    SharedBlock* block = ftruncate(fd, sizeof(SharedBlock)) == 0 ? Map(fd) : nullptr;
    if (!block) {
        close(fd);
        unlink(path.c_str());
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    block->kind = static_cast<uint32_t>(kind);
    block->nameLength = static_cast<uint32_t>(name.size());
    memcpy(block->name, name.data(), name.size());
    InitialiseLock(block->lock, kind == NamedObject::Kind::Mutex);
    initialise(*block);
    block->magic = kMagic;
    flock(fd, LOCK_SH);
    opened = {fd, block};
    return ERROR_SUCCESS;
}

std::shared_ptr<NamedObject> MakeObject(const std::string& folder, const std::string& path, NamedObject::Kind kind,
                                        const Opened& opened)
{
    if (kind == NamedObject::Kind::Mutex)
        return std::make_shared<NamedMutex>(folder, path, kind, opened.fd, opened.block);
    return std::make_shared<NamedEvent>(folder, path, kind, opened.fd, opened.block);
}

// Opens the name (creating it when `create` is set and no process holds it).
template <typename Initialise>
std::shared_ptr<NamedObject> OpenOrCreate(const char* rawName, NamedObject::Kind kind, bool create,
                                          Initialise&& initialise, bool& existed)
{
    const std::string name(PlainName(rawName));
    const std::string folder = ObjectsFolder();
    if (folder.empty())
        return nullptr;
    const std::string path = folder + "/" + FileNameFor(name);
    Registry& registry = Registry::Get();
    std::lock_guard lock(registry.lock);
    if (const std::shared_ptr<NamedObject> live = registry.objects[path].lock()) {
        if (live->GetKind() != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        existed = true;
        return live;
    }
    FolderGuard guard(folder);
    if (!guard) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && Unheld(fd)) {
        // Left behind by a process that ended without closing it: that object is gone.
        unlink(path.c_str());
        close(fd);
        fd = -1;
    }
    Opened opened;
    DWORD error = ERROR_SUCCESS;
    if (fd >= 0) {
        error = OpenExisting(fd, name, kind, opened);
        if (error != ERROR_SUCCESS)
            close(fd);
        existed = true;
    } else if (create) {
        error = CreateNew(path, name, kind, initialise, opened);
        existed = false;
    } else {
        error = ERROR_FILE_NOT_FOUND;
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    std::shared_ptr<NamedObject> object = MakeObject(folder, path, kind, opened);
    registry.objects[path] = object;
    return object;
}

timespec ToTimespec(Clock::time_point when)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    return {static_cast<time_t>(sinceEpoch / 1000000000), static_cast<long>(sinceEpoch % 1000000000)};
}

// Takes the lock of a shared block; a process that died holding it left the block's state whole (every
// change under it is a single store), so it is only marked consistent again.
void LockBlock(SharedBlock& block)
{
    if (pthread_mutex_lock(&block.lock) == EOWNERDEAD)
        pthread_mutex_consistent(&block.lock);
}

}  // namespace

NamedObject::NamedObject(std::string folder, std::string path, Kind kind, int fd, SharedBlock* block)
    : m_folder(std::move(folder)), m_path(std::move(path)), m_kind(kind), m_fd(fd), m_block(block)
{}

NamedObject::~NamedObject()
{
    Registry& registry = Registry::Get();
    std::lock_guard lock(registry.lock);
    if (const auto it = registry.objects.find(m_path); it != registry.objects.end() && it->second.expired())
        registry.objects.erase(it);
    const FolderGuard guard(m_folder);
    if (m_depthHere == 0)
        munmap(m_block, sizeof(SharedBlock));
    close(m_fd);
    if (!guard)
        return;
    // The last handle of all processes removes the file; a left-over file would be made anew anyway.
    const int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (Unheld(fd))
        unlink(m_path.c_str());
    close(fd);
}

WaitOutcome NamedMutex::Taken(int lockResult)
{
    switch (lockResult) {
    case 0:
        ++m_depthHere;
        return WaitOutcome::Signalled;
    case EOWNERDEAD:
        pthread_mutex_consistent(&Block().lock);
        ++m_depthHere;
        return WaitOutcome::Abandoned;
    case EBUSY:
        return WaitOutcome::NotReady;
    case ETIMEDOUT:
        return WaitOutcome::TimedOut;
    default:
        return WaitOutcome::Failed;
    }
}

WaitOutcome NamedMutex::TryWait()
{
    return Taken(pthread_mutex_trylock(&Block().lock));
}

WaitOutcome NamedMutex::Wait(const Deadline& deadline)
{
    if (!deadline)
        return Taken(pthread_mutex_lock(&Block().lock));
    const timespec until = ToTimespec(*deadline);
    return Taken(pthread_mutex_clocklock(&Block().lock, CLOCK_MONOTONIC, &until));
}

bool NamedMutex::Release()
{
    if (pthread_mutex_unlock(&Block().lock) != 0)
        return false;
    --m_depthHere;
    return true;
}

bool NamedEvent::TakeIfSignalled()
{
    SharedBlock& block = Block();
    if (!block.signalled)
        return false;
    if (!block.manualReset)
        block.signalled = 0;
    return true;
}

WaitOutcome NamedEvent::TryWait()
{
    LockBlock(Block());
    const bool taken = TakeIfSignalled();
    pthread_mutex_unlock(&Block().lock);
    return taken ? WaitOutcome::Signalled : WaitOutcome::NotReady;
}

WaitOutcome NamedEvent::Wait(const Deadline& deadline)
{
    SharedBlock& block = Block();
    std::atomic_ref<uint32_t> sequence(block.sequence);
    for (;;) {
        LockBlock(block);
        const bool taken = TakeIfSignalled();
        const uint32_t seen = sequence.load();
        pthread_mutex_unlock(&block.lock);
        if (taken)
            return WaitOutcome::Signalled;
        if (deadline && Clock::now() >= *deadline)
            return WaitOutcome::TimedOut;
        // Returns at once when a change came after `seen` was read; wakes with every later one.
        // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, the clock of steady_clock.
        const timespec until = deadline ? ToTimespec(*deadline) : timespec{};
        syscall(SYS_futex, &block.sequence, FUTEX_WAIT_BITSET, seen, deadline ? &until : nullptr, nullptr,
                FUTEX_BITSET_MATCH_ANY);
    }
}

void NamedEvent::Set()
{
    SharedBlock& block = Block();
    LockBlock(block);
    block.signalled = 1;
    std::atomic_ref<uint32_t>(block.sequence).fetch_add(1);
    pthread_mutex_unlock(&block.lock);
    syscall(SYS_futex, &block.sequence, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::Reset()
{
    LockBlock(Block());
    Block().signalled = 0;
    pthread_mutex_unlock(&Block().lock);
}

void NamedEvent::Untake()
{
    if (!Block().manualReset)
        Set();
}

std::shared_ptr<NamedObject> CreateNamedMutex(const char* name, bool initialOwner, bool& existed)
{
    // A new mutex is taken before any other process can open it.
    const auto takeAtCreation = [initialOwner](SharedBlock& block) {
        if (initialOwner)
            pthread_mutex_lock(&block.lock);
    };
    std::shared_ptr<NamedObject> object = OpenOrCreate(name, NamedObject::Kind::Mutex, true, takeAtCreation, existed);
    if (object && initialOwner && !existed)
        static_cast<NamedMutex&>(*object).CountTakenAtCreation();
    return object;
}

std::shared_ptr<NamedObject> CreateNamedEvent(const char* name, bool manualReset, bool initialState, bool& existed)
{
    return OpenOrCreate(
        name, NamedObject::Kind::Event, true,
        [&](SharedBlock& block) {
            block.manualReset = manualReset;
            block.signalled = initialState;
        },
        existed);
}

std::shared_ptr<NamedObject> OpenNamedObject(const char* name, NamedObject::Kind kind)
{
    bool existed = false;
    return OpenOrCreate(
        name, kind, false, [](SharedBlock&) {}, existed);
}

}  // namespace Platform::Kernel
