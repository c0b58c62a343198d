// Named mutexes and events, shared by the processes of one user. Private to the Win32 layer.
//
// Each name is a small file in a folder of the user's runtime directory, mapped into every process that
// holds a handle to it. Whether a name exists is whether some process holds a shared flock on its file:
// the system drops the locks of a process that ends, so a crashed process leaves no name behind that
// still "exists" (its file is recognised as left over and made anew). A folder-wide flock serialises
// creating, opening and closing. The mutex itself is a robust, recursive, process-shared pthread mutex,
// so a thread or process that ends while owning it leaves it abandoned for the next waiter; an event keeps
// its state under such a mutex, and its waiters sleep on a futex word that every change advances.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Platform/Win32/KernelObjects.h"

namespace Platform::Kernel {

struct SharedBlock;

class NamedObject : public Object {
public:
    enum class Kind : uint32_t { Mutex = 1, Event = 2 };

    NamedObject(std::string folder, std::string path, Kind kind, int fd, SharedBlock* block);
    ~NamedObject() override;
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    bool IsLocal() const override { return false; }
    bool IsReady(DWORD) const override { return false; }
    Kind GetKind() const { return m_kind; }

protected:
    SharedBlock& Block() const { return *m_block; }

    // How deep threads of this process hold a mutex (not lowered when an owner ends without releasing).
    // While it is above 0 the mapping stays after the last handle: the system writes to the mutex when
    // its owner ends.
    std::atomic<int> m_depthHere{0};

private:
    const std::string m_folder;
    const std::string m_path;
    const Kind m_kind;
    const int m_fd;
    SharedBlock* const m_block;
};

class NamedMutex final : public NamedObject {
public:
    using NamedObject::NamedObject;
    WaitOutcome TryWait() override;
    WaitOutcome Wait(const Deadline& deadline) override;
    void Untake() override { Release(); }
    // False when the calling thread does not own it.
    bool Release();
    void CountTakenAtCreation() { ++m_depthHere; }

private:
    WaitOutcome Taken(int lockResult);
};

class NamedEvent final : public NamedObject {
public:
    using NamedObject::NamedObject;
    WaitOutcome TryWait() override;
    WaitOutcome Wait(const Deadline& deadline) override;
    void Untake() override;
    void Set();
    void Reset();

private:
    bool TakeIfSignalled();
};

// Creates the named object, or opens it when some process holds it (then `existed` is set and the other
// arguments are ignored). Null with the last error set on failure: ERROR_INVALID_HANDLE when the name
// belongs to an object of the other kind.
std::shared_ptr<NamedObject> CreateNamedMutex(const char* name, bool initialOwner, bool& existed);
std::shared_ptr<NamedObject> CreateNamedEvent(const char* name, bool manualReset, bool initialState, bool& existed);
// Opens an existing named object; null with ERROR_FILE_NOT_FOUND when no process holds it.
std::shared_ptr<NamedObject> OpenNamedObject(const char* name, NamedObject::Kind kind);

}  // namespace Platform::Kernel
