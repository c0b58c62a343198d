/*
 * Tests SoundObject, which loads a wave or Ogg source into a buffer of the process-wide device,
 * together with the free functions for volume conversion, muting, position scaling and the global
 * list of sound objects. Most tests run on SoundFixture's loopback device. They judge results
 * through the buffer interfaces SoundObject exposes, or by rendering audio and comparing channel
 * levels. FakeSceneObject supplies a world position that an attached 3D sound follows after Update
 * or UpdatePosition. The last test selects no output and checks that every call fails without
 * harm.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Sound/OggEncoder.h"
#include "Sound/SoundFixture.h"
#include "Sound/SoundObject.h"
#include "Support/SoundSamples.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

// The position array is public, so a test moves an attached sound by writing to it before an
// update.
class FakeSceneObject : public ISceneObjectPosition {
public:
    const float* GetWorldPosition() override { return position; }
    float position[3] = {0.0f, 0.0f, 0.0f};
};

LONG BufferVolume(SoundObject& sound)
{
    // DirectSound volumes are at most DSBVOLUME_MAX (0), so a 1 left by a failed call cannot pass
    // for a real volume.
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
    // The table fits 5000·log10(percent/100) in hundredths of a decibel, clamped at -10000. For
    // example, 50 % gives 5000·(-0.301) ≈ -1505, and 1 % already reaches the floor.
    for (Case c : {Case{100, 0}, Case{50, -1505}, Case{10, -5000}, Case{1, -10000}, Case{0, -10000}})
        EXPECT_EQ(PercentToVolume(c.percent), c.volume) << c.percent;
    for (Case c : {Case{100, 0}, Case{50, -1505}, Case{0, -10000}, Case{10, -5000}})
        EXPECT_EQ(VolumeToPercent(c.volume), c.percent) << c.volume;
    // 1 % maps to -10000, the same as 0 %, so it reads back as 0.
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

    // Uses EXPECT rather than ASSERT, so the object is returned even after a failed Create. The
    // unique_ptr destroys it at scope end, which removes it from the global list.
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
    // Id 7 with no name takes a generated name; otherwise the name comes from the source.
    EXPECT_EQ(MakeSound(7, "")->GetName(), "Sound id 7");
    EXPECT_EQ(MakeSound(0, "Tone.wav")->GetName(), "Tone.wav");
    auto ogg = MakeSound(0, "Tone.ogg", SoundObject::kOgg);
    EXPECT_NEAR(ogg->GetLength(), 0.5f, 1e-4f);

    // A format chunk followed by an empty data chunk makes CreateSoundBuffer fail.
    std::string empty =
        m_folder.Write("empty.wav", RiffWave(RiffChunk("fmt ", PcmFormat(1, 22050, 16)) + RiffChunk("data", "")));
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, empty.c_str(), SoundObject::kWave, false, false), DSERR_INVALIDPARAM);
    // The name is blank both in the log and afterwards, because it is only set once creation
    // succeeds.
    EXPECT_TRUE(log.Contains("  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for  returned "
                             "E_INVALIDARG\n"))
        << log.Text();
    EXPECT_EQ(sound.GetName(), "");
    EXPECT_EQ(sound.Create(0, "Tone.wav", 2, false, false), E_FAIL) << "no third kind";
    // After a failed Create, playing and setting the volume fail and the volume reads 0.
    EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(sound.GetVolume(), 0u);
}

TEST_F(SoundObjectTest, VolumeRangeAndMute)
{
    auto ranged = MakeSound(0, "Tone.wav");
    // Percentages are mapped into the range: 50 % of 0..20 is 10 %.
    ranged->SetVolumeRange(0, 20);
    ASSERT_EQ(ranged->SetVolume(50), DS_OK);
    EXPECT_EQ(BufferVolume(*ranged), PercentToVolume(10));
    EXPECT_EQ(ranged->GetVolume(), 10u);

    // Each call flips the mute of every sound object; the count returned matches the number of
    // sounds in each case shown.
    EXPECT_EQ(ToggleSoundsMute(), 1u);
    EXPECT_TRUE(ranged->IsMuted());
    EXPECT_EQ(BufferVolume(*ranged), DSBVOLUME_MIN);
    // The call fails and the buffer stays at the minimum, but the 70 is kept for later.
    EXPECT_EQ(ranged->SetVolume(70), E_FAIL);
    EXPECT_EQ(BufferVolume(*ranged), DSBVOLUME_MIN) << "a muted sound stays silent";

    auto other = MakeSound(7, "");  // one muted, one not
    // `other` was created unmuted and `ranged` was muted, so the toggle flips each one the other
    // way.
    EXPECT_EQ(ToggleSoundsMute(), 2u);
    EXPECT_FALSE(ranged->IsMuted());
    EXPECT_TRUE(other->IsMuted());
    // 70 % of the 0..20 range is 14 %, applied once the mute is lifted.
    EXPECT_EQ(BufferVolume(*ranged), PercentToVolume(14)) << "70 % of the range asked for while muted";
    EXPECT_EQ(BufferVolume(*other), DSBVOLUME_MIN);
}

TEST_F(SoundObjectTest, AThreeDimensionalSoundFollowsItsObject)
{
    // The listener faces +Y with +Z up, so +X is to the right (channel 1).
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
    // Drops the audio mixed across the move so only the new placement is measured.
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
    // The scene's (1,2,3) reaches the device buffer as (1,3,2), with y and z swapped.
    EXPECT_EQ(placed.y, 3.0f);
    EXPECT_EQ(placed.z, 2.0f);
    EXPECT_EQ(waterfall.position[1], 2.0f) << "the object's own position is left alone";
    EXPECT_EQ(waterfall.position[2], 3.0f);
}

TEST_F(SoundObjectTest, APositionOnlyUpdateMovesTheSoundAndRestartsNothing)
{
    FakeSceneObject bird;
    bird.position[0] = 1.0f;
    bird.position[1] = 2.0f;
    bird.position[2] = 3.0f;
    auto placed = MakeSound(0, "Tone.ogg", SoundObject::kOgg, true);
    placed->Attach(&bird);
    placed->UpdatePosition();
    DS3DVECTOR position = {};
    ASSERT_EQ(placed->Get3DBuffer()->GetPosition(&position), DS_OK);
    EXPECT_EQ(std::vector<float>({position.x, position.y, position.z}), (std::vector<float>{1.0f, 3.0f, 2.0f}));

    // The id 7 source lasts 1,000 frames at 22,050 Hz, so the 200 ms render ends the first of the
    // two plays asked for.
    auto twice = MakeSound(7, "");  // 45 ms
    twice->Attach(&bird);
    ASSERT_EQ(twice->PlayBuffer(2), DS_OK);
    Render(0.2);
    ASSERT_FALSE(twice->IsPlaying());
    // UpdatePosition only moves the sound; the pending second play starts only on Update.
    twice->UpdatePosition();
    EXPECT_FALSE(twice->IsPlaying()) << "the second play is left to the full update";
    twice->Update();
    EXPECT_TRUE(twice->IsPlaying());
}

TEST_F(SoundObjectTest, DistancesHaveAPositiveMinimum)
{
    auto sound = MakeSound(0, "Tone.ogg", SoundObject::kOgg, true);
    // The position is set directly on the device buffer, so it is not swapped.
    ASSERT_EQ(sound->Get3DBuffer()->SetPosition(4, 5, 6, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(sound->SetObjectProperties(0.0f, 1000000.0f), DS_OK);
    DS3DBUFFER params = {};
    params.dwSize = sizeof(params);
    ASSERT_EQ(sound->Get3DBuffer()->GetAllParameters(&params), DS_OK);
    // A minimum distance of 0 is raised to the float epsilon, 1.1920929e-7.
    EXPECT_EQ(params.flMinDistance, 1.1920929e-7f);
    EXPECT_EQ(params.flMaxDistance, 1000000.0f);
    EXPECT_EQ(params.vPosition.z, 6.0f) << "the buffer's position is kept";
    EXPECT_EQ(MakeSound(0, "Tone.wav")->SetObjectProperties(1.0f, 2.0f), E_FAIL) << "not a 3D sound";
}

TEST_F(SoundObjectTest, ThePlaceInSpaceIsGivenAndReadInSceneSpace)
{
    auto sound = MakeSound(0, "Tone.ogg", SoundObject::kOgg, true);
    const float position[3] = {1, 2, 3};
    const float velocity[3] = {4, 5, 6};
    const float forward[3] = {0, 1, 0};
    // Setters and getters take scene-space vectors; only the device record below is swapped.
    ASSERT_EQ(sound->SetPosition(position), DS_OK);
    ASSERT_EQ(sound->SetVelocity(velocity), DS_OK);
    ASSERT_EQ(sound->SetConeAngles(30, 90), DS_OK);
    ASSERT_EQ(sound->SetConeOrientation(forward), DS_OK);
    ASSERT_EQ(sound->SetConeOutsideVolume(-500), DS_OK);
    float read[3] = {};
    ASSERT_EQ(sound->GetPosition(read), DS_OK);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(position, position + 3));
    ASSERT_EQ(sound->GetVelocity(read), DS_OK);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(velocity, velocity + 3));
    DWORD inside = 0, outside = 0;
    ASSERT_EQ(sound->GetConeAngles(&inside, &outside), DS_OK);
    EXPECT_EQ(inside, 30u);
    EXPECT_EQ(outside, 90u);
    DS3DBUFFER record = {};
    ASSERT_EQ(sound->Get3DParameters(&record), DS_OK);
    // Position (1,2,3) is recorded with y 3, velocity (4,5,6) with z 5, and forward (0,1,0) with z
    // 1.
    EXPECT_EQ(record.vPosition.y, 3.0f) << "the device has +Y up";
    EXPECT_EQ(record.vVelocity.z, 5.0f);
    EXPECT_EQ(record.vConeOrientation.z, 1.0f);
    EXPECT_EQ(record.lConeOutsideVolume, -500);

    const float elsewhere[3] = {7, 8, 9};
    const float still[3] = {0, 0, 0};
    // This overload sets the position, the velocity and both distances: (7,8,9) is recorded with z
    // 8.
    ASSERT_EQ(sound->SetObjectProperties(elsewhere, still, 2.0f, 80.0f), DS_OK);
    ASSERT_EQ(sound->Get3DParameters(&record), DS_OK);
    EXPECT_EQ(record.vPosition.z, 8.0f);
    EXPECT_EQ(record.vVelocity.x, 0.0f);
    EXPECT_EQ(record.flMaxDistance, 80.0f);
    DS3DBUFFER distances = {};
    distances.vPosition = {100, 100, 100};
    distances.flMaxDistance = 50.0f;
    // The DS3DBUFFER overload takes only the distances, so its position of (100,100,100) is
    // ignored and the minimum of 0 is raised to epsilon.
    ASSERT_EQ(sound->SetObjectProperties(distances), DS_OK);
    ASSERT_EQ(sound->Get3DParameters(&record), DS_OK);
    EXPECT_EQ(record.flMinDistance, 1.1920929e-7f);
    EXPECT_EQ(record.flMaxDistance, 50.0f);
    EXPECT_EQ(record.vPosition.z, 8.0f) << "only the distances are taken";

    auto flat = MakeSound(0, "Tone.wav");
    // A sound created without 3D fails every 3D call.
    EXPECT_EQ(flat->SetPosition(position), E_FAIL);
    EXPECT_EQ(flat->GetVelocity(read), E_FAIL);
    EXPECT_EQ(flat->SetConeAngles(1, 2), E_FAIL);
    EXPECT_EQ(flat->SetObjectProperties(position, velocity, 1, 2), E_FAIL);
}

TEST_F(SoundObjectTest, FrequencyPlayPositionAndState)
{
    auto sound = std::make_unique<SoundObject>();
    // The last argument asks for frequency control.
    ASSERT_EQ(sound->Create(0, "Tone.wav", SoundObject::kWave, false, true), S_OK);
    EXPECT_TRUE(sound->IsSoftwareMixed());
    struct Case {
        DWORD asked;
        DWORD set;
    };
    // Requests outside the range are clamped to DSBFREQUENCY_MIN and DSBFREQUENCY_MAX, the 100 to
    // 200000 Hz the device start logs.
    for (Case c : {Case{11025, 11025}, Case{50, DSBFREQUENCY_MIN}, Case{300000, DSBFREQUENCY_MAX}}) {
        EXPECT_EQ(sound->SetFrequency(c.asked), DS_OK) << c.asked;
        DWORD frequency = 0;
        ASSERT_EQ(sound->GetBuffer()->GetFrequency(&frequency), DS_OK);
        EXPECT_EQ(frequency, c.set) << c.asked;
        EXPECT_EQ(sound->GetFrequency(), c.set);
    }
    auto fixed = MakeSound(0, "Tone.wav");
    const DWORD before = fixed->GetFrequency();
    // Without frequency control the call is refused and the frequency stays as it was.
    EXPECT_EQ(fixed->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(fixed->GetFrequency(), before);

    EXPECT_FALSE(sound->IsPlaying());
    // The position is a byte offset set while stopped, and the play cursor reports it back.
    ASSERT_EQ(sound->SetPlayPosition(400), DS_OK);
    DWORD cursor = 0;
    ASSERT_EQ(sound->GetBuffer()->GetCurrentPosition(&cursor, nullptr), DS_OK);
    EXPECT_EQ(cursor, 400u);
    ASSERT_EQ(sound->PlayBuffer(true), DS_OK);
    EXPECT_TRUE(sound->IsPlaying());
    ASSERT_EQ(sound->Stop(), DS_OK);
    EXPECT_FALSE(sound->IsPlaying());
    SoundObject none;
    EXPECT_FALSE(none.IsPlaying());
    EXPECT_FALSE(none.IsSoftwareMixed());
    EXPECT_EQ(none.SetPlayPosition(0), E_FAIL);
    EXPECT_EQ(none.SetFrequency(11025), E_FAIL);
}

TEST_F(SoundObjectTest, TheBufferCapabilitiesShowTheControlsAskedFor)
{
    struct Case {
        bool use3D;
        bool frequencyControl;
        DWORD controls;
    };
    // Every buffer gets these three flags; 3D and frequency control are added only when asked for.
    const DWORD always = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    for (Case c : {Case{false, false, always}, Case{true, false, always | DSBCAPS_CTRL3D},
                   Case{false, true, always | DSBCAPS_CTRLFREQUENCY}}) {
        SoundObject sound;
        ASSERT_EQ(sound.Create(0, "Tone.ogg", SoundObject::kOgg, c.use3D, c.frequencyControl), S_OK);
        DSBCAPS caps = {};
        ASSERT_EQ(sound.GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwSize, sizeof(DSBCAPS));
        // The flags for where the buffer is mixed are masked out, so only the control flags are
        // compared.
        EXPECT_EQ(caps.dwFlags & ~DWORD(DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCHARDWARE), c.controls)
            << c.use3D << c.frequencyControl;
        EXPECT_GT(caps.dwBufferBytes, 0u);
    }
    SoundObject none;
    DSBCAPS caps = {};
    EXPECT_EQ(none.GetCaps(&caps), E_FAIL);
}

TEST_F(SoundObjectTest, ASoundIsFoundByTheObjectItFollowsAndPositionsScale)
{
    FakeSceneObject waterfall, bird;
    auto unattached = MakeSound(0, "Tone.wav");
    auto first = MakeSound(0, "Tone.wav");
    auto second = MakeSound(7, "");
    first->Attach(&waterfall);
    second->Attach(&waterfall);
    // Both sounds follow the waterfall, and the one created first is returned.
    EXPECT_EQ(SoundObject::FindByAttachedObject(&waterfall), first.get());
    EXPECT_EQ(SoundObject::FindByAttachedObject(&bird), nullptr);

    EXPECT_EQ(GetSoundPositionScale(), 1.0f);
    SetSoundPositionScale(2.5f);
    float position[3] = {1, -2, 4};
    ScaleSoundPosition(position);
    // The scale is process-wide, so it is put back to 1 before later checks or tests depend on it.
    SetSoundPositionScale(1.0f);
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{2.5f, -5, 10}));
}

TEST_F(SoundObjectTest, UpdateRestartsOnlyPendingPlays)
{
    // `thrice` also uses id 7, since the id wins over the name, so it is 45 ms long like `once`.
    auto once = MakeSound(7, "");  // 1,000 frames at 22,050 Hz
    auto looped = MakeSound(0, "Tone.wav");
    auto thrice = MakeSound(7, "thrice");
    ASSERT_EQ(once->PlayBuffer(false), DS_OK);
    ASSERT_EQ(looped->PlayBuffer(true), DS_OK);
    ASSERT_EQ(thrice->PlayBuffer(3), DS_OK);
    // The first play, started above, counts as one.
    int thricePlays = 1;
    // Each 60 ms render outlasts a 45 ms play, so thrice stops in each frame until
    // UpdateSoundObjects starts a pending play. A restart is counted when the buffer goes from
    // stopped to playing across the update.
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
    // The stream claims 100,000 frames but holds 20,000.
    std::string ogg = OggClaimingMore(OggFile(SineFrames(20000, 1, 22050), 1, 22050), 100000);
    std::string path = m_folder.Write("lying.ogg", ogg);
    LogCapture log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, path.c_str(), SoundObject::kOgg, false, false), S_OK);
    // The log shows how far the fill got and the size it expected; the name is blank because it is
    // set last.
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
    // The destroyed sound must not be reached through the list.
    UpdateSoundObjects();
}

TEST(SoundWithoutDeviceTest, EveryCallIsAnOrderlyNoOp)
{
    // Selects no output, so the device start fails with DSERR_NODRIVER.
    Platform::Audio::SelectOutput(Platform::Audio::Output::None);
    LogCapture log;
    EXPECT_EQ(InitDirectSound(nullptr), DSERR_NODRIVER);
    EXPECT_TRUE(log.Contains("  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n")) << log.Text();
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, "Tone.wav", SoundObject::kWave, true, false), E_FAIL);
    EXPECT_TRUE(log.Contains("  SoundObject error: No DirectSound interface\n"));
    FakeSceneObject object;
    // Attaching a failed sound and updating it must do nothing.
    sound.Attach(&object);
    UpdateSoundObjects();
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);
    EXPECT_EQ(sound.Stop(), E_FAIL);
    EXPECT_EQ(sound.SetObjectProperties(1.0f, 10.0f), E_FAIL);
    // The failed sound is still counted by the mute toggle.
    EXPECT_EQ(ToggleSoundsMute(), 1u);
    EXPECT_EQ(sound.SetVolume(40), E_FAIL);
    EXPECT_EQ(ToggleSoundsMute(), 1u);
    // The volume asked for while muted is stored even though the call failed.
    EXPECT_EQ(sound.GetStoredVolume(), 40u);
    // Returns 0 when there is nothing to release.
    EXPECT_EQ(ReleaseDirectSound(), 0);
    Platform::Audio::SelectOutput(Platform::Audio::Output::System);
}

}  // namespace
