// The call log shared by a recording Direct3D object, its devices and everything they create: every
// method call except those of IUnknown is appended in order with its arguments and result, and a test can
// make any method fail with a result code of its choosing, once or always.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Platform {

// One argument: integers, enumerations, flags and object addresses in `value`; floats in `number`; the
// contents of records and arrays passed by pointer in `bytes` (empty for a null pointer).
struct SRecordedArg {
    uint64_t value = 0;
    double number = 0.0;
    std::string bytes;
    bool isNumber = false;
    bool isBytes = false;
};

struct SRecordedCall {
    std::string method;  // "SetRenderState" for device methods, "IDirect3DTexture9::LockRect" for others
    std::vector<SRecordedArg> args;
    HRESULT result = 0;

    uint64_t Arg(size_t i) const { return i < args.size() ? args[i].value : 0; }
    double Number(size_t i) const { return i < args.size() ? args[i].number : 0.0; }
    const void* Pointer(size_t i) const { return reinterpret_cast<const void*>(static_cast<uintptr_t>(Arg(i))); }
    const std::string& Bytes(size_t i) const;

    // The record passed by pointer as argument i; a zeroed T when the pointer was null.
    template <class T>
    T Record(size_t i) const
    {
        T value{};
        const std::string& data = Bytes(i);
        std::memcpy(&value, data.data(), data.size() < sizeof(T) ? data.size() : sizeof(T));
        return value;
    }
};

class CCallLog {
public:
    // Builds the argument list of one call.
    class CArgs {
    public:
        CArgs& Value(uint64_t value);
        CArgs& Signed(int64_t value) { return Value(static_cast<uint64_t>(value)); }
        CArgs& Object(const void* pointer) { return Value(reinterpret_cast<uintptr_t>(pointer)); }
        CArgs& Number(double value);
        CArgs& Bytes(const void* data, size_t size);
        template <class T>
        CArgs& Record(const T* record)
        {
            return Bytes(record, record ? sizeof(T) : 0);
        }

        std::vector<SRecordedArg> args;
    };

    // The failure a test asked this call of `method` to report, or 0 when it is to run normally. Every
    // method asks before it acts, so that a failed call changes nothing.
    HRESULT InjectedFailure(std::string_view method);
    // Appends a call with the result it reported, and returns that result.
    HRESULT Record(std::string_view method, CArgs args, HRESULT result);

    const std::vector<SRecordedCall>& Calls() const { return m_calls; }
    size_t CountCalls(std::string_view method) const;
    std::vector<SRecordedCall> CallsTo(std::string_view method) const;
    // The last call of that method, or null.
    const SRecordedCall* LastCall(std::string_view method) const;
    void ClearCalls() { m_calls.clear(); }
    // While off, calls run but are not logged (failures are still injected).
    void SetRecording(bool on) { m_recording = on; }

    // Makes the method fail with `result`: after `skip` further calls that succeed, once or on every call.
    void FailOnce(std::string_view method, HRESULT result, unsigned skip = 0);
    void FailAlways(std::string_view method, HRESULT result);
    void StopFailing(std::string_view method);
    void ClearFailures() { m_failures.clear(); }

private:
    struct SFailure {
        HRESULT result = 0;
        unsigned skip = 0;
        bool always = false;
    };

    std::vector<SRecordedCall> m_calls;
    std::map<std::string, SFailure, std::less<>> m_failures;
    bool m_recording = true;
};

}  // namespace Platform
