// Work that may crash or hang inside a library we do not control (glslang on some malformed HLSL,
// SPIRV-Cross on some valid SPIR-V) runs in one long-lived helper process, so that it fails one call
// instead of taking the program down. The helper is a fork of the program made once, best at start-up
// while the program is small and has one thread (StartWorkHelper); it serves every call after that, so no
// call forks the whole program. A helper that crashed or hung is replaced on the next call.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Platform::D3DX {

// The works the helper knows, by number; the tests use numbers from 200 on.
enum : unsigned { kHelperWorkHlsl = 1, kHelperWorkGlslFromSpirv = 2 };

// A kind of work the helper does: the request's bytes in, the result's bytes out. It runs in the helper,
// so it must not rely on anything of the program that the request does not carry.
using HelperWork = std::string (*)(const std::string& request);

// Makes a kind of work known under its number (below 256). Works register at static initialisation, so
// that the helper, whenever it is forked, knows all of them.
bool RegisterHelperWork(unsigned number, HelperWork work);

// Starts the helper now, if it does not run. A program calls this first thing; without it the helper
// starts on the first call.
void StartWorkHelper();

// Runs work `number` on the request in the helper and hands back its bytes. False when the helper crashed
// or was killed on the way, the work threw, the number is unknown, or the work ran longer than `timeout`
// (the helper is then killed); the next call gets a new helper.
bool RunInHelper(unsigned number, const std::string& request, std::chrono::milliseconds timeout, std::string& result);

// The helper's process id, 0 when none runs.
pid_t WorkHelperProcess();
// Ends the helper; the next call starts another.
void StopWorkHelper();

// Requests and results as bytes: fields one after the other, each after its length.
class CWorkFields {
public:
    CWorkFields() = default;
    explicit CWorkFields(std::string bytes) : m_bytes(std::move(bytes)) {}

    CWorkFields& Add(std::string_view field);
    // The next field; false at the end or when the bytes are damaged.
    bool Next(std::string& field);
    // Whether every field has been read.
    bool AtEnd() const { return m_read == m_bytes.size(); }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    size_t m_read = 0;
};

}  // namespace Platform::D3DX
