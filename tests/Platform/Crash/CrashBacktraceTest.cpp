// The pieces the crash record's stack walk stands on: the memory map read at the fault and the check that
// a word of the stack is a return address. The walk itself is tried end to end by the crash handler's tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Crash/CrashBacktrace.h"

namespace {

using Platform::CMemoryMapSnapshot;

// A snapshot read from `text` as from "/proc/self/maps".
std::unique_ptr<CMemoryMapSnapshot> SnapshotOf(const std::string& text)
{
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size()));
    close(ends[1]);
    auto snapshot = std::make_unique<CMemoryMapSnapshot>();
    snapshot->Read(ends[0]);
    close(ends[0]);
    return snapshot;
}

std::string Hex(uintptr_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

TEST(MemoryMapSnapshot, FindsTheMappingsOfTheTextWithTheirRights)
{
    const std::string text = "00400000-00401000 r-xp 00000000 08:01 1234   /usr/bin/program\n"
                             "00401000-00403000 rw-p 00001000 08:01 1234   /usr/bin/program\n"
                             "not a mapping\n"
                             "00380000-00390000 r-xp 00000000 00:00 0 \n"  // out of order: left out
                             "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
                             "7f0000001000-7f0000002000 --xp 00000000 00:00 0 \n"
                             "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n";
    const auto map = SnapshotOf(text);
    EXPECT_EQ(std::string(map->Text(), map->TextLength()), text) << "the record shows the map as it was read";
    EXPECT_FALSE(map->IsFull());
    struct SCase {
        uintptr_t address;
        bool found;
        bool code;
    };
    const SCase cases[] = {
        {0x3fffff, false, false},      {0x400000, true, true},         {0x400fff, true, true},
        {0x401000, true, false},       {0x402fff, true, false},        {0x403000, false, false},
        {0x385000, false, false},      {0x7f0000000800, true, false},  {0x7f0000001800, true, true},
        {0x7ffd00020ff8, true, false}, {0x7ffd00021000, false, false}, {UINTPTR_MAX, false, false},
    };
    for (const SCase& each : cases) {
        SCOPED_TRACE(Hex(each.address));
        EXPECT_EQ(map->Find(each.address) != nullptr, each.found);
        EXPECT_EQ(map->IsCode(each.address), each.code);
    }
    struct SRange {
        uintptr_t address;
        size_t length;
        bool readable;
    };
    const SRange ranges[] = {
        {0x400ff8, 16, true},             // across two readable mappings
        {0x402ff8, 8, true},              // to the last byte
        {0x402ff8, 9, false},             // one beyond it
        {0x7f0000000000, 1, false},       // no access
        {0x7f0000001000, 1, false},       // run, not read
        {UINTPTR_MAX - 3, 8, false},      // past the end of the address space
        {0x7ffd00000000, 0x21000, true},  // the whole stack
    };
    for (const SRange& each : ranges)
        EXPECT_EQ(map->IsReadable(each.address, each.length), each.readable) << Hex(each.address) << " " << each.length;
}

// Only a word that points just past a call instruction in code counts: the call's bytes, in every form a
// compiler emits, end right before the address.
TEST(ReturnAddress, IsAnAddressInCodeRightAfterACall)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the calls are x86-64 instructions";
#endif
    std::vector<unsigned char> code(256, 0xcc);
    const auto base = reinterpret_cast<uintptr_t>(code.data());
    const auto map = SnapshotOf(Hex(base) + "-" + Hex(base + code.size()) + " r-xp 00000000 00:00 0 \n");
    constexpr size_t kReturn = 128;
    // A direct call's displacement is counted from the return address.
    const auto directCall = [](int32_t displacement) {
        std::vector<unsigned char> bytes = {0xe8, 0, 0, 0, 0};
        std::memcpy(&bytes[1], &displacement, sizeof displacement);
        return bytes;
    };
    struct SCase {
        const char* what;
        std::vector<unsigned char> bytes;  // ending at the return address
        bool isReturnAddress;
    };
    const SCase cases[] = {
        {"call to code", directCall(-100), true},
        {"call to no code", directCall(0x10000000), false},
        {"call rax", {0xff, 0xd0}, true},
        {"call r11", {0x41, 0xff, 0xd3}, true},
        {"call [rax]", {0xff, 0x10}, true},
        {"call [rbp+8]", {0xff, 0x55, 0x08}, true},
        {"call [rsp]", {0xff, 0x14, 0x24}, true},
        {"call [rsp+8]", {0xff, 0x54, 0x24, 0x08}, true},
        {"call [rip+disp32]", {0xff, 0x15, 0x10, 0x20, 0x00, 0x00}, true},
        {"call [rax+disp32]", {0xff, 0x90, 0x00, 0x01, 0x00, 0x00}, true},
        {"call [rsp+disp32]", {0xff, 0x94, 0x24, 0x00, 0x01, 0x00, 0x00}, true},
        {"call [disp32]", {0xff, 0x14, 0x25, 0x00, 0x10, 0x40, 0x00}, true},
        {"notrack call rax", {0x3e, 0xff, 0xd0}, true},
        {"jmp rax", {0xff, 0xe0}, false},
        {"jmp [rax]", {0xff, 0x20}, false},
        {"push [rax]", {0xff, 0x30}, false},
        {"call [rbp+8] and a byte more", {0xff, 0x55, 0x08, 0x90}, false},
        {"call [rsp] read as two bytes", {0xff, 0x14}, false},
        {"no call", {0x48, 0x89, 0xe5}, false},
    };
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.what);
        std::fill(code.begin(), code.end(), 0xcc);
        std::copy(each.bytes.begin(), each.bytes.end(), code.begin() + kReturn - each.bytes.size());
        EXPECT_EQ(Platform::IsReturnAddress(*map, base + kReturn), each.isReturnAddress);
    }
    // A call whose bytes begin before the code's mapping cannot be checked; an address outside code is none.
    std::fill(code.begin(), code.end(), 0xcc);
    code[1] = 0xff;
    code[2] = 0xd0;
    EXPECT_FALSE(Platform::IsReturnAddress(*map, base + 3));
    code[code.size() - 2] = 0xff;
    code[code.size() - 1] = 0xd0;
    EXPECT_FALSE(Platform::IsReturnAddress(*map, base + code.size()));
}

}  // namespace
