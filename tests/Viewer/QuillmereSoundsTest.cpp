// The scene's sounds and music on OpenAL's loopback device: the river placed at the waterfall and louder
// near it, the ambient limit from the tuning tree, starting each loop once, the music list, and the sound
// files the content tool makes.
#include "viewer/QuillmereSounds.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Win32/Time.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Sound/OggStream.h"
#include "Sound/SoundDevice.h"
#include "ViewerClosing.h"
#include "Support/LogWatch.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"
#include "Utils/RegistryHelpers.h"
#include "ViewerFixture.h"
#include "viewer/Quillmere.h"

namespace {

using Platform::Audio::Output;
using ViewerTest::AddTriangleObject;

// Kind 1 comes only from a path ending in exactly lowercase "ogg". Upper or mixed case and any
// other ending give 2. The bare text "ogg" also counts as 1 while "og" does not, so no dot is
// needed before the ending.
TEST(PlaylistTrackKind, OnlyAnExactOggEndingStreamsAsOgg)
{
    const std::pair<const char*, int> cases[] = {
        {"/music/a.ogg", 1}, {"/music/b.OGG", 2}, {"/music/c.Ogg", 2}, {"/music/d.mp3", 2}, {"og", 2}, {"ogg", 1},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(SceneSounds::PlaylistTrackKind(path), kind) << path;
}

// Frames of one decoded Ogg Vorbis file, interleaved.
struct TDecoded {
    int channels = 0;
    long rate = 0;
    std::vector<float> samples;
    // Frames divides the interleaved sample count by the channel count. A file that failed to open
    // keeps channels at 0 and reports 0 frames instead of dividing by zero.
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Opens the file with libvorbisfile. On any open failure it returns the empty TDecoded, so callers
// see 0 channels and 0 frames. The format comes from the info of the current bitstream, link -1.
TDecoded Decode(const std::string& path)
{
    TDecoded decoded;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return decoded;
    const vorbis_info* info = ov_info(&file, -1);
    decoded.channels = info->channels;
    decoded.rate = info->rate;
    float** pcm = nullptr;
    int section = 0;
    // ov_read_float hands back up to 4096 frames per call as one array per channel. The inner
    // loops interleave them frame by frame into samples, so stereo gives L0 R0 L1 R1. A return of
    // 0 at the end, or a negative one on error, ends reading.
    for (long frames; (frames = ov_read_float(&file, &pcm, 4096, &section)) > 0;)
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < decoded.channels; ++c)
                decoded.samples.push_back(pcm[c][i]);
    // ov_clear releases the decoder and closes the file that ov_fopen opened.
    ov_clear(&file);
    return decoded;
}

// The viewer's process also carries the crash handler's unwinder: a music stream whose worker threads never
// ran still ends with its owner (each worker is told to stop and reports that it has ended).
TEST(MusicStream, ThatNeverPlayedEndsWithItsOwner)
{
    // The stream is built and destroyed on a thread of its own, so a destructor that hangs shows
    // up as a failed wait here rather than as a run that never returns.
    std::atomic<bool> ended = false;
    std::thread owner([&ended] {
        {
            COggStream stream;
        }
        ended = true;
    });
    // Polls every 10 ms, for up to 60 s, for the owner thread to get past the stream's destructor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ended);
    owner.join();
}

TEST(SoundContent, TheFilesDecodeToTheirLengthsAreHeardAndLoopWithoutAClick)
{
    struct Case {
        const char* name;
        int channels;
        long rate;
        size_t frames;
    };
    // Expected frame counts are length times rate: 12 s at 22050 Hz is 264600 frames for the
    // ambient loop.
    const Case cases[] = {{"ambient01.ogg", 2, 22050, 12 * 22050},
                          {"river_flow_mono.ogg", 1, 22050, 8 * 22050},
                          {"music01.ogg", 2, 44100, 16 * 44100}};
    uintmax_t bytes = 0;
    for (const Case& c : cases) {
        const std::string path = std::string(QUILLMERE_SOUND_CONTENT_DIR) + "/" + c.name;
        bytes += std::filesystem::file_size(path);
        const TDecoded sound = Decode(path);
        EXPECT_EQ(sound.channels, c.channels) << c.name;
        EXPECT_EQ(sound.rate, c.rate) << c.name;
        // ASSERT rather than EXPECT, because the checks below index frames up to Frames() - 1 and
        // need a sound of the expected length.
        ASSERT_EQ(sound.Frames(), c.frames) << c.name;
        for (int channel = 0; channel < sound.channels; ++channel) {
            // at picks one channel's sample out of the interleaved buffer. In stereo, frame 3 of
            // channel 1 is index 3 * 2 + 1 = 7.
            const auto at = [&](size_t frame) {
                return sound.samples[frame * size_t(sound.channels) + size_t(channel)];
            };
            float largestStep = 0.0f, loudest = 0.0f;
            // One pass finds both the largest jump between neighbouring samples and the peak. The
            // peak must be above 0.2 so the file is heard, and at most 1.0 so it does not clip.
            for (size_t i = 0; i + 1 < sound.Frames(); ++i) {
                largestStep = std::max(largestStep, std::abs(at(i + 1) - at(i)));
                loudest = std::max(loudest, std::abs(at(i)));
            }
            EXPECT_GT(loudest, 0.2f) << c.name;
            EXPECT_LE(loudest, 1.0f) << c.name;
            // The wrap from the last sample back to the first may be no bigger than the largest
            // step inside the file, so looping adds no jump the sound does not already have.
            EXPECT_LE(std::abs(at(0) - at(sound.Frames() - 1)), largestStep) << c.name << " channel " << channel;
        }
    }
    // All three files together must stay under 2 MiB, which is 2 * 1024 * 1024 bytes.
    EXPECT_LT(bytes, 2u * 1024u * 1024u);
}

// Each test gets a scene whose main pack holds a rock and a waterfall moved to x = 500, plus both
// sky packs. Sound is routed to the loopback output so the mixed audio can be read back.
class QuillmereSoundsTest : public ViewerTest::ViewerFixture {
protected:
    static constexpr float kWaterfallX = 500.0f;

    void SetUp() override
    {
        ViewerFixture::SetUp();
        // The sound device is released before the output is switched, so the next device is
        // created on the loopback output and not on the system one.
        ReleaseDirectSound();
        Platform::Audio::SelectOutput(Output::Loopback);
        ScenePack::Scene main;
        AddTriangleObject(main, "Rock");
        D3DXMATRIX at = ViewerTest::Identity();
        // _41 is the x of the translation in a D3DX row-vector matrix, so the waterfall's origin
        // sits at (500, 0, 0).
        at._41 = kWaterfallX;
        ScenePackWriter::AddGeomObject(&main, "Waterfall01", at, ScenePackWriter::kTopLevelParent);
        Store(SceneSetup::kMainPack, main);
        for (const char* name : {SceneSetup::kLargeSkyPack, SceneSetup::kSmallSkyPack}) {
            ScenePack::Scene sky;
            AddTriangleObject(sky, SceneSetup::kSkyBox, name);
            Store(name, sky);
        }
    }
    void TearDown() override
    {
        // The viewer is closed before its sound device is released. The system output is restored
        // so that later tests do not mix into loopback.
        CloseLoadedViewer(app);
        ReleaseDirectSound();
        Platform::Audio::SelectOutput(Output::System);
        ViewerFixture::TearDown();
    }

    // Builds the application on the fixture's device with the chosen adapter values, then lets
    // InitDefaultSettings pick defaults from them. Video memory is given in MiB and stored in
    // bytes, so 256 MiB becomes 268435456.
    CQuillmere& MakeApp(DWORD vendor, DWORD pixelShader, DWORD videoMemoryMiB)
    {
        app = std::make_unique<CQuillmere>("");
        app->m_pd3dDevice = device;
        app->m_Adapters[0].identifier.VendorId = vendor;
        app->m_d3dCaps.PixelShaderVersion = pixelShader;
        app->m_dwVideoMemory = videoMemoryMiB * 1048576u;
        app->InitDefaultSettings();
        return *app;
    }
    void SetInt(const char* name, int value) { app->m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(value); }

    // The tuning values are defined before LoadScene, so the sounds created while loading read a
    // 30 % ambient limit and a 400-unit minimum distance.
    CQuillmere& Load(int disableSound = 0, int usePlaylist = 0)
    {
        MakeApp(0x10DE, D3DPS_VERSION(2, 0), 256);
        SetInt("GraphicsQuality", 0);
        SetInt("DisableSound", disableSound);
        SetInt("UsePlaylist", usePlaylist);
        app->m_Tuning.DefineValue(30.0f, "Sounds.Ambient.MaxVolume");
        app->m_Tuning.DefineValue(400.0f, "Sounds.Waterfall.MinDistance");
        app->LoadScene();
        return *app;
    }

    // The level the loopback device mixes with the camera at `x` on the waterfall's line.
    double LevelWithCameraAt(Camera& camera, float x)
    {
        // The camera moves along x only, so its distance to the waterfall is |x - 500|.
        camera.SetPosition(D3DXVECTOR3(x, 0.0f, 0.0f));
        // Transforms are refreshed before the listener is updated, so the listener reads the
        // camera's new world position.
        app->m_pMainScene->GetRoot()->UpdateTransforms();
        app->UpdateSoundListener();
        Platform::Audio::RenderLoopback(2205);  // what was mixed for the old place
        // Taking the louder channel keeps the result independent of which side of the listener the
        // source falls.
        const std::vector<float> frames = Platform::Audio::RenderLoopback(22050);
        return std::max(TestSupport::ChannelLevel(frames, 0), TestSupport::ChannelLevel(frames, 1));
    }

    // The temporary folder is declared before the variable that points the registry at it. It
    // therefore exists when the variable is set, and it outlives the variable's restore.
    TestSupport::TempFolder registry{"viewer-sound-registry"};
    TestSupport::ScopedEnv registryDir{"QUILLMERE_REGISTRY_DIR", registry.Path().c_str()};
    std::unique_ptr<CQuillmere> app;
};

// Each row holds a vendor, a pixel-shader version and video memory in MiB, followed by the
// quality, desktop-resolution flag, mode and format the defaults must pick. The music and sound
// volume defaults are the same for every adapter.
TEST_F(QuillmereSoundsTest, TheAdapterChoosesQualityModeAndFormatAndTheMusicStartsAtSixty)
{
    struct Case {
        DWORD vendor, shader, memory;
        int quality, desktop, width, height, format;
    };
    const Case cases[] = {
        {0x10DE, D3DPS_VERSION(2, 0), 512, 4, 1, 1024, 768, 22}, {0x8086, D3DPS_VERSION(2, 0), 128, 1, 0, 800, 600, 22},
        {0x1002, D3DPS_VERSION(1, 4), 64, 1, 0, 1024, 768, 22},  {0x8086, D3DPS_VERSION(3, 0), 8, 1, 0, 1024, 768, 23},
        {0x10DE, D3DPS_VERSION(1, 1), 8, 0, 0, 800, 600, 23},
    };
    for (const Case& c : cases) {
        // MakeApp replaces the previous application on each pass, so every case starts from fresh
        // defaults.
        CQuillmere& quillmere = MakeApp(c.vendor, c.shader, c.memory);
        const std::string which =
            std::to_string(c.vendor) + "/" + std::to_string(c.shader) + "/" + std::to_string(c.memory);
        EXPECT_EQ(quillmere.GetIntSetting("GraphicsQuality"), c.quality) << which;
        EXPECT_EQ(quillmere.GetIntSetting("UseDesktopRes"), c.desktop) << which;
        EXPECT_EQ(quillmere.GetIntSetting("ModeWidth"), c.width) << which;
        EXPECT_EQ(quillmere.GetIntSetting("ModeHeight"), c.height) << which;
        EXPECT_EQ(quillmere.GetIntSetting("ModeFormat"), c.format) << which;
        EXPECT_EQ(quillmere.GetIntSetting("MusicVolumePercentage"), 60) << which;
        EXPECT_EQ(quillmere.GetIntSetting("SoundsVolumePercentage"), 100) << which;
        // The shell's own defaults stay beside them.
        EXPECT_EQ(quillmere.GetIntSetting("GammaControl"), 50) << which;
    }
}

TEST_F(QuillmereSoundsTest, TheRiverIsPlacedAtTheWaterfallAndIsLouderNearIt)
{
    CQuillmere& quillmere = Load();
    ASSERT_TRUE(quillmere.m_bSoundsOn);
    SoundObject* ambient = quillmere.GetAmbientSound();
    SoundObject* river = quillmere.GetRiverSound();
    ASSERT_NE(ambient, nullptr);
    ASSERT_NE(river, nullptr);
    // Only the river is positional: the ambient loop has no 3D buffer, while the river has one.
    EXPECT_EQ(ambient->Get3DBuffer(), nullptr);
    ASSERT_NE(river->Get3DBuffer(), nullptr);
    // The scene's sound list holds the ambient loop first and the river second.
    EXPECT_EQ(quillmere.m_Sounds, (std::vector<SoundObject*>{ambient, river}));

    // Scene (x, y, z) is the device's (x, z, y); the distances come from the tuning tree.
    DS3DBUFFER placed = {};
    // dwSize has to be set before GetAllParameters fills in the structure.
    placed.dwSize = sizeof(placed);
    ASSERT_EQ(river->Get3DBuffer()->GetAllParameters(&placed), S_OK);
    EXPECT_FLOAT_EQ(placed.vPosition.x, kWaterfallX);
    EXPECT_FLOAT_EQ(placed.flMinDistance, 400.0f);
    EXPECT_FLOAT_EQ(placed.flMaxDistance, 1000000.0f);

    // Only the river is heard here: the ambient loop is muted.
    ambient->ToggleMute();
    quillmere.StartAmbientSounds();
    // The new camera becomes the scene's current one, so UpdateSoundListener reads its position.
    auto* camera = new Camera("Listener");
    quillmere.m_pMainScene->AddObject(camera);
    quillmere.m_pMainScene->SetCurrentCamera(camera);
    // The near point is 100 units from the waterfall, inside the 400-unit minimum distance. The
    // far point is 40000 units away, where the level must be below a tenth of the near one.
    const double near = LevelWithCameraAt(*camera, kWaterfallX - 100.0f);
    const double far = LevelWithCameraAt(*camera, kWaterfallX - 40000.0f);
    EXPECT_GT(near, 0.01);
    EXPECT_GT(near, 10.0 * far);
}

// The shipped sounds at the default volumes (sounds 100 %, music 60 %), each alone: the built-in music is
// heard and stands out from the wind and the water, and where the river is far the wind is as loud as it.
TEST_F(QuillmereSoundsTest, AtTheDefaultsTheMusicWindAndRiverAreEachHeard)
{
    CQuillmere& quillmere = Load();
    ASSERT_TRUE(quillmere.m_bSoundsOn && quillmere.m_bMusicOn);
    SoundObject* wind = quillmere.GetAmbientSound();
    SoundObject* river = quillmere.GetRiverSound();
    CMusicPlayer& music = *quillmere.m_pMusicPlayer;
    auto* camera = new Camera("Listener");
    quillmere.m_pMainScene->AddObject(camera);
    quillmere.m_pMainScene->SetCurrentCamera(camera);
    quillmere.StartAmbientSounds();
    music.Play(true, false);
    // Mixing runs ahead of the clock here: the stream's ring is let fill first.
    const COggStream* stream = music.GetTrack(0)->m_pOggStream.get();
    while (stream->GetStream()->GetAvailableSize() > COggStream::kRefillFree)
        Sleep(1);

    // One source at a time, with the camera as far from the waterfall as the scene's far cameras.
    const auto alone = [&](SoundObject* heard, int musicPercent) {
        for (SoundObject* sound : {wind, river})
            if (sound->IsMuted() == (sound == heard))
                sound->ToggleMute();
        music.SetMusicVolume(musicPercent);
        // The level becomes decibels as 20·log10 of the louder channel, floored at 1e-9 (−180 dB)
        // so that silence never reaches log10(0). The camera stands 4000 units short of the
        // waterfall.
        return 20.0 * std::log10(std::max(LevelWithCameraAt(*camera, kWaterfallX - 4000.0f), 1e-9));
    };
    const double music60 = alone(nullptr, 60);
    const double music100 = alone(nullptr, 100);
    const double windFar = alone(wind, 0);
    const double riverFar = alone(river, 0);
    // Music at 60 % must be above −36 dB and more than 3 dB above each loop, and raising it to 100
    // % must add over 2 dB. Far from the river, the wind may be at most 3 dB below the river.
    EXPECT_GT(music60, -36.0);
    EXPECT_GT(music100, music60 + 2.0);
    EXPECT_GT(music60, windFar + 3.0);
    EXPECT_GT(music60, riverFar + 3.0);
    EXPECT_GT(windFar, riverFar - 3.0);
    EXPECT_GT(windFar, -45.0);
}

TEST_F(QuillmereSoundsTest, TheAmbientLimitFollowsTheTuningAndEachLoopStartsOnce)
{
    CQuillmere& quillmere = Load();
    SoundObject* ambient = quillmere.GetAmbientSound();
    ASSERT_NE(ambient, nullptr);
    LONG level = 0;
    ambient->GetBuffer()->GetVolume(&level);
    // PercentToVolume(30) matches the 30 % that Load defined under Sounds.Ambient.MaxVolume.
    EXPECT_EQ(level, PercentToVolume(30));

    // A change of any value under "Sounds" reaches the limits through the change handler.
    quillmere.m_Tuning.GetValueRef("Sounds.Ambient.MaxVolume") = 50.0f;
    quillmere.OnValueChanged("Sounds.Ambient.MaxVolume", 50.0f);
    ambient->GetBuffer()->GetVolume(&level);
    EXPECT_EQ(level, PercentToVolume(50));

    quillmere.StartAmbientSounds();
    DWORD status = 0;
    ambient->GetBuffer()->GetStatus(&status);
    // After StartAmbientSounds the ambient buffer reports that it is playing with looping set.
    EXPECT_NE(status & DSBSTATUS_LOOPING, 0u);
    // Stopped from outside, a loop is not started again by the next frames.
    ambient->Stop();
    // A second StartAmbientSounds after Stop leaves the buffer stopped, so each loop is started
    // only once.
    quillmere.StartAmbientSounds();
    ambient->GetBuffer()->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
}

TEST_F(QuillmereSoundsTest, WithoutSoundThereAreNoSceneSoundsButTheBuiltInMusicIsListed)
{
    // DisableSound 1 with no playlist: no scene sounds are created, yet StartAmbientSounds must
    // still be callable on the empty list.
    CQuillmere& quillmere = Load(1, 0);
    EXPECT_FALSE(quillmere.m_bSoundsOn);
    EXPECT_EQ(quillmere.GetAmbientSound(), nullptr);
    EXPECT_TRUE(quillmere.m_Sounds.empty());
    quillmere.StartAmbientSounds();

    ASSERT_TRUE(quillmere.m_bMusicOn);
    // The built-in music still gives exactly one track, and its volume range runs from 0 to 20.
    ASSERT_EQ(quillmere.m_pMusicPlayer->GetTrackCount(), 1u);
    const CMusicTrack* track = quillmere.m_pMusicPlayer->GetTrack(0);
    EXPECT_NE(track->m_pOggStream, nullptr);
    EXPECT_EQ(track->m_volumeMin, 0);
    EXPECT_EQ(track->m_volumeMax, 20);
}

TEST_F(QuillmereSoundsTest, ThePlaylistAddsItsFilesInOrderAndSkipsWhatCannotPlayWithALineEach)
{
    TestSupport::TempFolder music("viewer-playlist");
    const std::string built = std::string(QUILLMERE_SOUND_CONTENT_DIR) + "/music01.ogg";
    const std::string first = music.File("first.ogg");
    std::filesystem::copy_file(built, first);
    const std::string folder = music.File("folder.ogg");
    std::filesystem::create_directory(folder);
    const std::string broken = music.Write("broken.ogg", "not an ogg stream");
    const std::string missing = music.File("missing.ogg");
    // The playlist has a comment line followed, in order, by a directory named like an Ogg file, a
    // path that does not exist, a file whose text is not an Ogg stream, and a copy of the built-in
    // music.
    const std::string text = "# mine\n" + folder + "\n" + missing + "\n" + broken + "\n" + first + "\n";

    ASSERT_EQ(
        WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Quillmere 3D Screensaver", "PlayList", text, true),
        S_OK);
    TestSupport::LogWatch log;
    // Load(1, 1) disables the scene sounds but uses the playlist, so the only track comes from the
    // playlist's last line.
    CQuillmere& quillmere = Load(1, 1);
    ASSERT_NE(quillmere.m_pMusicPlayer, nullptr);
    ASSERT_EQ(quillmere.m_pMusicPlayer->GetTrackCount(), 1u);
    const CMusicTrack* track = quillmere.m_pMusicPlayer->GetTrack(0);
    EXPECT_NE(track->m_pOggStream, nullptr);
    // The playlist track's volume reaches 100, unlike the built-in track's 20.
    EXPECT_EQ(track->m_volumeMax, 100);
    const std::vector<std::string> messages = log.Messages();
    // Each skipped entry must be logged exactly once, with its full path in the message.
    for (const std::string& line :
         {"Playlist entry is not a file, skipped: " + folder, "Playlist entry not found, skipped: " + missing,
          "Playlist entry cannot be played, skipped: " + broken})
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line;
}

}  // namespace
