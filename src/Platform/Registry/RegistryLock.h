// The lock that every process of the user takes to change a registry store.
//
// Two flock files beside the store: "<store>.lock", held while a change is made, and "<store>.queue",
// held by the one process that waits for the lock next. Whoever wants the lock queues first, so a
// process that has just let go of the lock cannot take it back before those already waiting: waiters are
// served in turn, even beside a program that saves in a loop. Waiting blocks in the kernel; a timer of the
// waiting thread breaks the wait a few times a second to see whether the holder still makes progress.
// The holder of the lock counts its turn in the lock file, so a wait fails only when no turn was taken
// for the whole patience: the holder is stopped or hung, and the failure names it.
#pragma once

#include "Platform/Win32/ResultCodes.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace Platform {

class RegistryLock {
public:
    RegistryLock() = default;
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    // Takes the lock of the store at `storePath` in turn. ERROR_TIMEOUT when no process took a turn for
    // `patience`; BlockedBy() then tells who held things up. Lock files are made with `mode`. Any other
    // failure leaves errno telling why.
    LONG Acquire(const std::string& storePath, mode_t mode, std::chrono::milliseconds patience);
    // Takes the lock only when it is free now, without queueing.
    LONG TryAcquire(const std::string& storePath, mode_t mode);

    // After a timeout: "process <id> (<name>)" of the process holding the lock (or the queue), or a
    // plain description when it cannot be found.
    const std::string& BlockedBy() const { return m_blockedBy; }

private:
    int m_fd = -1;
    std::string m_blockedBy;
};

}  // namespace Platform
