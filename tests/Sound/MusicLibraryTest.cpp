/*
 * Checks how CMusicPlayer picks its playback path from the library name given to its constructor.
 * A complete fake library is used and streams the tracks itself. An incomplete, failing or absent
 * one leaves GetMusicLibrary null, and tracks then fall back to the built-in ogg stream. Each case
 * builds a player inside a LogCapture scope and matches the exact log lines that construction and
 * AddTrack write, so these strings must change along with the player's messages.
 */
#include <gtest/gtest.h>

#include "Sound/MusicPlayer.h"
#include "Sound/SoundFixture.h"

using namespace TestSupport;

namespace {

// Adds nothing to SoundFixture; the tests share its setup and global timer.
class MusicLibraryTest : public SoundFixture {};

TEST_F(MusicLibraryTest, TracksPlayThroughTheLibraryWhenItIsThere)
{
    LogCapture log;
    CMusicPlayer player(GetGlobalTimer(), FAKE_MUSIC_LIBRARY);
    ASSERT_NE(player.GetMusicLibrary(), nullptr);
    EXPECT_TRUE(log.Contains("Using bass library 2040000\n"));
    // A plugin that fails to load is only logged: the library is still used, as the assertions
    // below show.
    EXPECT_TRUE(log.Contains("Bass: FAILED to load bassflac.dll with error: 42!\n")) << log.Text();
    ASSERT_TRUE(player.AddTrack("Tone.ogg", 0, 1, 0, 100));
    EXPECT_NE(player.GetTrack(0)->m_hStream, 0u);
    // With the library in use, this track holds a library stream handle and no ogg stream object.
    EXPECT_EQ(player.GetTrack(0)->m_pOggStream, nullptr);
    EXPECT_FALSE(player.AddTrack("unplayable.ogg", 0, 1, 0, 100)) << "neither the library nor the stream opens it";
    EXPECT_TRUE(log.Contains("BASS_StreamCreateFile FAILED with error: 42!\n"));
    player.Play(true, false);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(player.GetTrack(0)->GetLength(), 4.0f);
}

TEST_F(MusicLibraryTest, UnmuteRestoresTheVolumeOfEveryLibraryTrack)
{
    CMusicPlayer player(GetGlobalTimer(), FAKE_MUSIC_LIBRARY);
    ASSERT_TRUE(player.AddTrack("Tone.ogg", 0, 1, 0, 100));
    ASSERT_TRUE(player.AddTrack("Tone.wav", 0, 0, 0, 100));
    player.Play(true, false);
    player.SetMusicVolume(60);
    CMusicLibrary* library = player.GetMusicLibrary();
    // A music volume of 60 reaches the library's global volume as 6000, and 70 as 7000 below.
    EXPECT_EQ(library->GetGlobalVolume(), 6000);
    player.ToggleMute();
    EXPECT_EQ(library->GetGlobalVolume(), 0);
    // While muted, the new volume is stored rather than applied, so the library stays at 0 until
    // the second ToggleMute brings back 7000.
    player.SetMusicVolume(70);
    EXPECT_EQ(library->GetGlobalVolume(), 0) << "kept for the unmute";
    player.ToggleMute();
    EXPECT_EQ(library->GetGlobalVolume(), 7000);
}

TEST_F(MusicLibraryTest, AnIncompleteOrFailingLibraryIsNotUsed)
{
    {
        LogCapture log;
        CMusicPlayer player(GetGlobalTimer(), FAKE_MUSIC_LIBRARY_INCOMPLETE);
        EXPECT_EQ(player.GetMusicLibrary(), nullptr);
        // This library loads but is rejected, so the track added below gets an ogg stream instead.
        EXPECT_TRUE(log.Contains("Can't use bass library 2040000\n")) << log.Text();
        ASSERT_TRUE(player.AddTrack("Tone.ogg", 0, 1, 0, 100));
        EXPECT_NE(player.GetTrack(0)->m_pOggStream, nullptr);
    }
    {
        LogCapture log;
        CMusicPlayer player(GetGlobalTimer(), FAKE_MUSIC_LIBRARY_FAILING);
        EXPECT_EQ(player.GetMusicLibrary(), nullptr);
        EXPECT_TRUE(log.Contains("Bass init FAILED with error: -1!\n")) << log.Text();
    }
    LogCapture log;
    // A library that does not load gives no error, only the notice that the built-in players are
    // used.
    CMusicPlayer player(GetGlobalTimer(), "libnomusiclibrary.so");
    EXPECT_TRUE(log.Contains("No BASS library (libnomusiclibrary.so): music plays through the built-in players\n"));
}

}  // namespace
