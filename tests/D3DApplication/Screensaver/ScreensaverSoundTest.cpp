// The shell's sound wiring on OpenAL's loopback device: the sound device and the scene's metre, a failed
// start, sounds loaded at the user's volume, the listener following the camera and the wallpaper switches.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "D3DApplication/ScreensaverSound.h"
#include "Platform/Audio/AudioOutput.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "ScreensaverFixture.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Support/SoundSamples.h"

namespace ScreensaverTests {
namespace {

using Platform::Audio::Output;

TEST(SoundKindForName, OnlyExactWavEndingsOfLongerNamesReadAsWave)
{
    // Only a lowercase ".wav" or an uppercase ".WAV" ending a name longer than those four
    // characters counts as wave. Mixed case, the bare ending, "wav", an empty name and null all
    // fall back to Ogg.
    const std::pair<const char*, int> cases[] = {
        {"a.wav", SoundObject::kWave}, {"b.WAV", SoundObject::kWave}, {"c.Wav", SoundObject::kOgg},
        {".wav", SoundObject::kOgg},   {"wav", SoundObject::kOgg},    {"river.ogg", SoundObject::kOgg},
        {"", SoundObject::kOgg},       {nullptr, SoundObject::kOgg},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(SoundKindForName(name), kind) << (name ? name : "(null)");
}

TEST(SoundSwitchFade, ASwitchFadesOverHalfASecondAndANewVolumeCountsAsAChange)
{
    CSoundSwitchFade fade;
    // The first call has no earlier volume to compare with, so it only records 60 and reports no
    // change.
    EXPECT_FALSE(fade.Follow(true, 60, 0.1f)) << "the first call only notes the volume";
    const struct {
        bool on;
        int volume;
        float seconds;
        bool changed;
        float level;
    } steps[] = {
        {true, 60, 0.1f, false, 1.0f},   {true, 80, 0.0f, true, 1.0f},  {false, 80, 0.125f, true, 0.75f},
        {false, 80, 0.125f, true, 0.5f}, {false, 80, 1.0f, true, 0.0f}, {false, 80, 0.1f, false, 0.0f},
        {true, 80, 0.25f, true, 0.5f},   {true, 80, 5.0f, true, 1.0f},  {true, 80, -1.0f, false, 1.0f},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        // The step index is printed so a failing step can be found.
        EXPECT_EQ(fade.Follow(steps[i].on, steps[i].volume, steps[i].seconds), steps[i].changed) << i;
        EXPECT_FLOAT_EQ(fade.Get(), steps[i].level) << i;
    }
}

class ScreensaverSoundTest : public ScreensaverTest {
protected:
    void SetUp() override
    {
        ScreensaverTest::SetUp();
        // Tests of the device set-up may leave the process-wide sound device behind.
        ReleaseDirectSound();
        // The loopback output lets the sound device start without the system's audio output;
        // TearDown puts the system output back.
        Platform::Audio::SelectOutput(Output::Loopback);
    }
    void TearDown() override
    {
        if (m_app) {
            // The sounds and the scene go before the sound device is released; the scene is the
            // one MakeSoundApp allocated.
            m_app->DeleteSounds();
            delete m_app->m_pMainScene;
            m_app->m_pMainScene = nullptr;
        }
        ReleaseDirectSound();
        Platform::Audio::SelectOutput(Output::System);
        ScreensaverTest::TearDown();
    }

    // The application with its default settings and a scene of its own.
    CTestScreensaver& MakeSoundApp()
    {
        CTestScreensaver& app = MakeApp();
        // Defaults are loaded into memory, so GetIntSetting and SetInt work without reading the
        // registry.
        app.InitDefaultSettings();
        app.m_pMainScene = new Scene(nullptr);
        return app;
    }
    void SetInt(const char* name, int value)
    {
        // Only the in-memory tree is changed; the registry keeps whatever it already held.
        m_app->m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(value);
    }
    Object* AddMarker(const char* name, float x, float y, float z)
    {
        auto* marker = new Object(name);
        marker->SetLocalPosition(x, y, z);
        m_app->m_pMainScene->AddObject(marker);
        // Transforms are updated so the marker's world position is current before InitSounds
        // measures between the markers.
        m_app->m_pMainScene->GetRoot()->UpdateTransforms();
        return marker;
    }
    std::string ReadSetting(const char* name)
    {
        std::string value;
        // An unstored value leaves the string empty, which the tests below compare against "".
        ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, &value, true);
        return value;
    }
    std::string ToneFile()
    {
        // 4410 mono frames at 44100 Hz make a 0.1 s sine tone, written to the same file on every
        // call.
        return m_Folder.Write("tone.wav", TestSupport::WaveFile(TestSupport::SineFrames(4410, 1, 44100), 1, 44100));
    }
};

TEST_F(ScreensaverSoundTest, TheMarkersGiveTheDistanceFactorAndAMissingOneLeavesTheDevicesOwn)
{
    CTestScreensaver& app = MakeSoundApp();
    AddMarker("Dummy_meter01", 10.0f, 20.0f, 5.0f);
    // The markers lie 250 scene units apart along y, and 1/250 = 0.004 is the distance factor
    // expected below.
    AddMarker("Dummy_meter02", 10.0f, 270.0f, 5.0f);
    TestSupport::LogWatch log;
    app.InitSounds();
    EXPECT_TRUE(app.m_bSoundsOn);
    EXPECT_TRUE(app.m_bMusicOn);
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    EXPECT_NEAR(GetDistanceFactor(), 0.004f, 1e-6f);
    EXPECT_NE(log.PlainText().find(" SetDistanceFactor: 0.004000\n"), std::string::npos);

    // Each part runs once: a second call neither starts the device again nor makes a second player.
    CMusicPlayer* player = app.m_pMusicPlayer;
    app.InitSounds();
    EXPECT_EQ(app.m_pMusicPlayer, player);
    // TearDown and SetUp are run by hand so each following app meets a released device and a fresh
    // loopback output.
    TearDown();
    SetUp();

    // With only one marker there is no distance to measure, so the device keeps its own factor of
    // 1 and nothing is logged.
    for (const char* present : {"Dummy_meter01", "Dummy_meter02"}) {
        CTestScreensaver& alone = MakeSoundApp();
        AddMarker(present, 0.0f, 0.0f, 0.0f);
        TestSupport::LogWatch quiet;
        alone.InitSounds();
        EXPECT_FLOAT_EQ(GetDistanceFactor(), 1.0f) << present;
        EXPECT_EQ(quiet.PlainText().find("SetDistanceFactor"), std::string::npos) << present;
        TearDown();
        SetUp();
    }
}

TEST_F(ScreensaverSoundTest, MarkersAtOnePlaceGiveNoUnit)
{
    CTestScreensaver& app = MakeSoundApp();
    AddMarker("Dummy_meter01", 3.0f, 3.0f, 3.0f);
    AddMarker("Dummy_meter02", 3.0f, 3.0f, 3.0f);
    // Preset to 7 to show that a zero distance returns false and leaves the out-value untouched.
    float factor = 7.0f;
    EXPECT_FALSE(MarkerDistanceFactor(*app.m_pMainScene, &factor));
    EXPECT_EQ(factor, 7.0f);
    app.InitSounds();
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 1.0f);
}

TEST_F(ScreensaverSoundTest, AFailedStartDisablesSoundAndMusicInMemoryOnlyAndTheMusicPathTriesOnceMore)
{
    // With no output the device cannot start, which drives the failure path.
    Platform::Audio::SelectOutput(Output::None);
    CTestScreensaver& app = MakeSoundApp();
    TestSupport::LogWatch log;
    app.InitSounds();
    EXPECT_FALSE(app.m_bSoundsOn);
    EXPECT_FALSE(app.m_bMusicOn);
    // The player is made even though the device failed to start.
    EXPECT_NE(app.m_pMusicPlayer, nullptr);
    EXPECT_EQ(app.GetIntSetting("DisableSound"), 1);
    EXPECT_EQ(app.GetIntSetting("DisableMusic"), 1);
    // The disable flags are set only in memory; nothing is written to the registry.
    EXPECT_EQ(ReadSetting("DisableSound"), "");
    EXPECT_EQ(ReadSetting("DisableMusic"), "");
    const std::vector<std::string> messages = log.Messages();
    // Two warnings and two creation attempts: the sound path and the music path each try the
    // device once.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Warning: DirectSound init failed!"), 2);
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [](const std::string& m) { return m.find("DirectSoundCreate8 returned") != std::string::npos; }),
        2);
}

