/*
 * Checks DirectShowObject against short generated sine tracks of known length. Each test builds a
 * graph, opens a WAV or OGG file written to a temporary folder, and drives playing, looping,
 * pausing, resuming, muting and release while watching state, position and duration. Tracks end on
 * their own, so endings are awaited by polling with a time limit rather than fixed sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Platform/Win32/Time.h"
#include "Sound/DirectShowObject.h"
#include "Sound/OggEncoder.h"
#include "Sound/SoundFixture.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

using Clock = std::chrono::steady_clock;

class DirectShowObjectTest : public SoundFixture {
protected:
    std::unique_ptr<DirectShowObject> OpenTrack(double seconds)
    {
        // Mono at 22050 frames per second, so 0.3 s is 6615 frames.
        std::string path =
            m_folder.Write("track.wav", WaveFile(SineFrames(static_cast<int>(22050 * seconds), 1, 22050), 1, 22050));
        auto track = std::make_unique<DirectShowObject>();
        // CreateGraph has to succeed before Open.
        EXPECT_TRUE(track->CreateGraph());
        EXPECT_TRUE(track->Open(path));
        return track;
    }

    static bool WaitUntil(const std::function<bool()>& done, double timeout)
    {
        // Checks every 10 ms until the deadline, then once more, so a condition met during the
        // last sleep still counts.
        for (auto end = Clock::now() + std::chrono::duration<double>(timeout); Clock::now() < end; Sleep(10))
            if (done())
                return true;
        return done();
    }

    TempFolder m_folder{"media"};
};

TEST_F(DirectShowObjectTest, ATrackPlayedOnceStopsRewoundAndPlaysAgain)
{
    auto track = OpenTrack(0.3);
    EXPECT_NEAR(track->GetDuration(), 0.3f, 0.01f);
    // Stopping a track that is not running succeeds.
    EXPECT_TRUE(track->Stop()) << "stopping a stopped track";
    ASSERT_TRUE(track->Play(false));
    EXPECT_TRUE(track->IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !track->IsPlaying(); }, 5.0));
    EXPECT_EQ(track->GetState(), DirectShowObject::kStopped);
    // Ending on its own rewinds the track to its start.
    EXPECT_LT(track->GetPosition(), 0.05f);
    ASSERT_TRUE(track->Play(false));
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_TRUE(WaitUntil([&] { return !track->IsPlaying(); }, 5.0)) << "the worker waits for the next end";
}

TEST_F(DirectShowObjectTest, ALoopedTrackKeepsRunning)
{
    auto track = OpenTrack(0.2);
    ASSERT_TRUE(track->Play(true));
    // 700 ms covers more than three passes of the 0.2 s track.
    Sleep(700);
    EXPECT_TRUE(track->IsPlaying());
    Sleep(120);
    ASSERT_TRUE(track->Play(true));
    EXPECT_LT(track->GetPosition(), 0.05f) << "Play on a running track starts it again";
    ASSERT_TRUE(track->Stop());
    EXPECT_EQ(track->GetState(), DirectShowObject::kStopped);
    auto start = Clock::now();
    ASSERT_TRUE(track->Play(true));
    track.reset();
    // The destructor must return within 2 s while the track loops.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "destroyed while playing";
}

TEST_F(DirectShowObjectTest, APausedTrackHoldsItsPlaceAndGoesOnFromThere)
{
    auto track = OpenTrack(0.6);
    EXPECT_FALSE(track->Pause()) << "nothing runs";
    EXPECT_FALSE(track->ResumePlaying()) << "nothing is paused";
    ASSERT_TRUE(track->Play(false));
    ASSERT_TRUE(WaitUntil([&] { return track->GetPosition() > 0.1f; }, 5.0));
    ASSERT_TRUE(track->Pause());
    EXPECT_EQ(track->GetState(), DirectShowObject::kPaused);
    EXPECT_FALSE(track->IsPlaying());
    const float held = track->GetPosition();
    Sleep(200);
    // Over 200 ms paused, the position moves by less than 20 ms.
    EXPECT_NEAR(track->GetPosition(), held, 0.02f);
    ASSERT_TRUE(track->ResumePlaying());
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_TRUE(WaitUntil([&] { return track->GetPosition() > held + 0.05f; }, 5.0));
    EXPECT_TRUE(WaitUntil([&] { return !track->IsPlaying(); }, 5.0)) << "the worker still ends the track";
    EXPECT_EQ(track->GetState(), DirectShowObject::kStopped);

    // Releasing the interfaces returns the object to kNoGraph: Play then fails and the duration
    // reads 0.
    track->ReleaseInterfaces();
    EXPECT_EQ(track->GetState(), DirectShowObject::kNoGraph);
    EXPECT_FALSE(track->Play(false));
    EXPECT_EQ(track->GetDuration(), 0.0f);
}

TEST_F(DirectShowObjectTest, MutedVolumeIsKeptForLater)
{
    auto track = OpenTrack(0.2);
    ASSERT_TRUE(track->SetVolume(80));
    EXPECT_EQ(track->GetVolume(), 80);
    track->ToggleMute();
    EXPECT_EQ(track->GetVolume(), 0);
    ASSERT_TRUE(track->SetVolume(40));
    // While muted, SetVolume succeeds but GetVolume still reads 0.
    EXPECT_EQ(track->GetVolume(), 0);
    track->ToggleMute();
    // Unmuting restores the volume set last, 40, not the 80 set before muting.
    EXPECT_EQ(track->GetVolume(), 40);
}

TEST_F(DirectShowObjectTest, AFileThatIsNoMediaIsNotRendered)
{
    std::string path = m_folder.Write("song.mp3", "not a song");
    DirectShowObject track;
    ASSERT_TRUE(track.CreateGraph());
    LogCapture log;
    EXPECT_FALSE(track.Open(path));
    // The failed RenderFile is logged with its call name.
    EXPECT_TRUE(log.Contains("m_pGraphBuilder->RenderFile FAILED: ")) << log.Text();
    EXPECT_FALSE(track.Open(std::string(400, 'a'))) << "longer than the conversion buffer";
}

}  // namespace

namespace {

TEST_F(DirectShowObjectTest, OggFilesPlayToo)
{
    // 6615 stereo frames at 22050 Hz make 0.3 s.
    std::string path = m_folder.Write("track.ogg", OggFile(SineFrames(6615, 2, 22050), 2, 22050));
    DirectShowObject track;
    ASSERT_TRUE(track.CreateGraph());
    ASSERT_TRUE(track.Open(path));
    EXPECT_NEAR(track.GetDuration(), 0.3f, 0.01f);
    ASSERT_TRUE(track.Play(false));
    EXPECT_TRUE(WaitUntil([&] { return !track.IsPlaying(); }, 5.0));
}

}  // namespace
