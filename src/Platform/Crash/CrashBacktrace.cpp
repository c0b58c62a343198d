#include "Platform/Crash/CrashBacktrace.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Crash/CrashSignals.h"

// The C library declares basename already; libiberty's header would declare it again otherwise.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

namespace Platform {
namespace {

constexpr int kMaxFrames = 64;
// How far above a frame's stack pointer the return address into its caller is looked for: the frames of
// generated shader code can be large.
constexpr size_t kScanWords = 4096;

// --- The map's text ---

// A hexadecimal number at `text`, which moves past it; false when there is no digit.
bool ReadHex(const char*& text, const char* end, uintptr_t& value)
{
    const char* const start = text;
    value = 0;
    for (; text < end; ++text) {
        const char c = *text;
        if (c >= '0' && c <= '9')
            value = value * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + uintptr_t(c - 'a' + 10);
        else
            break;
    }
    return text != start;
}

// "start-end rwxp ..." as /proc/self/maps writes every line.
bool ParseMappingLine(const char* line, const char* end, SMapping& mapping)
{
    if (!ReadHex(line, end, mapping.start) || line == end || *line++ != '-' || !ReadHex(line, end, mapping.end) ||
        end - line < 5 || line[0] != ' ')
        return false;
    mapping.readable = line[1] == 'r';
    mapping.executable = line[3] == 'x';
    return mapping.start < mapping.end;
}

#if defined(__x86_64__)
// --- Memory the walk reads ---

// The callers have made sure that the memory lies in a readable mapping. The stack holds the sanitizer's
// guard zones between other frames' variables, which are read here on purpose.
__attribute__((no_sanitize("address"))) uintptr_t ReadWord(uintptr_t address)
{
    return *reinterpret_cast<const volatile uintptr_t*>(address);
}

__attribute__((no_sanitize("address"))) void ReadBytes(uintptr_t address, unsigned char* out, size_t count)
{
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(address);
    for (size_t i = 0; i < count; ++i)
        out[i] = bytes[i];
}

// The length of a call through a register or memory (FF /2) that begins at `code`, of which `available`
// bytes can be looked at; 0 when the bytes are no such call.
size_t CallThroughLength(const unsigned char* code, size_t available)
{
    if (available < 2 || code[0] != 0xFF || ((code[1] >> 3) & 7) != 2)
        return 0;
    const unsigned mode = code[1] >> 6;
    const unsigned base = code[1] & 7;
    if (mode == 3)
        return 2;
    size_t length = 2;
    if (base == 4) {
        // A scale-index-base byte follows; with no base register, a 32-bit displacement after it.
        if (available < 3)
            return 0;
        length = 3;
        if (mode == 0 && (code[2] & 7) == 5)
            length += 4;
    } else if (mode == 0 && base == 5) {
        length += 4;  // relative to the instruction pointer
    }
    if (mode == 1)
        length += 1;
    else if (mode == 2)
        length += 4;
    return length;
}
#endif

// --- The frames ---

enum class EFoundBy { Tables, FramePointer, Scanning };

// What the walk knows of a frame: where it runs, its stack pointer and its frame pointer.
struct SFrame {
    uintptr_t ip = 0;
    uintptr_t sp = 0;
    uintptr_t bp = 0;
    EFoundBy foundBy = EFoundBy::Tables;
};

SFrame FrameOf(unw_cursor_t& cursor)
{
    unw_word_t ip = 0;
    unw_word_t sp = 0;
    unw_word_t bp = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    unw_get_reg(&cursor, UNW_REG_SP, &sp);
#if defined(__x86_64__)
    unw_get_reg(&cursor, UNW_X86_64_RBP, &bp);
#endif
    return {ip, sp, bp, EFoundBy::Tables};
}

void WriteDemangledPart(const char* text, size_t length, void* fd)
{
    WriteAll(*static_cast<int*>(fd), text, length);
}

// A C++ name as the source writes it, by libiberty's demangler, which allocates nothing; other names (and
// names it cannot read) as they are.
void WriteSymbolName(int fd, const char* name)
{
    if (std::strncmp(name, "_Z", 2) == 0 &&
        cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_ANSI, WriteDemangledPart, &fd) != 0)
        return;
    WriteText(fd, name);
}

// " name+offset" for the frame's function. A stripped library names only its exported functions, so
// the symbol before an address may belong to another function than the one the address lies in: where
// the unwinding table's start of the function is not the symbol's address, the name is marked as only
// the nearest exported symbol.
void WriteFrameName(int fd, unw_cursor_t& cursor)
{
    char name[1024];
    unw_word_t offset = 0;
    if (unw_get_proc_name(&cursor, name, sizeof name, &offset) != 0)
        return;
    unw_word_t ip = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    unw_proc_info_t procedure{};
    const bool nearestOnly = unw_get_proc_info(&cursor, &procedure) == 0 && procedure.start_ip != ip - offset;
    WriteText(fd, nearestOnly ? " nearest exported symbol: " : " ");
    WriteSymbolName(fd, name);
    WriteText(fd, "+");
    WriteHex(fd, offset);
}

// `cursor` stands at the frame when the unwinder could be started there, else it is null.
void WriteFrame(int fd, int number, const SFrame& frame, unw_cursor_t* cursor)
{
    WriteText(fd, "  #");
    WriteUnsigned(fd, unsigned(number), 10, 2);
    WriteText(fd, " ");
    WriteHex(fd, frame.ip);
    if (cursor != nullptr)
        WriteFrameName(fd, *cursor);
    if (frame.foundBy == EFoundBy::FramePointer)
        WriteText(fd, " [found by frame pointer]");
    else if (frame.foundBy == EFoundBy::Scanning)
        WriteText(fd, " [found by scanning]");
    WriteText(fd, "\n");
}

#if defined(__x86_64__)
// The caller by the frame pointer: the saved frame pointer and the return address above it, where the
// pointer lies inside the frame's stack above its stack pointer and the word above it is a return address.
bool CallerByFramePointer(const CMemoryMapSnapshot& map, const SMapping& stack, const SFrame& frame, SFrame& caller)
{
    const uintptr_t bp = frame.bp;
    if (bp % 8 != 0 || bp < frame.sp || bp >= stack.end || stack.end - bp < 16)
        return false;
    const uintptr_t returnAddress = ReadWord(bp + 8);
    if (!IsReturnAddress(map, returnAddress))
        return false;
    caller = {returnAddress, bp + 16, ReadWord(bp), EFoundBy::FramePointer};
    return true;
}

// The caller by the first return address on the stack above the frame's stack pointer.
bool CallerByScanning(const CMemoryMapSnapshot& map, const SMapping& stack, const SFrame& frame, SFrame& caller)
{
    uintptr_t slot = (frame.sp + 7) & ~uintptr_t(7);
    for (size_t words = 0; words < kScanWords && slot < stack.end && stack.end - slot >= 8; ++words, slot += 8) {
        const uintptr_t word = ReadWord(slot);
        if (!IsReturnAddress(map, word))
            continue;
        // A called function that saves the frame pointer pushes it first, right below the return address;
        // a word there that points higher up the stack is taken for the caller's frame pointer.
        uintptr_t bp = frame.bp;
        if (slot - 8 >= frame.sp) {
            const uintptr_t saved = ReadWord(slot - 8);
            if (saved > slot && saved < stack.end)
                bp = saved;
        }
        caller = {word, slot + 8, bp, EFoundBy::Scanning};
        return true;
    }
    return false;
}

// The caller of a frame that the unwinding tables do not lead on from: by the frame-pointer chain, else
// by scanning. A frame outside the map came from a call to no code, which left the return address right at
// its stack pointer, and a frame pointer that still belongs to a caller further up: it is scanned for.
bool FindCaller(const CMemoryMapSnapshot& map, const SFrame& frame, SFrame& caller)
{
    const SMapping* stack = map.Find(frame.sp);
    if (stack == nullptr || !stack->readable)
        return false;
    if (map.IsCode(frame.ip) && CallerByFramePointer(map, *stack, frame, caller))
        return true;
    return CallerByScanning(map, *stack, frame, caller);
}

// Starts the unwinder at a frame found without it: its own three registers, the fault's for the others.
bool StartUnwinderAt(unw_cursor_t& cursor, unw_context_t& registers, const SFrame& frame)
{
    registers.uc_mcontext.gregs[REG_RIP] = greg_t(frame.ip);
    registers.uc_mcontext.gregs[REG_RSP] = greg_t(frame.sp);
    registers.uc_mcontext.gregs[REG_RBP] = greg_t(frame.bp);
    // Not a signal frame: the address is a return address, whose call lies before it.
    return unw_init_local2(&cursor, &registers, 0) == 0;
}
#else
bool FindCaller(const CMemoryMapSnapshot&, const SFrame&, SFrame&)
{
    return false;
}

bool StartUnwinderAt(unw_cursor_t&, unw_context_t&, const SFrame&)
{
    return false;
}
#endif

// Whether the unwinding tables lead on from the cursor's frame to a frame in the map; `caller` is then that
// frame. The unwinder's own guess for code without tables (by a frame pointer that such code may use for
// its data) is not taken. 0 at the outermost frame. The tables are looked up at the instruction that was
// running: the interrupted one in the faulting frame, the call before the return address in the others.
// A caller lies above its callee on the stack, except the code a signal handler interrupted: a step that
// does not go up (from a frame pointer guessed wrongly for a frame that scanning found) is not taken.
int StepByTables(const CMemoryMapSnapshot& map, unw_cursor_t& cursor, const SFrame& frame, bool interrupted,
                 SFrame& caller)
{
    unw_proc_info_t procedure{};
    if (unw_get_proc_info_by_ip(unw_local_addr_space, interrupted ? frame.ip : frame.ip - 1, &procedure, nullptr) != 0)
        return -1;
    const bool signalFrame = unw_is_signal_frame(&cursor) > 0;
    const int stepped = unw_step(&cursor);
    if (stepped <= 0)
        return stepped;
    caller = FrameOf(cursor);
    return map.IsCode(caller.ip) && (signalFrame || caller.sp > frame.sp) ? 1 : -1;
}

}  // namespace