TEST_F(ScreensaverSoundTest, WithSoundDisabledOnlyTheMusicPathStartsTheDeviceAndNothingWarns)
{
    CTestScreensaver& app = MakeSoundApp();
    SetInt("DisableSound", 1);
    TestSupport::LogWatch log;
    app.InitSounds();
    EXPECT_FALSE(app.m_bSoundsOn);
    EXPECT_TRUE(app.m_bMusicOn);
    // The device exists, so the music path must have created it even with sound disabled.
    EXPECT_NE(g_pDS, nullptr);
    EXPECT_EQ(log.PlainText().find("Warning"), std::string::npos);
    // Without sound a loaded sound is listed all the same and stays silent.
    SoundObject* sound = app.LoadSound(ToneFile().c_str(), false, false);
    ASSERT_EQ(app.m_Sounds.size(), 1u);
    EXPECT_EQ(app.m_Sounds[0], sound);
    // With sound disabled the object is still made and listed, but it has no buffer.
    EXPECT_EQ(sound->GetBuffer(), nullptr);
}

TEST_F(ScreensaverSoundTest, SoundsLoadAtTheUsersVolumeStoppedAndAFailedOneIsListedSilent)
{
    CTestScreensaver& app = MakeSoundApp();
    // The volume has to be in place before InitSounds and LoadSound for the stored volume to be
    // 40.
    SetInt("SoundsVolumePercentage", 40);
    app.InitSounds();
    TestSupport::LogWatch log;
    SoundObject* tone = app.LoadSound(ToneFile().c_str(), true, false);
    ASSERT_NE(tone->GetBuffer(), nullptr);
    // In this call the first flag is true, and the loaded sound has a 3D buffer.
    EXPECT_NE(tone->Get3DBuffer(), nullptr);
    EXPECT_EQ(tone->GetStoredVolume(), 40u);
    DWORD status = 0;
    ASSERT_EQ(tone->GetBuffer()->GetStatus(&status), S_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    // Starts at 1 so the check below fails if the call leaves the position unwritten.
    DWORD position = 1;
    tone->GetBuffer()->GetCurrentPosition(&position, nullptr);
    EXPECT_EQ(position, 0u);
    EXPECT_NE(log.PlainText().find("Loading sound " + m_Folder.File("tone.wav")), std::string::npos);

    TestSupport::LogWatch failing;
    // A file that fails to load still yields an object, and it is appended to m_Sounds after the
    // tone.
    SoundObject* missing = app.LoadSound(m_Folder.File("missing.ogg").c_str(), false, false);
    EXPECT_EQ(missing->GetBuffer(), nullptr);
    ASSERT_EQ(app.m_Sounds.size(), 2u);
    EXPECT_EQ(app.m_Sounds[1], missing);
    EXPECT_NE(failing.PlainText().find("Error in "), std::string::npos);
}

TEST_F(ScreensaverSoundTest, TheListenerStandsAtTheCameraAndFacesWhereItLooks)
{
    CTestScreensaver& app = MakeSoundApp();
    app.InitSounds();
    auto* camera = new Camera("Camera01");
    app.m_pMainScene->AddObject(camera);
    camera->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // Looking along scene +x, with scene +z (up) as the camera's up.
    camera->SetTargetPoint(D3DXVECTOR3(11.0f, 2.0f, 3.0f));
    app.m_pMainScene->GetRoot()->UpdateTransforms();
    app.m_pMainScene->SetCurrentCamera(camera);
    app.UpdateSoundListener();

    // The device's axes have y up: scene (x, y, z) arrives as (x, z, y).
    const DS3DLISTENER& listener = GetListenerRecord();
    EXPECT_FLOAT_EQ(listener.vPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(listener.vPosition.y, 3.0f);
    EXPECT_FLOAT_EQ(listener.vPosition.z, 2.0f);
    EXPECT_NEAR(listener.vOrientFront.x, 1.0f, 1e-5f);
    EXPECT_NEAR(listener.vOrientFront.y, 0.0f, 1e-5f);
    EXPECT_NEAR(listener.vOrientFront.z, 0.0f, 1e-5f);
    EXPECT_NEAR(listener.vOrientTop.y, 1.0f, 1e-5f);
    // No Doppler effect and zero velocity, so only position and orientation follow the camera.
    EXPECT_FLOAT_EQ(listener.flDopplerFactor, 0.0f);
    EXPECT_FLOAT_EQ(listener.vVelocity.x, 0.0f);

    // Without a camera the listener stays where it was.
    app.m_pMainScene->SetCurrentCamera(nullptr);
    camera->SetPosition(D3DXVECTOR3(50.0f, 60.0f, 70.0f));
    app.m_pMainScene->GetRoot()->UpdateTransforms();
    app.UpdateSoundListener();
    EXPECT_FLOAT_EQ(GetListenerRecord().vPosition.x, 1.0f);
}

// Settings read again switch sounds and music off in a short fade and on again, at the shares of the user's
// volumes last asked for, and with the volumes they hold by then.
TEST_F(ScreensaverSoundTest, SoundsAndMusicFollowTheirSwitchesInAFadeAndTheirVolumes)
{
    CTestScreensaver& app = MakeSoundApp();
    app.InitSounds();
    SoundObject* tone = app.LoadSound(ToneFile().c_str(), false, false);
    ASSERT_TRUE(app.m_pMusicPlayer->AddTrack(ToneFile(), 0, 0, 0, 100));
    app.m_pMusicPlayer->Play(true, false);
    CMusicTrack* track = app.m_pMusicPlayer->GetTrack(0);
    // The volumes of the sound and the music track, after the settings were followed for that long.
    const auto heardAfter = [&](float seconds) {
        app.FollowSoundSettings(seconds);
        return std::pair<unsigned, int>(tone->GetStoredVolume(), track->m_volume);
    };
    const auto switchBoth = [&](int disabled) {
        SetInt("DisableSound", disabled);
        SetInt("DisableMusic", disabled);
    };
    app.SetSoundsVolume(50, false);  // the scene's fade, half-way
    app.m_pMusicPlayer->SetMusicVolume(app.MusicVolumeAt(1.0f));
    EXPECT_EQ(heardAfter(0.0f), std::pair(50u, 100));

    switchBoth(1);
    // Traced: a quarter second is half the fade, so the sound drops from 50 to 25 and the music
    // from 100 to 50; the next quarter second reaches 0 for both.
    EXPECT_EQ(heardAfter(0.25f), std::pair(25u, 50)) << "not cut off at once";
    EXPECT_EQ(heardAfter(0.25f), std::pair(0u, 0));
    // Volumes changed meanwhile are not heard, nor is the monitor coming on again.
    SetInt("SoundsVolumePercentage", 40);
    SetInt("MusicVolumePercentage", 60);
    app.OnMonitorPowerMessage(nullptr, WM_USER, 0, 0);
    EXPECT_EQ(heardAfter(0.1f), std::pair(0u, 0));

    switchBoth(0);
    // A full second completes the fade back in, and the sound and music come back at the 40 and 60
    // stored while they were off.
    EXPECT_EQ(heardAfter(1.0f), std::pair(40u, 60));
    // With the monitor off both stay silent whatever the settings do.
    app.OnMonitorPowerMessage(nullptr, WM_USER, 1, 0);
    SetInt("SoundsVolumePercentage", 70);
    SetInt("MusicVolumePercentage", 80);
    EXPECT_EQ(heardAfter(0.1f), std::pair(0u, 0));
}

TEST_F(ScreensaverSoundTest, WallpaperSwitchesStoreTypedIntegersAndWhileStoppedDecideWhatStartUnmutes)
{
    CTestScreensaver& app = MakeSoundApp();
    app.InitSounds();
    SoundObject* tone = app.LoadSound(ToneFile().c_str(), false, false);
    EXPECT_FALSE(app.IsSoundsInWallpaper());

    // The setting is stored as the message pass ends.
    app.m_bRendering = TRUE;
    app.ToggleSoundsInWallpaper();
    EXPECT_TRUE(app.IsSoundsInWallpaper());
    app.CheckStopEvent();
    // The switch is written in the same integer form the settings use elsewhere.
    EXPECT_EQ(ReadSetting("SoundsInWallpaper"), "2: 1");
    EXPECT_TRUE(tone->IsMuted());  // it was audible: switching "on" while rendering toggles it
    app.ToggleSoundsInWallpaper();
    app.CheckStopEvent();
    EXPECT_EQ(ReadSetting("SoundsInWallpaper"), "2: 0");
    EXPECT_FALSE(tone->IsMuted());

    // Stopped: the switch leaves the sounds as the Stop left them and tells Start what to do.
    app.m_bRendering = FALSE;
    // Not rendering: the toggles below change only the flag Start consults and leave the tone as
    // the Stop left it.
    app.ToggleSoundsInWallpaper();
    EXPECT_TRUE(app.m_bSoundsMutedByStop);
    EXPECT_FALSE(tone->IsMuted());
    app.ToggleSoundsInWallpaper();
    EXPECT_FALSE(app.m_bSoundsMutedByStop);
    app.CheckStopEvent();
    // Two toggles cancel out, so the value stored at the end of the pass is the earlier 0.
    EXPECT_EQ(ReadSetting("SoundsInWallpaper"), "2: 0");
}

TEST_F(ScreensaverSoundTest, WallpaperModeStartsMutedUnlessTheSwitchIsOn)
{
    for (const int on : {0, 1}) {
        CTestScreensaver& app = MakeSoundApp();
        if (on)
            SetInt("SoundsInWallpaper", 1);
        app.InitSounds();
        SoundObject* tone = app.LoadSound(ToneFile().c_str(), false, false);
        // With the switch off, wallpaper mode mutes every loaded sound; with it on, they stay
        // audible.
        app.MuteSoundsForWallpaper();
        EXPECT_EQ(tone->IsMuted(), on == 0) << on;
        TearDown();
        SetUp();
    }
}

TEST_F(ScreensaverSoundTest, TheMusicSwitchWorksWithMusicDisabledAndNotWithoutAPlayer)
{
    CTestScreensaver& app = MakeSoundApp();
    app.m_bRendering = FALSE;
    // Before InitSounds there is no player, so the toggle neither flips the switch nor stores
    // anything.
    app.ToggleMusicInWallpaper();
    app.CheckStopEvent();
    EXPECT_EQ(ReadSetting("MusicInWallpaper"), "");
    EXPECT_FALSE(app.IsMusicInWallpaper());

    SetInt("DisableMusic", 1);
    app.InitSounds();
    EXPECT_FALSE(app.m_bMusicOn);
    // InitSounds has made a player even with music disabled, so the toggle now takes effect and
    // marks music to stay muted until Start.
    app.ToggleMusicInWallpaper();
    EXPECT_TRUE(app.IsMusicInWallpaper());
    EXPECT_TRUE(app.m_bMusicMutedByStop);
    app.CheckStopEvent();
    EXPECT_EQ(ReadSetting("MusicInWallpaper"), "2: 1");
}

}  // namespace
}  // namespace ScreensaverTests
