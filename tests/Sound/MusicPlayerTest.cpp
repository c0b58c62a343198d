/*
 * Drives CMusicPlayer through its command states with a clock the test moves by hand. Tests add
 * tracks and call Play, Next, Stop, Pause or the volume setters. They then set HandClock::now and
 * call Update to step fades and list sequences, and read back GetState, GetCurrentIndex and each
 * track's m_volume. Checks that depend on sound instead mix the loopback output in real time
 * through Render and measure what was heard. CCommandQueue is also tested on its own, for how an
 * interrupting command clears the plain commands queued ahead of it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Platform/Win32/Time.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggEncoder.h"
#include "Sound/SoundFixture.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

// A clock the test moves by hand.
class HandClock : public CTimer {
public:
    // Returns only what the test last stored, so fades and waits advance only when a test or
    // RunFrames moves now.
    double GetTime() override { return now; }
    double now = 0.0;
};

// Holds the hand clock that most players here are built with; RunFrames moves it in step with the
// mixing.
class MusicPlayerTest : public SoundFixture {
protected:
    // Plays on for `seconds` in steps of 20 ms, one Update a step; the tracks started, in order.
    std::vector<int> RunFrames(CMusicPlayer& player, double seconds)
    {
        std::vector<int> started;
        // Starting from the current index keeps the track already playing when the call begins out
        // of the result.
        int last = player.GetCurrentIndex();
        // About seconds / 0.02 steps, so 0.6 s gives about 30 Updates.
        for (double t = 0.0; t < seconds; t += 0.02) {
            Render(0.02);
            m_clock.now += 0.02;
            player.Update();
            int current = player.GetCurrentIndex();
            // Only a change to a real index counts: the -1 between tracks is skipped, and a track
            // that keeps playing is reported once.
            if (current >= 0 && current != last)
                started.push_back(current);
            last = current;
        }
        return started;
    }

    // A streamed track mixed in real time while the frames come at the given intervals, over and over; what
    // was heard.
    static std::vector<float> PlayAtFrameIntervals(CMusicPlayer& player, const std::vector<double>& intervals,
                                                   double seconds)
    {
        using Clock = std::chrono::steady_clock;
        // Paced by the steady wall clock rather than the hand clock, because the stream is mixed
        // in real time while its threads run.
        const auto start = Clock::now();
        const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        std::vector<float> heard;
        double rendered = 0.0;
        double nextFrame = 0.0;
        // Each pass runs at most one Update, when its frame is due, then renders whatever real
        // time has passed in 10 ms pieces, until the rendered audio covers seconds.
        for (size_t frame = 0; rendered < seconds;) {
            if (elapsed() >= nextFrame) {
                player.Update();
                // Cycles through the intervals: with {0.5}, Update runs at 0, 0.5, 1.0 s and so
                // on, and with the irregular list it wraps round after seven frames.
                nextFrame += intervals[frame++ % intervals.size()];
            }
            // Catches up with real time but never renders past seconds, so heard ends up holding
            // about seconds of audio.
            for (; rendered < std::min(elapsed(), seconds); rendered += 0.01) {
                const std::vector<float> part = Render(0.01);
                heard.insert(heard.end(), part.begin(), part.end());
            }
            // Waits 2 ms between passes so the loop does not spin while real time passes.
            Sleep(2);
        }
        return heard;
    }

    // Starts at 0 in every test, since the fixture is built anew for each one.
    HandClock m_clock;
};

// A track longer than the stream's three-second ring, so that its refills wrap round, played to its end
// while the frames come slowly or unevenly: the tone goes on without a click or a dropout, and after its
// last sample only silence is heard until the stream stops, not what the ring held a turn before.
TEST_F(MusicPlayerTest, AStreamedTrackPlaysWithoutABreakAtSlowAndIrregularFrameRates)
{
    constexpr double kFrequency = 440.0;
    // 3.2 s is longer than the three-second ring, so the decoder's writes wrap round before the
    // tone ends.
    constexpr double kSeconds = 3.2;
    TempFolder folder("music");
    const std::string track = folder.Write(
        "sine.ogg", OggFile(SineFrames(static_cast<int>(kSeconds * kRate), 2, kRate, kFrequency), 2, kRate));
    const struct {
        const char* name;
        std::vector<double> intervals;
    } rates[] = {{"two frames a second", {0.5}}, {"irregular frames", {0.03, 0.7, 0.1, 0.45, 0.01, 0.9, 0.2}}};
    for (const auto& rate : rates) {
        CMusicPlayer player(&m_clock);
        ASSERT_TRUE(player.AddTrack(track, 0, 1, 0, 100));
        player.Play(false, false);
        // Neither rate has a frame between the end and 3.5 s that could start the track again.
        const std::vector<float> heard = PlayAtFrameIntervals(player, rate.intervals, 3.5);
        // heard holds interleaved stereo, two floats per frame, so a time in seconds maps to 2 ×
        // seconds × kRate floats from the start.
        const auto at = [&](double seconds) { return heard.begin() + 2 * static_cast<ptrdiff_t>(seconds * kRate); };
        // Stops 5 ms before the tone's last sample, so the tone's own end is not counted as a
        // break.
        const std::vector<float> tone(heard.begin(), at(kSeconds - 0.005));
        EXPECT_GT(ChannelLevel(tone, 0), 0.2) << rate.name;
        EXPECT_EQ(ToneBreaks(tone, kFrequency, kRate), std::vector<size_t>{}) << rate.name << ": frames of the breaks";
        // From 5 ms after the end up to 3.45 s there must be near silence, with nothing replayed
        // from the ring's previous turn.
        EXPECT_LT(ChannelLevel(std::vector<float>(at(kSeconds + 0.005), at(3.45)), 0), 1e-4) << rate.name;
    }
}

// A second Push argument of 1 makes Idle an interrupt: it drops PlayOnce and WaitEnd, which were
// queued ahead of it, while Stop, pushed after it, stays.
TEST(CommandQueueTest, AnInterruptDropsThePlainCommandsAheadOfIt)
{
    CCommandQueue queue;
    queue.Push(MusicCommand::PlayOnce, 0);
    queue.Push(MusicCommand::WaitEnd, 0);
    queue.Push(MusicCommand::Idle, 1);
    queue.Push(MusicCommand::Stop, 0);
    EXPECT_TRUE(queue.IsInterrupted());
    EXPECT_EQ(queue.Pop(), MusicCommand::Idle);
    EXPECT_FALSE(queue.IsInterrupted());
    EXPECT_EQ(queue.Pop(), MusicCommand::Stop);
    EXPECT_TRUE(queue.IsEmpty());
    // Popping an empty queue yields 0 rather than a command.
    EXPECT_EQ(queue.Pop(), 0);
}

TEST_F(MusicPlayerTest, APlaylistPlaysInOrderAndStartsAgain)
{
    CMusicPlayer player(&m_clock);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(player.AddTrack("", 7, 0, 0, 100));  // 45 ms each
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(player.GetTrack(i)->m_volume, 0) << "added silent";
    player.Play(false, false);
    EXPECT_EQ(player.GetCurrentIndex(), 0);
    EXPECT_EQ(player.GetTrack(0)->m_volume, 100) << "set to the high volume at once";
    std::vector<int> started = RunFrames(player, 0.6);
    // At 45 ms a track, 0.6 s is enough for at least four track changes.
    ASSERT_GE(started.size(), 4u);
    // The first start reported is 1, because track 0 was already current when RunFrames began; the
    // list then wraps from 2 back to 0.
    EXPECT_EQ(std::vector<int>(started.begin(), started.begin() + 4), (std::vector<int>{1, 2, 0, 1}));
}

TEST_F(MusicPlayerTest, TheBuiltInTrackLoopsIdleAndStopLeavesItAlone)
{
    CMusicPlayer player(&m_clock);
    // The last two arguments give the track's volume range, here 0 to 20, into which the music
    // volume is mapped.
    ASSERT_TRUE(player.AddTrack("Tone.ogg", 0, 1, 0, 20));
    player.Play(true, false);
    // Play(true, ...) loops the track, so nothing is left to wait for and the state is Idle at
    // once.
    EXPECT_EQ(player.GetState(), MusicCommand::Idle);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    player.Stop(false);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    player.SetMusicVolume(60);
    EXPECT_EQ(player.GetTrack(0)->m_volume, 12) << "60 % of the range 0 to 20";
}

// The scene narrows a track's range after adding it, as it does for the built-in track.
TEST_F(MusicPlayerTest, ARangeSetAfterAddingMapsTheNextVolume)
{
    CMusicPlayer player(&m_clock);
    EXPECT_EQ(player.GetFirstTrack(), nullptr);
    ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    CMusicTrack* track = player.GetFirstTrack();
    ASSERT_EQ(track, player.GetTrack(0));
    track->SetVolumeMin(0);
    track->SetVolumeMax(20);
    // 50 % of the range 0 to 20 gives 0 + 0.5 × 20 = 10.
    track->SetVolume(50);
    EXPECT_EQ(track->GetVolume(), 10);
    player.GetTrack(1)->SetVolume(50);
    EXPECT_EQ(player.GetTrack(1)->GetVolume(), 50) << "the other track keeps the full range";
}

// A paused player holds its current track where it stands, its stream's threads resting, and plays it on from
// there.
TEST_F(MusicPlayerTest, PauseHoldsTheCurrentTrackAndResumePlaysItOn)
{
    CMusicPlayer player(&m_clock);
    player.Pause();  // no tracks, nothing to hold
    ASSERT_TRUE(player.AddTrack("Tone.ogg", 0, 1, 0, 100));
    player.Resume();  // nothing held
    player.Play(true, false);
    // With no music library given, the .ogg track added with kind 1 is played by an ogg stream
    // object.
    COggStream* stream = player.GetTrack(0)->m_pOggStream.get();
    ASSERT_NE(stream, nullptr);
    player.Pause();
    // The pause keeps the looped mode in the stream's state, so Resume brings back kPlayingLooped
    // rather than a single play.
    EXPECT_EQ(stream->GetState(), COggStream::kPausedLooped);
    EXPECT_EQ(stream->GetStream()->GetState(), DirectSoundStream::kPaused);
    EXPECT_FALSE(player.GetTrack(0)->IsPlaying());
    player.Resume();
    EXPECT_EQ(stream->GetState(), COggStream::kPlayingLooped);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
}

// A track's volume is its share of full amplitude on every player, as with the music library: 12 % of the
// tone's level, not the -46 dB that 12 % is on the sound objects' curve.
TEST_F(MusicPlayerTest, ATracksVolumeIsAShareOfItsFullAmplitude)
{
    TempFolder folder("music");
    const std::vector<int16_t> tone = SineFrames(kRate, 2, kRate);
    const std::string ogg = folder.Write("tone.ogg", OggFile(tone, 2, kRate));
    const std::string wav = folder.Write("tone.wav", WaveFile(tone, 2, kRate));
    // Kind 1 plays the ogg through an ogg stream and kind 0 plays the wave through the other path,
    // so both are held to the same amplitude rule.
    for (const auto& [path, kind] : {std::pair{ogg, 1}, std::pair{wav, 0}}) {
        CMusicPlayer player(&m_clock);
        ASSERT_TRUE(player.AddTrack(path, 0, kind, 0, 100));
        player.Play(true, false);
        // Mixing runs ahead of the clock here: the stream's ring is let fill first.
        if (COggStream* stream = player.GetTrack(0)->m_pOggStream.get())
            while (stream->GetStream()->GetAvailableSize() > COggStream::kRefillFree)
                Sleep(1);
        const auto levelAt = [&](int percent) {
            player.SetMusicVolume(percent);
            // A first 50 ms is rendered and dropped so that the new volume has taken effect before
            // the level is measured.
            Render(0.05);
            return ChannelLevel(Render(0.2), 0);
        };
        const double full = levelAt(100);
        ASSERT_GT(full, 0.1) << path;
        for (int percent : {60, 20, 12, 1})
            EXPECT_NEAR(levelAt(percent) / full, percent / 100.0, 0.05 * percent / 100.0) << path << " at " << percent;
        EXPECT_LT(levelAt(0), 1e-5) << path;
    }
}

TEST_F(MusicPlayerTest, FadesFollowTheClock)
{
    CMusicPlayer player(&m_clock);
    ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    // Play(..., true) fades in: the track starts at volume 0 and the state stays StartFadeIn until
    // the fade has run.
    player.Play(true, true);
    EXPECT_EQ(player.GetState(), MusicCommand::StartFadeIn);
    EXPECT_EQ(player.GetTrack(0)->m_volume, 0);
    m_clock.now = 0.5;
    player.Update();
    // Half of a one-second fade: 0.5 s in gives 50 of 100.
    EXPECT_EQ(player.GetTrack(0)->m_volume, 50);
    m_clock.now = 1.0;
    player.Update();
    EXPECT_EQ(player.GetState(), MusicCommand::Idle) << "the fade has run";
    // The volume is read as 100 only after one more Update, following the step that reached Idle.
    player.Update();
    EXPECT_EQ(player.GetTrack(0)->m_volume, 100);
    EXPECT_EQ(player.GetState(), MusicCommand::Idle) << "a looped 0.1 s track is always near its end";
}

TEST_F(MusicPlayerTest, TheSelectionAndTheLowVolumeSetBeforehandShapeThePlay)
{
    CMusicPlayer player(&m_clock);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    // Set before Play: the selection decides which track starts, and the low volume is where the
    // fade-in begins.
    player.SetSelectedIndex(2);
    player.SetLowMusicVolume(30);
    player.SetMusicVolume(80);
    EXPECT_EQ(player.GetMusicVolume(), 80);
    player.Play(true, true);
    EXPECT_EQ(player.GetCurrentIndex(), 2);
    EXPECT_EQ(player.GetTrack(2)->m_volume, 30) << "the fade-in starts at the low volume";
    m_clock.now = 0.5;
    player.Update();
    // 30 + (80 − 30) × 0.5 = 55.
    EXPECT_EQ(player.GetTrack(2)->m_volume, 55) << "half-way from 30 to 80";
}

// A list sequence goes on to its next track with the options stored at that moment.
TEST_F(MusicPlayerTest, TheNextTrackPlaysWithTheStoredOptions)
{
    CMusicPlayer player(&m_clock);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(player.AddTrack("", 7, 0, 0, 100));  // 45 ms each
    player.Play(false, false);
    // Set after Play has started the list, this option is taken up only when the list moves on, so
    // track 1 starts and then loops.
    player.SetRepeatTrack(true);
    EXPECT_EQ(RunFrames(player, 0.4), std::vector<int>{1}) << "the second track loops";
    EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
    // Once the track repeats, nothing waits for its end any more.
    EXPECT_EQ(player.GetState(), MusicCommand::Idle);
}

TEST_F(MusicPlayerTest, ANewPlayReplacesTheWaitingSequence)
{
    CMusicPlayer player(&m_clock);
    ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    ASSERT_TRUE(player.AddTrack("", 7, 0, 0, 100));
    player.Play(false, false);
    // Play(false, ...) with a following track waits for the current track's end before it moves
    // on.
    EXPECT_EQ(player.GetState(), MusicCommand::WaitEnd);
    // The second Play drops the waiting list sequence and loops track 0 instead.
    player.Play(true, false);
    EXPECT_EQ(player.GetState(), MusicCommand::Idle);
    EXPECT_EQ(player.GetCurrentIndex(), 0);
    RunFrames(player, 0.3);
    EXPECT_EQ(player.GetSelectedIndex(), 0) << "the list sequence was dropped: no next track";
    EXPECT_EQ(player.GetCurrentIndex(), 0);
}

TEST_F(MusicPlayerTest, NextStopsTheSelectedTrackAndStartsTheFollowingOne)
{
    TempFolder folder("music");
    // Three seconds each, so neither track ends on its own during the test.
    const std::string long1 = folder.Write("long1.wav", WaveFile(SineFrames(3 * kRate, 2, kRate), 2, kRate));
    const std::string long2 = folder.Write("long2.wav", WaveFile(SineFrames(3 * kRate, 2, kRate), 2, kRate));
    const auto playing = [](CMusicPlayer& player) {
        std::vector<bool> tracks;
        for (size_t i = 0; i < player.GetTrackCount(); ++i)
            tracks.push_back(player.GetTrack(i)->IsPlaying());
        return tracks;
    };

    // A list waiting for the end of its track.
    CMusicPlayer list(&m_clock);
    ASSERT_TRUE(list.AddTrack(long1, 0, 0, 0, 100));
    ASSERT_TRUE(list.AddTrack(long2, 0, 0, 0, 100));
    list.Play(false, false);
    ASSERT_EQ(list.GetState(), MusicCommand::WaitEnd);
    // Next stops track 0 and starts track 1; the list still waits, now for the end of track 1.
    list.Next(false, false);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_EQ(playing(list), (std::vector<bool>{false, true}));
    EXPECT_EQ(list.GetState(), MusicCommand::WaitEnd);

    // A repeated track, which nothing waits for: it stops all the same, so that one track plays at a time.
    CMusicPlayer repeated(&m_clock);
    ASSERT_TRUE(repeated.AddTrack(long1, 0, 0, 0, 100));
    ASSERT_TRUE(repeated.AddTrack(long2, 0, 0, 0, 100));
    repeated.Play(true, false);
    ASSERT_EQ(repeated.GetState(), MusicCommand::Idle);
    repeated.Next(true, false);
    EXPECT_EQ(repeated.GetCurrentIndex(), 1);
    EXPECT_EQ(playing(repeated), (std::vector<bool>{false, true}));
    repeated.Next(true, false);
    EXPECT_EQ(repeated.GetCurrentIndex(), 0) << "after the last comes the first";
    EXPECT_EQ(playing(repeated), (std::vector<bool>{true, false}));

    // With fades the waited-for track fades out first, over the fade-out time set.
    CMusicPlayer faded(&m_clock);
    // The fade times are checked below: 50 at 0.25 s into the fade-in, and 50 again at 0.5 s into
    // the fade-out.
    faded.SetFadeInTime(0.5f);
    faded.SetFadeOutTime(1.0f);
    ASSERT_TRUE(faded.AddTrack(long1, 0, 0, 0, 100));
    ASSERT_TRUE(faded.AddTrack(long2, 0, 0, 0, 100));
    m_clock.now = 0;
    faded.Play(false, true);
    m_clock.now = 0.25;
    faded.Update();
    EXPECT_EQ(faded.GetTrack(0)->m_volume, 50) << "half of a fade-in of 0.5 s";
    m_clock.now = 0.5;
    // The second Update is needed to reach WaitNearEnd, as the assertion checks.
    faded.Update();
    faded.Update();
    ASSERT_EQ(faded.GetState(), MusicCommand::WaitNearEnd);
    faded.Next(false, true);
    EXPECT_EQ(faded.GetState(), MusicCommand::StartFadeOut);
    m_clock.now = 1.0;
    faded.Update();
    // The fade-out began at 0.5 s, so at 1.0 s it is half-way through its 1.0 s: 100 − 50 = 50,
    // with track 0 still current.
    EXPECT_EQ(faded.GetTrack(0)->m_volume, 50);
    EXPECT_EQ(faded.GetCurrentIndex(), 0);
    m_clock.now = 1.5;
    // At 1.5 s the fade-out is complete, and the Update after it starts track 1.
    faded.Update();
    faded.Update();
    EXPECT_EQ(faded.GetCurrentIndex(), 1);
    EXPECT_EQ(playing(faded), (std::vector<bool>{false, true}));
}

TEST_F(MusicPlayerTest, AnImmediateStopEndsTheWaitedTrackAtOnce)
{
    TempFolder folder("music");
    const std::string track = folder.Write("long.wav", WaveFile(SineFrames(3 * kRate, 2, kRate), 2, kRate));
    CMusicPlayer player(&m_clock);
    ASSERT_TRUE(player.AddTrack(track, 0, 0, 0, 100));
    // Play(false, true) fades in and then waits for the track to near its end.
    player.Play(false, true);
    m_clock.now = 1.0;
    player.Update();
    player.Update();
    ASSERT_EQ(player.GetState(), MusicCommand::WaitNearEnd);
    // Unlike Next with fades, this ends the track at once and clears the current index.
    player.StopImmediately();
    EXPECT_EQ(player.GetCurrentIndex(), -1);
    EXPECT_FALSE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(player.GetTrack(0)->m_volume, 100) << "no fade";
    EXPECT_EQ(player.GetState(), MusicCommand::Idle);
}

TEST_F(MusicPlayerTest, TracksThatCannotPlayAreLeftOut)
{
    TempFolder folder("music");
    // The content is not an ogg stream, so this playlist entry cannot be added.
    folder.Write("song.ogg", "not an ogg stream");
    std::string list = folder.Write("list.txt", "song.ogg\nsong.mp3\n");
    // A one-byte file: this entry is left out as well.
    folder.Write("song.mp3", "x");
    CMusicPlayer player(&m_clock);
    // AddPlaylist still succeeds although none of its entries were added.
    EXPECT_TRUE(player.AddPlaylist(list, 0, 100));
    EXPECT_EQ(player.GetTrackCount(), 0u);
    EXPECT_FALSE(player.AddTrack("missing.wav", 0, 0, 0, 100));
    player.Play(false, true);
    // With no tracks, Play and Update leave no current track.
    player.Update();
    EXPECT_EQ(player.GetCurrentIndex(), -1);
}

TEST_F(MusicPlayerTest, MuteTogglesEveryTrack)
{
    CMusicPlayer player(&m_clock);
    ASSERT_TRUE(player.AddTrack("Tone.ogg", 0, 1, 0, 100));
    ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    player.Play(true, false);
    // Muting drops the ogg stream's volume to 0 but marks the other track's sound object as muted,
    // so the two tracks are checked differently.
    player.ToggleMute();
    EXPECT_EQ(player.GetTrack(0)->m_pOggStream->GetVolume(), 0);
    EXPECT_TRUE(player.GetTrack(1)->m_pSoundObject->IsMuted());
    // Set while muted, this volume is kept and applied on the unmute, as the next checks show.
    player.SetMusicVolume(70);
    player.ToggleMute();
    EXPECT_NE(player.GetTrack(0)->m_pOggStream->GetVolume(), 0) << "what was set while muted";
    EXPECT_FALSE(player.GetTrack(1)->m_pSoundObject->IsMuted());
}

}  // namespace

namespace {

TEST_F(MusicPlayerTest, PlaylistEntriesBecomeStreamsOrMediaFiles)
{
    TempFolder folder("music");
    // Mono at 22050 Hz, so 4410 frames make 0.2 s per file; the playlist below names both files by
    // their bare names.
    folder.Write("a.ogg", OggFile(SineFrames(4410, 1, 22050), 1, 22050));
    folder.Write("b.wav", WaveFile(SineFrames(4410, 1, 22050), 1, 22050));
    std::string list = folder.Write("list.txt", "a.ogg\nb.wav\n");
    CMusicPlayer player(&m_clock);
    ASSERT_TRUE(player.AddPlaylist(list, 0, 100));
    ASSERT_EQ(player.GetTrackCount(), 2u);
    EXPECT_NE(player.GetTrack(0)->m_pOggStream, nullptr);
    // The .wav entry becomes a media-file track and not an ogg stream.
    EXPECT_NE(player.GetTrack(1)->m_pDirectShow, nullptr);
    EXPECT_EQ(player.GetTrack(1)->m_pDirectShow->GetVolume(), 0) << "added silent";
}

}  // namespace