void CMemoryMapSnapshot::Read(int fd)
{
    m_TextLength = 0;
    while (m_TextLength < kTextCapacity) {
        const ssize_t got = read(fd, m_Text + m_TextLength, kTextCapacity - m_TextLength);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        m_TextLength += size_t(got);
    }
    Parse();
}

void CMemoryMapSnapshot::Parse()
{
    m_MappingCount = 0;
    const char* const end = m_Text + m_TextLength;
    for (const char* line = m_Text; line < end && m_MappingCount < kMaxMappings;) {
        // A last line that the full storage cut short is left out.
        const auto* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (lineEnd == nullptr)
            break;
        SMapping mapping;
        // The map comes in address order; Find relies on it.
        if (ParseMappingLine(line, lineEnd, mapping) &&
            (m_MappingCount == 0 || mapping.start >= m_Mappings[m_MappingCount - 1].end))
            m_Mappings[m_MappingCount++] = mapping;
        line = lineEnd + 1;
    }
}

const SMapping* CMemoryMapSnapshot::Find(uintptr_t address) const
{
    size_t low = 0;
    size_t high = m_MappingCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (m_Mappings[middle].end <= address)
            low = middle + 1;
        else
            high = middle;
    }
    return low < m_MappingCount && m_Mappings[low].start <= address ? &m_Mappings[low] : nullptr;
}

