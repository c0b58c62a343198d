#include <gtest/gtest.h>

#include <memory>

#include "Sound/OggEncoder.h"
#include "Sound/SoundFixture.h"
#include "Sound/SoundObject.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

class FakeSceneObject : public ISceneObjectPosition {
public:
    const float* GetWorldPosition() override { return position; }
    float position[3] = {0.0f, 0.0f, 0.0f};
};

LONG BufferVolume(SoundObject& sound)
{
    LONG volume = 1;
    EXPECT_EQ(sound.GetBuffer()->GetVolume(&volume), DS_OK);
    return volume;
}

DWORD BufferStatus(SoundObject& sound)
{
    DWORD status = 0;
    EXPECT_EQ(sound.GetBuffer()->GetStatus(&status), DS_OK);
    return status;
}

TEST(VolumeTest, PercentAndHundredthsOfADecibel)
{
    struct Case {
        unsigned percent;
        LONG volume;
    };
    for (Case c : {Case{100, 0}, Case{50, -1505}, Case{10, -5000}, Case{1, -10000}, Case{0, -10000}})
        EXPECT_EQ(PercentToVolume(c.percent), c.volume) << c.percent;
    for (Case c : {Case{100, 0}, Case{50, -1505}, Case{0, -10000}, Case{10, -5000}})
        EXPECT_EQ(VolumeToPercent(c.volume), c.percent) << c.volume;
    EXPECT_EQ(VolumeToPercent(PercentToVolume(1)), 0u) << "1 % reads back as 0 %";
}

class SoundObjectTest : public SoundFixture {
protected:
    // Listener at the scene's origin, looking along +Y with +Z up.
    void PlaceListener()
    {
        const float origin[3] = {0, 0, 0};
        const float front[3] = {0, 1, 0};
        const float top[3] = {0, 0, 1};
        ASSERT_EQ(SetListenerParameters(origin, origin, front, top, 0.0f), DS_OK);
    }

    std::unique_ptr<SoundObject> MakeSound(unsigned id, const char* name, int kind = SoundObject::kWave,
                                           bool use3D = false)
    {
        auto sound = std::make_unique<SoundObject>();
        EXPECT_EQ(sound->Create(id, name, kind, use3D, false), S_OK) << name;
        return sound;
    }

    TempFolder m_folder{"sound-object"};
};

TEST_F(SoundObjectTest, NamesComeFromTheSourceAndAreSetLast)
{
    EXPECT_EQ(MakeSound(7, "")->GetName(), "Sound id 7");
    EXPECT_EQ(MakeSound(0, "Tone.wav")->GetName(), "Tone.wav");
    auto ogg = MakeSound(0, "Tone.ogg", SoundObject::kOgg);
    EXPECT_NEAR(ogg->GetLength(), 0.5f, 1e-4f);

    std::string empty =
        m_folder.Write("empty.wav", RiffWave(RiffChunk("fmt ", PcmFormat(1, 22050, 16)) + RiffChunk("data", "")));
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, empty.c_str(), SoundObject::kWave, false, false), DSERR_INVALIDPARAM);
    EXPECT_TRUE(log.Contains("  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for  returned "
                             "E_INVALIDARG\n"))
        << log.Text();
    EXPECT_EQ(sound.GetName(), "");
    EXPECT_EQ(sound.Create(0, "Tone.wav", 2, false, false), E_FAIL) << "no third kind";
    EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(sound.GetVolume(), 0u);
}

TEST_F(SoundObjectTest, VolumeRangeAndMute)
{
    auto ranged = MakeSound(0, "Tone.wav");
    ranged->SetVolumeRange(0, 20);
    ASSERT_EQ(ranged->SetVolume(50), DS_OK);
    EXPECT_EQ(BufferVolume(*ranged), PercentToVolume(10));
    EXPECT_EQ(ranged->GetVolume(), 10u);

    EXPECT_EQ(ToggleSoundsMute(), 1u);
    EXPECT_TRUE(ranged->IsMuted());
    EXPECT_EQ(BufferVolume(*ranged), DSBVOLUME_MIN);
    EXPECT_EQ(ranged->SetVolume(70), E_FAIL);
    EXPECT_EQ(BufferVolume(*ranged), DSBVOLUME_MIN) << "a muted sound stays silent";

    auto other = MakeSound(7, "");  // one muted, one not
    EXPECT_EQ(ToggleSoundsMute(), 2u);
    EXPECT_FALSE(ranged->IsMuted());
    EXPECT_TRUE(other->IsMuted());
    EXPECT_EQ(BufferVolume(*ranged), PercentToVolume(14)) << "70 % of the range asked for while muted";
    EXPECT_EQ(BufferVolume(*other), DSBVOLUME_MIN);
}

TEST_F(SoundObjectTest, AThreeDimensionalSoundFollowsItsObject)
{
    PlaceListener();
    auto sound = MakeSound(0, "Tone.ogg", SoundObject::kOgg, true);
    FakeSceneObject waterfall;
    waterfall.position[0] = 3.0f;
    sound->Attach(&waterfall);
    sound->Update();
    ASSERT_EQ(sound->PlayBuffer(true), DS_OK);
    std::vector<float> frames = Render(0.1);
    EXPECT_GT(ChannelLevel(frames, 1), 2 * ChannelLevel(frames, 0)) << "on the right";

    waterfall.position[0] = -3.0f;
    sound->Update();
    Render(0.05);
    frames = Render(0.1);
    EXPECT_GT(ChannelLevel(frames, 0), 2 * ChannelLevel(frames, 1)) << "on the left";

    waterfall.position[0] = 1.0f;
    waterfall.position[1] = 2.0f;
    waterfall.position[2] = 3.0f;
    sound->Update();
    DS3DVECTOR placed = {};
    ASSERT_EQ(sound->Get3DBuffer()->GetPosition(&placed), DS_OK);
    EXPECT_EQ(placed.x, 1.0f);
    EXPECT_EQ(placed.y, 3.0f);
    EXPECT_EQ(placed.z, 2.0f);
    EXPECT_EQ(waterfall.position[1], 2.0f) << "the object's own position is left alone";
    EXPECT_EQ(waterfall.position[2], 3.0f);
}

