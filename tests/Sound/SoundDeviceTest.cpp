/*
 * Checks starting and releasing the process-wide sound device, the listener record and the master
 * mute. SoundDeviceSetupTest gets a device already started on loopback from SoundFixture.
 * SoundDeviceAbsentTest selects no output to see the same calls with no device, and then restores
 * the system output so later tests start as usual.
 */
#include <gtest/gtest.h>

#include "Sound/SoundFixture.h"
#include "Sound/SoundObject.h"
#include "Support/SoundSamples.h"

using namespace TestSupport;

namespace {

class SoundDeviceSetupTest : public SoundFixture {};

TEST_F(SoundDeviceSetupTest, StartLogsTheDeviceAndLeavesAListener)
{
    // The fixture has already started the device, so it is released first and the next start's log
    // lines fall inside the capture.
    ReleaseDirectSound();
    LogCapture log;
    ASSERT_EQ(InitDirectSound(nullptr), 0);
    for (const char* line :
         {" Sound device: OpenAL Soft loopback\n", " Sound device parameters:\n", "  supports stereo primary buffers\n",
          "  supports sample rates from 100 Hz to 200000 Hz\n", "The audio is played through stereo speakers.\n"})
        EXPECT_TRUE(log.Contains(line)) << line << log.Text();
    EXPECT_FALSE(log.Contains("emulated"));
    EXPECT_NE(g_pDSListener, nullptr);
    // Matches the upper sample rate the start logged.
    EXPECT_EQ(GetSoundDeviceCaps().dwMaxSecondarySampleRate, 200000u);

    LogCapture release;
    ReleaseDirectSound();
    EXPECT_TRUE(release.Contains(" Release g_pDSBPrimary\n"));
    EXPECT_TRUE(release.Contains(" Release g_pDSListener\n"));
    EXPECT_TRUE(release.Contains(" Release g_pDS\n"));
    EXPECT_EQ(g_pDS, nullptr);
    // With no device the speaker text falls back to this fixed string.
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    ASSERT_EQ(InitDirectSound(nullptr), 0) << "a device can be started again";
}

TEST_F(SoundDeviceSetupTest, ListenerVectorsAreSwappedIntoTheRecordOnly)
{
    const float position[3] = {1, 2, 3};
    const float velocity[3] = {4, 5, 6};
    const float front[3] = {0, 1, 0};
    const float top[3] = {0, 0, 1};
    ASSERT_EQ(SetDistanceFactor(0.5f), DS_OK);
    // Vectors are given with +Z up, and the record stores them with y and z swapped: position
    // (1,2,3) becomes y 3 and z 2, front (0,1,0) becomes z 1, and top (0,0,1) becomes y 1.
    ASSERT_EQ(SetListenerParameters(position, velocity, front, top, 0.0f), DS_OK);
    const DS3DLISTENER& record = GetListenerRecord();
    EXPECT_EQ(record.vPosition.y, 3.0f);
    EXPECT_EQ(record.vPosition.z, 2.0f);
    EXPECT_EQ(record.vVelocity.y, 6.0f);
    EXPECT_EQ(record.vOrientFront.z, 1.0f);
    EXPECT_EQ(record.vOrientTop.y, 1.0f);
    // The listener update leaves the 0.5 set just before it in place.
    EXPECT_EQ(record.flDistanceFactor, 0.5f) << "kept through the listener update";
    EXPECT_EQ(GetDistanceFactor(), 0.5f);
    EXPECT_EQ(position[1], 2.0f) << "the caller's vector is left as it was";
}

TEST_F(SoundDeviceSetupTest, MasterMuteSilencesEverySound)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "Tone.wav", SoundObject::kWave, false, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(true), DS_OK);
    ASSERT_GT(ChannelLevel(Render(0.05), 0), 0.01);
    ToggleMasterMute();
    EXPECT_TRUE(IsMasterMuted());
    // This render is thrown away so that the level is measured only after the mute has taken
    // effect.
    Render(0.05);
    EXPECT_LT(ChannelLevel(Render(0.05), 0), 1e-5);
    ToggleMasterMute();
    Render(0.05);
    EXPECT_GT(ChannelLevel(Render(0.05), 0), 0.01);
}

TEST(SoundDeviceAbsentTest, SettersReportFailureButKeepTheRecord)
{
    Platform::Audio::SelectOutput(Platform::Audio::Output::None);
    EXPECT_EQ(InitDirectSound(nullptr), DSERR_NODRIVER);
    const float position[3] = {7, 8, 9};
    const float zero[3] = {0, 0, 0};
    // The call fails, but the swapped position is still stored: 9 lands in y.
    EXPECT_EQ(SetListenerParameters(position, zero, zero, zero, 0.0f), E_FAIL);
    EXPECT_EQ(GetListenerRecord().vPosition.y, 9.0f);
    EXPECT_EQ(SetDistanceFactor(2.0f), E_FAIL);
    // The failed SetDistanceFactor stored nothing, so the factor reads 0.
    EXPECT_EQ(GetDistanceFactor(), 0.0f);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    ToggleMasterMute();
    // Without a device the toggle changes nothing.
    EXPECT_FALSE(IsMasterMuted());
    ReleaseDirectSound();
    Platform::Audio::SelectOutput(Platform::Audio::Output::System);
}

}  // namespace
