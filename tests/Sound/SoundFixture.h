// The process-wide sound device started on OpenAL's loopback output, mixed into memory on demand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Audio/AudioOutput.h"
#include "Sound/SoundDevice.h"
#include "Utils/Log.h"

namespace TestSupport {

// The log text written while the object lives.
class LogCapture {
public:
    LogCapture() : m_start(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_start); }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    size_t m_start;
};

class SoundFixture : public ::testing::Test {
protected:
    static constexpr int kRate = 44100;

    void SetUp() override
    {
        Platform::Audio::SelectOutput(Platform::Audio::Output::Loopback, kRate);
        ASSERT_EQ(InitDirectSound(nullptr), 0);
    }
    void TearDown() override
    {
        ReleaseDirectSound();
        Platform::Audio::SelectOutput(Platform::Audio::Output::System);
    }

    static std::vector<float> Render(double seconds)
    {
        return Platform::Audio::RenderLoopback(static_cast<int>(kRate * seconds));
    }
};

}  // namespace TestSupport
