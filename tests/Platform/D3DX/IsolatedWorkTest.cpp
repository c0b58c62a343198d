// Work run in the helper process: its result comes back, one helper serves every call, and a crash or a
// hang there fails the call alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform/D3DX/IsolatedWork.h"

namespace {

using namespace Platform::D3DX;
using namespace std::chrono_literals;

// Work numbers the helper dispatches on, 200 to 205 in declaration order. kWorkLate is registered
// only inside its own test, after a helper is already running.
enum : unsigned { kWorkEcho = 200, kWorkAbort, kWorkThrow, kWorkHang, kWorkProcess, kWorkLate };

// The works are registered while this file's globals are initialized; the && chain stops at the
// first registration that returns false, so every later work in the chain would stay unregistered.
// The value itself is never read.
[[maybe_unused]] const bool kIsolatedWorksRegistered =
    RegisterHelperWork(kWorkEcho, [](const std::string& request) { return request + "end"; }) &&
    RegisterHelperWork(kWorkAbort, [](const std::string&) -> std::string { std::abort(); }) &&
    RegisterHelperWork(kWorkThrow, [](const std::string&) -> std::string { throw std::runtime_error("thrown"); }) &&
    RegisterHelperWork(kWorkHang,
                       [](const std::string&) {
                           // Sixty seconds is far beyond the 200 ms deadline the hang test passes,
                           // so that call can only end by timing out.
                           std::this_thread::sleep_for(60s);
                           return std::string("late");
                       }) &&
    RegisterHelperWork(kWorkProcess, [](const std::string&) { return std::to_string(getpid()); });

// Asks the helper for its own process id, which tells which process served the call.
pid_t ServingProcess()
{
    std::string pid;
    EXPECT_TRUE(RunInHelper(kWorkProcess, "", 60s, pid));
    // pid starts empty, so a call that writes nothing yields 0 instead of handing an empty string
    // to std::stol.
    return pid.empty() ? 0 : pid_t(std::stol(pid));
}

TEST(IsolatedWork, HandsBackWhatTheWorkReturned)
{
    std::string result;
    const std::string large(1 << 20, 'x');  // more than a socket holds at once
    EXPECT_TRUE(RunInHelper(kWorkEcho, large, 60s, result));
    EXPECT_EQ(result, large + "end");
    // An empty request still round-trips: only the appended suffix comes back.
    EXPECT_TRUE(RunInHelper(kWorkEcho, "", 60s, result));
    EXPECT_EQ(result, "end");
    EXPECT_FALSE(RunInHelper(250, "", 60s, result)) << "no work has that number";
}

TEST(IsolatedWork, OneHelperProcessServesEveryCall)
{
    const pid_t helper = ServingProcess();
    // The work ran in another process, and WorkHelperProcess reports that same process id.
    EXPECT_NE(helper, getpid());
    EXPECT_EQ(helper, WorkHelperProcess());
    for (int call = 0; call < 10; ++call)
        EXPECT_EQ(ServingProcess(), helper) << "call " << call << " forked another process";
}

TEST(IsolatedWork, ACrashOrAHangFailsTheCallAndTheNextCallGetsANewHelper)
{
    std::string result;
    pid_t helper = ServingProcess();
    // A thrown exception fails only this call; the helper process that caught it keeps serving.
    EXPECT_FALSE(RunInHelper(kWorkThrow, "", 60s, result));
    EXPECT_EQ(ServingProcess(), helper) << "a work that throws leaves the helper alive";
    // An abort takes the helper down, so the following ServingProcess call must be answered by a
    // newly started one.
    EXPECT_FALSE(RunInHelper(kWorkAbort, "", 60s, result));
    EXPECT_NE(ServingProcess(), helper);
    helper = ServingProcess();
    const auto start = std::chrono::steady_clock::now();
    // The 30 s bound checked below lies well under the work's 60 s sleep, so a call that waited
    // for the work to finish would fail it.
    EXPECT_FALSE(RunInHelper(kWorkHang, "", 200ms, result));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the hanging helper is killed";
    EXPECT_NE(ServingProcess(), helper);
    EXPECT_TRUE(RunInHelper(kWorkEcho, "a", 60s, result));
    EXPECT_EQ(result, "aend");
}

TEST(IsolatedWork, AWorkRegisteredAfterTheHelperStartedIsServedByANewOne)
{
    // Starts a helper before the late registration so the test can see it being replaced.
    StartWorkHelper();
    const pid_t helper = WorkHelperProcess();
    ASSERT_NE(helper, 0);
    ASSERT_TRUE(RegisterHelperWork(kWorkLate, [](const std::string& request) { return "late " + request; }));
    std::string result;
    EXPECT_TRUE(RunInHelper(kWorkLate, "work", 60s, result));
    EXPECT_EQ(result, "late work");
    EXPECT_NE(WorkHelperProcess(), helper);
}

TEST(IsolatedWork, FieldsComeBackInOrderAndDamagedBytesEndThem)
{
    CWorkFields written;
    // The empty field and the six-byte field that begins with a NUL show that lengths, not
    // terminators, divide the fields.
    written.Add("one").Add("").Add(std::string("\0three", 6));
    CWorkFields read(written.Bytes());
    std::string field;
    ASSERT_TRUE(read.Next(field));
    EXPECT_EQ(field, "one");
    ASSERT_TRUE(read.Next(field));
    EXPECT_EQ(field, "");
    ASSERT_TRUE(read.Next(field));
    EXPECT_EQ(field, std::string("\0three", 6));
    EXPECT_FALSE(read.Next(field));
    // Dropping the last byte leaves "one" and "" whole; the two Next calls below consume them, and
    // the third field then claims one byte more than is left.
    CWorkFields cut(written.Bytes().substr(0, written.Bytes().size() - 1));
    cut.Next(field);
    cut.Next(field);
    EXPECT_FALSE(cut.Next(field)) << "a field longer than the bytes left";
}

}  // namespace
