// The crash record's backtrace and the memory map it is checked against.
//
// The unwinding tables give the frames wherever the code has them. Code without them (a driver's shader
// code generated at run time, a hand-written routine) stops the unwinder, and a register it used freely
// for its own data misleads the unwinder's guess by frame pointer. There the walk goes on as crash
// reporters do: along the frame-pointer chain while it stays inside the stack, else by scanning the stack
// for a word that is a return address, and then by the tables again from the frame so found. Every frame
// lies in an executable mapping of the map read at the fault, which the record shows as well: a value that
// points nowhere is never shown as a frame. Everything here is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// One line of the memory map: an address range and whether it may be read and run.
struct SMapping {
    uintptr_t start = 0;
    uintptr_t end = 0;  // one past the last byte
    bool readable = false;
    bool executable = false;
};

// The process's memory map as read once at the fault, in fixed storage (it is filled inside the signal
// handler): its text for the record and its mappings for the checks.
class CMemoryMapSnapshot {
public:
    // Reads the map from `fd` (an open "/proc/self/maps") as far as the storage holds; the rest stays
    // unread in `fd`. Parses the mappings of the text read.
    void Read(int fd);

    // The mapping that holds `address`; null when none does.
    const SMapping* Find(uintptr_t address) const;
    bool IsCode(uintptr_t address) const;
    // Whether every byte of [address, address + length) lies in readable mappings.
    bool IsReadable(uintptr_t address, size_t length) const;

    const char* Text() const { return m_Text; }
    size_t TextLength() const { return m_TextLength; }
    // Whether the storage ran full before the map's end.
    bool IsFull() const { return m_TextLength == kTextCapacity; }

private:
    void Parse();

    static constexpr size_t kTextCapacity = size_t(1) << 20;
    static constexpr size_t kMaxMappings = 8192;
    char m_Text[kTextCapacity];
    size_t m_TextLength = 0;
    SMapping m_Mappings[kMaxMappings];
    size_t m_MappingCount = 0;
};

// Whether `address` is a return address: it lies in an executable mapping and the bytes before it are a
// call instruction (E8 with a 32-bit displacement to code, or FF /2, a call through a register or memory,
// 2 to 7 bytes long with its prefixes before it). x86-64 only; false on other processors.
bool IsReturnAddress(const CMemoryMapSnapshot& map, uintptr_t address);

// Writes "Backtrace:" and one line a frame of `context` (the faulting thread's ucontext_t; null: the
// calling thread's own):
//   "  #NN 0x<address> <function>+0x<offset>"   (name and offset where the address has a symbol)
// with " [found by frame pointer]" or " [found by scanning]" after frames that the unwinding tables did not
// give.
void WriteBacktrace(int fd, const void* context, const CMemoryMapSnapshot& map);

}  // namespace Platform