TEST_F(SoundObjectTest, DistancesHaveAPositiveMinimum)
{
    auto sound = MakeSound(0, "Tone.ogg", SoundObject::kOgg, true);
    ASSERT_EQ(sound->Get3DBuffer()->SetPosition(4, 5, 6, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(sound->SetObjectProperties(0.0f, 1000000.0f), DS_OK);
    DS3DBUFFER params = {};
    params.dwSize = sizeof(params);
    ASSERT_EQ(sound->Get3DBuffer()->GetAllParameters(&params), DS_OK);
    EXPECT_EQ(params.flMinDistance, 1.1920929e-7f);
    EXPECT_EQ(params.flMaxDistance, 1000000.0f);
    EXPECT_EQ(params.vPosition.z, 6.0f) << "the buffer's position is kept";
    EXPECT_EQ(MakeSound(0, "Tone.wav")->SetObjectProperties(1.0f, 2.0f), E_FAIL) << "not a 3D sound";
}

TEST_F(SoundObjectTest, UpdateRestartsOnlyPendingPlays)
{
    auto once = MakeSound(7, "");  // 1,000 frames at 22,050 Hz
    auto looped = MakeSound(0, "Tone.wav");
    auto thrice = MakeSound(7, "thrice");
    ASSERT_EQ(once->PlayBuffer(false), DS_OK);
    ASSERT_EQ(looped->PlayBuffer(true), DS_OK);
    ASSERT_EQ(thrice->PlayBuffer(3), DS_OK);
    int thricePlays = 1;
    for (int frame = 0; frame < 20; ++frame) {
        Render(0.06);
        bool wasPlaying = BufferStatus(*thrice) & DSBSTATUS_PLAYING;
        UpdateSoundObjects();
        if (!wasPlaying && (BufferStatus(*thrice) & DSBSTATUS_PLAYING))
            ++thricePlays;
    }
    EXPECT_EQ(BufferStatus(*once), 0u) << "a finished single play is not restarted";
    EXPECT_EQ(BufferStatus(*looped), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(thricePlays, 3);

    ASSERT_EQ(looped->Stop(), DS_OK);
    UpdateSoundObjects();
    EXPECT_EQ(BufferStatus(*looped), 0u) << "a stopped loop stays stopped";
    ASSERT_EQ(once->PlayBuffer(false), DS_OK);
    EXPECT_EQ(BufferStatus(*once), DSBSTATUS_PLAYING) << "played again on request";
}

TEST_F(SoundObjectTest, ASourceShorterThanItClaimsEndsTheFill)
{
    std::string ogg = OggClaimingMore(OggFile(SineFrames(20000, 1, 22050), 1, 22050), 100000);
    std::string path = m_folder.Write("lying.ogg", ogg);
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, path.c_str(), SoundObject::kOgg, false, false), S_OK);
    EXPECT_TRUE(log.Contains("  SoundObject::FillBuffer error: the source of  ended after 4")) << log.Text();
    EXPECT_TRUE(log.Contains(" of 240000 bytes\n")) << log.Text();
    EXPECT_EQ(sound.PlayBuffer(false), DS_OK) << "what was decoded plays";
}

TEST_F(SoundObjectTest, DestroyedSoundsLeaveTheList)
{
    auto kept = MakeSound(0, "Tone.wav");
    {
        auto gone = MakeSound(7, "");
        EXPECT_EQ(GetSoundObjects().size(), 2u);
    }
    ASSERT_EQ(GetSoundObjects().size(), 1u);
    EXPECT_EQ(GetSoundObjects()[0], kept.get());
    UpdateSoundObjects();
}

TEST(SoundWithoutDeviceTest, EveryCallIsAnOrderlyNoOp)
{
    Platform::Audio::SelectOutput(Platform::Audio::Output::None);
    LogCapture log;
    EXPECT_EQ(InitDirectSound(nullptr), DSERR_NODRIVER);
    EXPECT_TRUE(log.Contains("  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n")) << log.Text();
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, "Tone.wav", SoundObject::kWave, true, false), E_FAIL);
    EXPECT_TRUE(log.Contains("  SoundObject error: No DirectSound interface\n"));
    FakeSceneObject object;
    sound.Attach(&object);
    UpdateSoundObjects();
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);
    EXPECT_EQ(sound.Stop(), E_FAIL);
    EXPECT_EQ(sound.SetObjectProperties(1.0f, 10.0f), E_FAIL);
    EXPECT_EQ(ToggleSoundsMute(), 1u);
    EXPECT_EQ(sound.SetVolume(40), E_FAIL);
    EXPECT_EQ(ToggleSoundsMute(), 1u);
    EXPECT_EQ(sound.GetStoredVolume(), 40u);
    EXPECT_EQ(ReleaseDirectSound(), 0);
    Platform::Audio::SelectOutput(Platform::Audio::Output::System);
}

}  // namespace
