/*
 * Builds argument lists for recorded calls, appends calls to the log and answers queries over it.
 * It also decides, per method name, whether a call is to report an injected failure. Failures are
 * kept in a map with transparent comparison, so lookups by string_view need no temporary string.
 * Each failure entry carries a skip count that InjectedFailure counts down before the failure is
 * reported, and one-shot entries are erased once reported.
 */
#include "Support/Recording/RecordingLog.h"

#include <utility>

namespace Platform {

const std::string& SRecordedCall::Bytes(size_t i) const
{
    // A function-local static gives a lasting reference to return when i is out of range, so the
    // caller never holds a reference to a temporary.
    static const std::string empty;
    return i < args.size() ? args[i].bytes : empty;
}

CCallLog::CArgs& CCallLog::CArgs::Value(uint64_t value)
{
    SRecordedArg arg;
    arg.value = value;
    args.push_back(std::move(arg));
    return *this;
}

CCallLog::CArgs& CCallLog::CArgs::Number(double value)
{
    SRecordedArg arg;
    arg.number = value;
    arg.isNumber = true;
    args.push_back(std::move(arg));
    return *this;
}

CCallLog::CArgs& CCallLog::CArgs::Bytes(const void* data, size_t size)
{
    SRecordedArg arg;
    // The address is kept even when no bytes are, so a test can tell a null pointer (value 0) from
    // a non-null one passed with size 0.
    arg.value = reinterpret_cast<uintptr_t>(data);
    arg.isBytes = true;
    // Null data or zero size leaves bytes empty, which SRecordedCall::Record<T> reads back as a
    // zeroed record.
    if (data && size)
        arg.bytes.assign(static_cast<const char*>(data), size);
    args.push_back(std::move(arg));
    return *this;
}

HRESULT CCallLog::InjectedFailure(std::string_view method)
{
    auto it = m_failures.find(method);
    if (it == m_failures.end())
        return 0;
    SFailure& failure = it->second;
    // Example: FailOnce with skip 2 lets two calls run normally (skip 2 to 1, then 1 to 0) and
    // fails the third.
    if (failure.skip > 0) {
        --failure.skip;
        return 0;
    }
    HRESULT result = failure.result;
    // A one-shot entry goes as soon as it fires, so the next call runs normally; a FailAlways
    // entry stays until StopFailing or ClearFailures.
    if (!failure.always)
        m_failures.erase(it);
    return result;
}

HRESULT CCallLog::Record(std::string_view method, CArgs args, HRESULT result)
{
    // The result is returned whether or not the call was logged, so a wrapper can end with return
    // Record(...).
    if (m_recording)
        m_calls.push_back(SRecordedCall{std::string(method), std::move(args.args), result});
    return result;
}

size_t CCallLog::CountCalls(std::string_view method) const
{
    size_t count = 0;
    for (const SRecordedCall& call : m_calls)
        if (call.method == method)
            ++count;
    return count;
}

std::vector<SRecordedCall> CCallLog::CallsTo(std::string_view method) const
{
    std::vector<SRecordedCall> found;
    for (const SRecordedCall& call : m_calls)
        if (call.method == method)
            found.push_back(call);
    return found;
}

const SRecordedCall* CCallLog::LastCall(std::string_view method) const
{
    // Walks backwards so the first match is the most recent call; the pointer stays valid only
    // until m_calls grows or is cleared.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
        if (it->method == method)
            return &*it;
    return nullptr;
}

void CCallLog::FailOnce(std::string_view method, HRESULT result, unsigned skip)
{
    // Replaces any earlier failure set for the same method, whether one-shot or always.
    m_failures[std::string(method)] = SFailure{result, skip, false};
}

void CCallLog::FailAlways(std::string_view method, HRESULT result)
{
    m_failures[std::string(method)] = SFailure{result, 0, true};
}

void CCallLog::StopFailing(std::string_view method)
{
    auto it = m_failures.find(method);
    if (it != m_failures.end())
        m_failures.erase(it);
}

}  // namespace Platform
