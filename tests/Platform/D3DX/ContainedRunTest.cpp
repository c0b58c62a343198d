// Work run in a child process: its result comes back, and a crash or a hang there fails the call alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Platform/D3DX/ContainedRun.h"

namespace {

using Platform::D3DX::RunContained;
using namespace std::chrono_literals;

TEST(ContainedRun, HandsBackWhatTheWorkReturned)
{
    std::string result;
    const std::string large(1 << 20, 'x');  // more than a pipe holds at once
    EXPECT_TRUE(RunContained([&] { return large + "end"; }, 60s, result));
    EXPECT_EQ(result, large + "end");
    EXPECT_TRUE(RunContained([] { return std::string(); }, 60s, result));
    EXPECT_EQ(result, "");
}

TEST(ContainedRun, ACrashOrAHangFailsTheCallAndNothingElse)
{
    std::string result;
    EXPECT_FALSE(RunContained([]() -> std::string { std::abort(); }, 60s, result));
    EXPECT_FALSE(RunContained([]() -> std::string { throw std::runtime_error("thrown in the child"); }, 60s, result));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunContained(
        [] {
            std::this_thread::sleep_for(60s);
            return std::string("late");
        },
        200ms, result));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the hanging child is killed";
}

}  // namespace