bool CMemoryMapSnapshot::IsCode(uintptr_t address) const
{
    const SMapping* mapping = Find(address);
    return mapping != nullptr && mapping->executable;
}

bool CMemoryMapSnapshot::IsReadable(uintptr_t address, size_t length) const
{
    if (length > UINTPTR_MAX - address)
        return false;
    while (length > 0) {
        const SMapping* mapping = Find(address);
        if (mapping == nullptr || !mapping->readable)
            return false;
        const size_t covered = mapping->end - address < length ? mapping->end - address : length;
        address += covered;
        length -= covered;
    }
    return true;
}

bool IsReturnAddress(const CMemoryMapSnapshot& map, uintptr_t address)
{
#if defined(__x86_64__)
    constexpr size_t kLongestCall = 7;
    if (address < kLongestCall || !map.IsCode(address) || !map.IsReadable(address - kLongestCall, kLongestCall))
        return false;
    unsigned char before[kLongestCall];
    ReadBytes(address - kLongestCall, before, kLongestCall);
    // A direct call (E8 and a 32-bit displacement from the return address) to code.
    if (before[kLongestCall - 5] == 0xE8) {
        int32_t displacement = 0;
        std::memcpy(&displacement, before + kLongestCall - 4, sizeof displacement);
        if (map.IsCode(address + uintptr_t(intptr_t(displacement))))
            return true;
    }
    for (size_t length = 2; length <= kLongestCall; ++length)
        if (CallThroughLength(before + kLongestCall - length, length) == length)
            return true;
    return false;
#else
    (void)map;
    (void)address;
    return false;
#endif
}

void WriteBacktrace(int fd, const void* context, const CMemoryMapSnapshot& map)
{
    WriteText(fd, "Backtrace:\n");
    // The unwinder's cursor refers to these registers; frames found without the unwinder start it again
    // from them.
    unw_context_t registers;
    unw_cursor_t cursor;
    int started;
    if (context != nullptr) {
        // On this platform a signal's ucontext_t is libunwind's context type.
        std::memcpy(&registers, context, sizeof registers < sizeof(ucontext_t) ? sizeof registers : sizeof(ucontext_t));
        started = unw_init_local2(&cursor, &registers, UNW_INIT_SIGNAL_FRAME);
    } else {
        unw_getcontext(&registers);
        started = unw_init_local(&cursor, &registers);
    }
    if (started != 0)
        return;
    bool unwinding = true;
    // The signal interrupted the first frame; every other one stands at a return address.
    bool interrupted = context != nullptr;
    SFrame frame = FrameOf(cursor);
    for (int written = 0; written < kMaxFrames;) {
        const bool inMap = map.IsCode(frame.ip);
        if (inMap)
            WriteFrame(fd, written++, frame, unwinding ? &cursor : nullptr);
        SFrame caller;
        const int stepped = unwinding && inMap ? StepByTables(map, cursor, frame, interrupted, caller) : -1;
        if (stepped == 0)
            return;
        if (stepped < 0) {
            if (!FindCaller(map, frame, caller))
                return;
            unwinding = StartUnwinderAt(cursor, registers, caller);
        }
        frame = caller;
        interrupted = false;
    }
}

}  // namespace Platform
