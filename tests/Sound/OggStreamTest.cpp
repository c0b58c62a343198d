#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Platform/Win32/Time.h"
#include "Sound/OggEncoder.h"
#include "Sound/OggStream.h"
#include "Sound/SoundFixture.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

using Clock = std::chrono::steady_clock;

class OggStreamTest : public SoundFixture {
protected:
    std::unique_ptr<COggStream> OpenStream(double seconds, int64_t claimedExtraFrames = 0)
    {
        std::string ogg = OggFile(SineFrames(static_cast<int>(44100 * seconds), 2, 44100), 2, 44100);
        if (claimedExtraFrames)
            ogg = OggClaimingMore(ogg, claimedExtraFrames);
        std::string path = m_folder.Write("track.ogg", ogg);
        auto stream = std::make_unique<COggStream>();
        EXPECT_TRUE(stream->Init());
        EXPECT_TRUE(stream->Open(0, path));
        return stream;
    }

    // Mixes the loopback output at the pace of the clock until `done` or the time-out; the seconds taken.
    static double PlayInRealTime(const std::function<bool()>& done, double timeout)
    {
        auto start = Clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        double rendered = 0.0;
        while (!done() && elapsed() < timeout) {
            while (rendered < elapsed()) {
                Render(0.01);
                rendered += 0.01;
            }
            Sleep(5);
        }
        return elapsed();
    }

    TempFolder m_folder{"ogg-stream"};
};

TEST_F(OggStreamTest, AFreshRingIsAllFree)
{
    auto stream = OpenStream(0.5);
    EXPECT_EQ(stream->GetStream()->GetRingSize(), 3u * 176400);
    EXPECT_EQ(stream->GetStream()->GetAvailableSize(), 3u * 176400);
    EXPECT_NEAR(stream->GetDuration(), 0.5f, 1e-3f);
    WAVEFORMATEX format = {};
    ASSERT_TRUE(stream->GetStream()->GetFormat(&format));
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_FALSE(DirectSoundStream().GetFormat(&format)) << "without a buffer";
}

TEST_F(OggStreamTest, APausedTrackIsSilentAndGoesOnWhereItStood)
{
    auto stream = OpenStream(2.0);
    EXPECT_FALSE(stream->Pause()) << "nothing plays";
    ASSERT_TRUE(stream->Play(false));
    PlayInRealTime([] { return false; }, 0.8);
    ASSERT_TRUE(stream->Pause());
    EXPECT_EQ(stream->GetState(), COggStream::kPausedOnce);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(stream->GetStream()->GetState(), DirectSoundStream::kPaused);
    PlayInRealTime([] { return false; }, 0.6);
    EXPECT_LT(ChannelLevel(Render(0.05), 0), 0.001);
    EXPECT_EQ(stream->GetState(), COggStream::kPausedOnce) << "the pause does not count as playing time";

    ASSERT_TRUE(stream->ResumePlaying());
    EXPECT_FALSE(stream->ResumePlaying());
    // Played once on: draining already when the decoder had put the track's last samples in before the pause.
    const int resumed = stream->GetState();
    EXPECT_TRUE(resumed == COggStream::kPlayingOnce || resumed == COggStream::kDraining) << resumed;
    EXPECT_GT(ChannelLevel(Render(0.05), 0), 0.1);
    // What was left of the track and the tenth of silence play out in full, and no longer: the time played
    // before the pause still counts.
    const double rest = PlayInRealTime([&] { return !stream->IsPlaying(); }, 5.0);
    EXPECT_GE(rest, 1.1);
    EXPECT_LT(rest, 1.75);
    EXPECT_EQ(stream->GetState(), COggStream::kStopped);

    auto looped = OpenStream(0.5);
    ASSERT_TRUE(looped->Play(true));
    ASSERT_TRUE(looped->Pause());
    EXPECT_EQ(looped->GetState(), COggStream::kPausedLooped);
    ASSERT_TRUE(looped->ResumePlaying());
    EXPECT_EQ(looped->GetState(), COggStream::kPlayingLooped);
    ASSERT_TRUE(looped->Pause());
    ASSERT_TRUE(looped->Stop());
    EXPECT_EQ(looped->GetState(), COggStream::kStopped);
    EXPECT_EQ(looped->GetStream()->GetState(), DirectSoundStream::kStopped);
}

TEST_F(OggStreamTest, ATrackPlayedOnceStopsAfterItsLastSample)
{
    auto stream = OpenStream(1.0);
    ASSERT_TRUE(stream->Play(false));
    EXPECT_TRUE(stream->IsPlaying());
    double finishedAt = 0.0;
    auto start = Clock::now();
    double taken = PlayInRealTime(
        [&] {
            if (finishedAt == 0.0 && stream->GetStream()->IsFinished())
                finishedAt = std::chrono::duration<double>(Clock::now() - start).count();
            return !stream->IsPlaying();
        },
        5.0);
    // The samples and a tenth of a second of silence, noticed within the ring thread's 50 ms.
    EXPECT_GE(finishedAt, 1.1);
    EXPECT_LT(finishedAt, 1.6);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_GE(taken, 1.0);
    EXPECT_EQ(stream->GetState(), COggStream::kStopped);
    EXPECT_FALSE(stream->GetStream()->IsBufferPlaying());
}

TEST_F(OggStreamTest, ALoopedTrackNeverDrains)
{
    auto stream = OpenStream(0.3);
    ASSERT_TRUE(stream->Play(true));
    bool drained = false;
    PlayInRealTime(
        [&] {
            drained = drained || stream->GetState() == COggStream::kDraining;
            return false;
        },
        1.5);
    EXPECT_FALSE(drained);
    EXPECT_EQ(stream->GetState(), COggStream::kPlayingLooped);
    EXPECT_GT(ChannelLevel(Render(0.05), 0), 0.01);
}

TEST_F(OggStreamTest, PlayAfterStopStartsFromTheBeginning)
{
    // A half-second tone, then silence: only a stream that went back to the start is heard after Play.
    std::vector<int16_t> samples = SineFrames(22050, 2, 44100);
    samples.resize(2 * 88200, 0);
    auto stream = std::make_unique<COggStream>();
    ASSERT_TRUE(stream->Init());
    ASSERT_TRUE(stream->Open(0, m_folder.Write("tone-then-silence.ogg", OggFile(samples, 2, 44100))));
    ASSERT_TRUE(stream->Play(false));
    PlayInRealTime([] { return false; }, 0.8);
    EXPECT_LT(ChannelLevel(Render(0.05), 0), 0.001);
    ASSERT_TRUE(stream->Stop());
    EXPECT_FALSE(stream->IsPlaying());
    ASSERT_TRUE(stream->Play(false));
    EXPECT_GT(ChannelLevel(Render(0.05), 0), 0.1);
    // Play decodes two pieces ahead before it returns; the decoding thread may only have added more since.
    stream->Stop();
    ASSERT_TRUE(stream->Play(false));
    EXPECT_LE(stream->GetStream()->GetAvailableSize(), 3u * 176400 - 2 * COggStream::kReadSize);
    // From a pause as well: what the ring held is dropped.
    PlayInRealTime([] { return false; }, 0.8);
    ASSERT_TRUE(stream->Pause());
    ASSERT_TRUE(stream->Play(false));
    EXPECT_GT(ChannelLevel(Render(0.05), 0), 0.1);
}

TEST_F(OggStreamTest, AReaderThatDeliversNothingEndsTheDecoder)
{
    auto stream = OpenStream(0.5, 1000000);
    LogCapture log;
    ASSERT_TRUE(stream->Play(false));
    // The decoder logs its last line before it stops the stream.
    PlayInRealTime(
        [&] { return log.Contains("OggStream::Run NumFails >= 10\n") && stream->GetState() == COggStream::kStopped; },
        5.0);
    EXPECT_TRUE(log.Contains("OggStream::Run NumFails >= 10\n")) << log.Text();
    EXPECT_EQ(stream->GetState(), COggStream::kStopped);
}

TEST_F(OggStreamTest, MutedVolumeIsKeptForLater)
{
    auto stream = OpenStream(0.5);
    ASSERT_TRUE(stream->SetVolume(80));
    EXPECT_EQ(stream->GetVolume(), 80);
    stream->ToggleMute();
    EXPECT_EQ(stream->GetVolume(), 0);
    ASSERT_TRUE(stream->SetVolume(40));
    EXPECT_EQ(stream->GetVolume(), 0);
    stream->ToggleMute();
    EXPECT_EQ(stream->GetVolume(), 40);
}

}  // namespace
