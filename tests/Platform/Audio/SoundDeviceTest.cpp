/*
 * Tests the DirectSound device against the loopback output: the fixture opens the one device with
 * a 3D-capable primary buffer and its listener, MakeTone makes secondary buffers holding sine
 * tones, and the tests play them and pull the mix with Render to measure channel levels. Buffers
 * from MakeTone are kept in m_buffers and released in TearDown before the listener, primary buffer
 * and device, after which the system output is selected again. Most tests that change a setting
 * render and discard a short stretch before measuring the stretch that follows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/DirectSound.h"
#include "Support/SoundSamples.h"

using namespace TestSupport;
namespace Audio = Platform::Audio;

namespace {

constexpr int kRate = 44100;

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loopback output is selected at the tones' rate before the device exists, so Render
        // reads back what this device mixes.
        Audio::SelectOutput(Audio::Output::Loopback, kRate);
        // Only one device may exist at a time (see OneDeviceAtATime), so every test shares this
        // one.
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_device, nullptr), DS_OK);
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        // 3D control lets the listener be queried from this buffer, and volume control lets it act
        // as the master volume.
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
        ASSERT_EQ(m_device->CreateSoundBuffer(&desc, &m_primary, nullptr), DS_OK);
        ASSERT_EQ(m_primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_listener)), S_OK);
    }

    void TearDown() override
    {
        // TearDown runs even after a failed ASSERT in SetUp, hence the null checks; buffers go
        // first and the device last.
        for (IDirectSoundBuffer* buffer : m_buffers)
            buffer->Release();
        if (m_listener)
            m_listener->Release();
        if (m_primary)
            m_primary->Release();
        if (m_device)
            m_device->Release();
        // Later tests do not inherit the loopback output.
        Audio::SelectOutput(Audio::Output::System);
    }

    // A buffer filled with a sine tone of `seconds`.
    IDirectSoundBuffer* MakeTone(int channels, DWORD flags, double seconds = 1.0)
    {
        std::vector<int16_t> samples = SineFrames(static_cast<int>(kRate * seconds), channels, kRate);
        // Fields in order are tag, channels, rate, byte rate, block alignment, bits and extra
        // size; for stereo that is 176400 bytes a second and 4 bytes a frame.
        WAVEFORMATEX format = {WAVE_FORMAT_PCM,
                               static_cast<WORD>(channels),
                               kRate,
                               static_cast<DWORD>(kRate * channels * 2),
                               static_cast<WORD>(channels * 2),
                               16,
                               0};
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = flags;
        // Two bytes per 16-bit sample: 0.01 s of mono is 441 samples and 882 bytes.
        desc.dwBufferBytes = static_cast<DWORD>(samples.size() * 2);
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        void* data = nullptr;
        DWORD bytes = 0;
        // Locking all of it from offset 0 cannot wrap, so no second region is asked for.
        EXPECT_EQ(buffer->Lock(0, desc.dwBufferBytes, &data, &bytes, nullptr, nullptr, 0), DS_OK);
        std::memcpy(data, samples.data(), bytes);
        EXPECT_EQ(buffer->Unlock(data, bytes, nullptr, 0), DS_OK);
        // TearDown releases it, so callers must not.
        m_buffers.push_back(buffer);
        return buffer;
    }

    // Holds no reference of its own, so the pointer lives only as long as the buffer in m_buffers.
    static IDirectSound3DBuffer* As3D(IDirectSoundBuffer* buffer)
    {
        IDirectSound3DBuffer* buffer3D = nullptr;
        EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)), S_OK);
        buffer3D->Release();  // the buffer keeps the object alive
        return buffer3D;
    }

    // Listener at the origin looking along +Z with +Y up.
    void PlaceListener()
    {
        DS3DLISTENER listener = {};
        listener.dwSize = sizeof(listener);
        // Reading the current parameters first means only position and orientation change.
        ASSERT_EQ(m_listener->GetAllParameters(&listener), DS_OK);
        listener.vPosition = {0, 0, 0};
        listener.vOrientFront = {0, 0, 1};
        listener.vOrientTop = {0, 1, 0};
        ASSERT_EQ(m_listener->SetAllParameters(&listener, DS3D_IMMEDIATE), DS_OK);
    }

    static std::vector<float> Render(double seconds)
    {
        // kRate * seconds frames, e.g. 4410 for 0.1 s.
        return Audio::RenderLoopback(static_cast<int>(kRate * seconds));
    }

    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    IDirectSound3DListener* m_listener = nullptr;
    std::vector<IDirectSoundBuffer*> m_buffers;
};

TEST_F(SoundDeviceTest, RefusesFormatsAndSizesItCannotPlay)
{
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT expected;
    };
    // Each case breaks one rule: a size of zero or above DSBSIZE_MAX is an invalid parameter; a
    // non-PCM tag, six channels, 24 bits, block alignment 2 where two 16-bit channels need 4, or
    // rate zero is a bad format.
    const Case cases[] = {
        {"no data", {WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0}, 0, DSERR_INVALIDPARAM},
        {"beyond the largest buffer",
         {WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0},
         DSBSIZE_MAX + 1,
         DSERR_INVALIDPARAM},
        {"compressed", {2, 1, kRate, kRate * 2, 2, 16, 0}, 1024, DSERR_BADFORMAT},
        {"six channels", {WAVE_FORMAT_PCM, 6, kRate, kRate * 12, 12, 16, 0}, 1200, DSERR_BADFORMAT},
        {"24 bits", {WAVE_FORMAT_PCM, 1, kRate, kRate * 3, 3, 24, 0}, 1200, DSERR_BADFORMAT},
        {"wrong block alignment", {WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 2, 16, 0}, 1200, DSERR_BADFORMAT},
        {"rate zero", {WAVE_FORMAT_PCM, 1, 0, 0, 2, 16, 0}, 1200, DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX format = c.format;
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_CTRLVOLUME;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_device->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected) << c.what;
        // A refused create leaves the pointer null, so nothing needs release.
        EXPECT_EQ(buffer, nullptr) << c.what;
    }
}

TEST_F(SoundDeviceTest, OneDeviceAtATime)
{
    IDirectSound8* second = nullptr;
    // The fixture's device is still open.
    EXPECT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
}

TEST_F(SoundDeviceTest, LockWrapsAroundTheEndOfTheBuffer)
{
    IDirectSoundBuffer* buffer = MakeTone(1, DSBCAPS_CTRLVOLUME, 0.01);
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(buffer->GetCaps(&caps), DS_OK);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // The 882-byte buffer is locked from 100 bytes before its end: 100 bytes come from the end and
    // the other 200 from offset 0.
    ASSERT_EQ(buffer->Lock(caps.dwBufferBytes - 100, 300, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(firstBytes, 100u);
    EXPECT_EQ(secondBytes, 200u);
    EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);
    // An offset equal to the size is past the last byte.
    EXPECT_EQ(buffer->Lock(caps.dwBufferBytes, 4, &first, &firstBytes, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, PlaysOnceStopsAtTheEndAndStopKeepsThePosition)
{
    IDirectSoundBuffer* buffer = MakeTone(1, DSBCAPS_CTRLVOLUME, 0.1);
    DWORD status = 0;
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Render(0.05);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    DWORD position = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    // 0.05 s of 16-bit mono is 44100 * 0.05 * 2 = 4410 bytes; Stop keeps the cursor there, to
    // within 2048 bytes.
    EXPECT_NEAR(position, kRate * 0.05 * 2, 2048);
    EXPECT_LT(ChannelLevel(Render(0.02), 0), 1e-4) << "a stopped buffer is silent";

    // Play resumes near byte 4410 of 8820, so 0.2 s runs past the end and, without looping, the
    // status drops to 0.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Render(0.2);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u) << "ran to its end";

    // Rendering three times the buffer's length still finds a looping buffer playing and audible.
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Render(0.3);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_GT(ChannelLevel(Render(0.05), 0), 0.05);
}

// A ring of one second refilled just ahead of the play cursor while it loops, the way a music stream keeps
// its buffer topped up: the tone written piece by piece plays on without a click or a dropout.
TEST_F(SoundDeviceTest, ALoopingBufferRefilledWhileItPlaysGoesOnWithoutABreak)
{
    constexpr double kFrequency = 440.0;
    IDirectSoundBuffer* ring = MakeTone(2, DSBCAPS_CTRLVOLUME, 1.0);
    const std::vector<int16_t> tone = SineFrames(3 * kRate, 2, kRate, kFrequency);
    // At 4 bytes a stereo frame the ring is one second (176400 bytes) and a piece 0.1 s (17640
    // bytes), ten pieces to the ring.
    const DWORD ringBytes = 4 * kRate;
    const DWORD pieceBytes = 4 * 4410;
    // MakeTone filled the whole ring, so writing resumes at byte ringBytes of the 529200-byte
    // tone; written % ringBytes is the write offset in the ring.
    DWORD written = ringBytes;  // bytes of the tone in the ring so far
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<float> heard;
    for (int step = 0; step < 50; ++step) {
        DWORD play = 0;
        // Free space is (play + ringBytes - offset) % ringBytes: with offset 0 and play at 8820 it
        // is 8820, under a piece, so nothing is written until play is at least 17640; an offset
        // equal to play counts as a full ring.
        ASSERT_EQ(ring->GetCurrentPosition(&play, nullptr), DS_OK);
        // Every piece that ends before the play cursor comes round again is written.
        while (written % ringBytes != play && (play + ringBytes - written % ringBytes) % ringBytes >= pieceBytes &&
               written + pieceBytes <= tone.size() * 2) {
            void* first = nullptr;
            void* second = nullptr;
            DWORD firstBytes = 0;
            DWORD secondBytes = 0;
            ASSERT_EQ(ring->Lock(written % ringBytes, pieceBytes, &first, &firstBytes, &second, &secondBytes, 0),
                      DS_OK);
            // The source advances by the absolute count, not the ring offset, so each lap writes
            // new tone.
            const auto* source = reinterpret_cast<const uint8_t*>(tone.data()) + written;
            std::memcpy(first, source, firstBytes);
            // A lock crossing the ring's end returns its tail in the second region.
            if (second)
                std::memcpy(second, source + firstBytes, secondBytes);
            ASSERT_EQ(ring->Unlock(first, firstBytes, second, secondBytes), DS_OK);
            written += pieceBytes;
        }
        const std::vector<float> part = Render(0.05);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    // Fifty steps of 0.05 s give 2.5 s; silence would also show no breaks, hence the level check
    // first.
    ASSERT_GT(ChannelLevel(heard, 0), 0.1);
    EXPECT_EQ(ToneBreaks(heard, kFrequency, kRate), std::vector<size_t>{}) << "frames of the breaks";
}

TEST_F(SoundDeviceTest, VolumeIsHundredthsOfADecibel)
{
    IDirectSoundBuffer* buffer = MakeTone(1, DSBCAPS_CTRLVOLUME);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    double full = ChannelLevel(Render(0.1), 0);
    ASSERT_GT(full, 0.01);
    ASSERT_EQ(buffer->SetVolume(-602), DS_OK);  // -6.02 dB: half the amplitude
    // Discarded so the measured stretch comes after the change.
    Render(0.05);
    EXPECT_NEAR(ChannelLevel(Render(0.1), 0) / full, 0.5, 0.03);
    ASSERT_EQ(buffer->SetVolume(DSBVOLUME_MIN), DS_OK);
    Render(0.05);
    EXPECT_LT(ChannelLevel(Render(0.1), 0), 1e-5);
    // 1 is above DSBVOLUME_MAX (0), so it is refused and DSBVOLUME_MIN stays.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    LONG volume = 0;
    ASSERT_EQ(buffer->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, DSBVOLUME_MIN);

    // Without DSBCAPS_CTRLVOLUME the volume cannot be set.
    IDirectSoundBuffer* fixed = MakeTone(1, 0, 0.01);
    EXPECT_EQ(fixed->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_F(SoundDeviceTest, ThreeDimensionalSoundsArePlacedAroundTheListener)
{
    PlaceListener();
    IDirectSoundBuffer* buffer = MakeTone(2, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D);  // stereo data, mixed to mono
    IDirectSound3DBuffer* buffer3D = As3D(buffer);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    ASSERT_EQ(buffer3D->SetPosition(1, 0, 0, DS3D_IMMEDIATE), DS_OK);  // +X is on the right
    std::vector<float> right = Render(0.1);
    // Channel 0 is left and 1 is right; the near side must be over twice as loud.
    EXPECT_GT(ChannelLevel(right, 1), 2 * ChannelLevel(right, 0));
    ASSERT_EQ(buffer3D->SetPosition(-1, 0, 0, DS3D_IMMEDIATE), DS_OK);
    Render(0.05);
    std::vector<float> left = Render(0.1);
    EXPECT_GT(ChannelLevel(left, 0), 2 * ChannelLevel(left, 1));
}

TEST_F(SoundDeviceTest, LoudnessFallsWithDistanceBetweenTheMinimumAndMaximum)
{
    PlaceListener();
    IDirectSoundBuffer* buffer = MakeTone(1, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D);
    IDirectSound3DBuffer* buffer3D = As3D(buffer);
    DS3DBUFFER params = {};
    params.dwSize = sizeof(params);
    ASSERT_EQ(buffer3D->GetAllParameters(&params), DS_OK);
    params.flMinDistance = 2.0f;
    params.flMaxDistance = 8.0f;
    ASSERT_EQ(buffer3D->SetAllParameters(&params, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // Straight ahead on +Z the tone splits over both channels, so hypot of the two levels gives
    // one loudness.
    auto levelAt = [&](float distance) {
        buffer3D->SetPosition(0, 0, distance, DS3D_IMMEDIATE);
        Render(0.05);
        std::vector<float> frames = Render(0.1);
        return std::hypot(ChannelLevel(frames, 0), ChannelLevel(frames, 1));
    };
    // With minimum 2 and maximum 8 the level goes as 2 / distance, clamped outside that range:
    // distance 1 counts as 2 giving 1, 4 gives 0.5, and 16 counts as 8 giving 0.25.
    double atMinimum = levelAt(2.0f);
    EXPECT_NEAR(levelAt(1.0f) / atMinimum, 1.0, 0.02) << "no louder inside the minimum distance";
    EXPECT_NEAR(levelAt(4.0f) / atMinimum, 0.5, 0.02);
    EXPECT_NEAR(levelAt(16.0f) / atMinimum, 0.25, 0.02) << "no quieter beyond the maximum distance";

    // A minimum distance of zero is refused.
    params.flMinDistance = 0.0f;
    EXPECT_EQ(buffer3D->SetAllParameters(&params, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, PrimaryVolumeIsTheMasterVolume)
{
    IDirectSoundBuffer* buffer = MakeTone(1, DSBCAPS_CTRLVOLUME);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_GT(ChannelLevel(Render(0.1), 0), 0.01);
    // The primary volume scales every secondary buffer.
    ASSERT_EQ(m_primary->SetVolume(DSBVOLUME_MIN), DS_OK);
    Render(0.05);
    EXPECT_LT(ChannelLevel(Render(0.1), 0), 1e-5);
    ASSERT_EQ(m_primary->SetVolume(0), DS_OK);
    Render(0.05);
    EXPECT_GT(ChannelLevel(Render(0.1), 0), 0.01);
}

TEST_F(SoundDeviceTest, CapabilitiesAndSpeakersComeFromTheDevice)
{
    DSCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(m_device->GetCaps(&caps), DS_OK);
    EXPECT_TRUE(caps.dwFlags & DSCAPS_SECONDARY16BIT);
    EXPECT_EQ(caps.dwMinSecondarySampleRate, DSBFREQUENCY_MIN);
    EXPECT_GT(caps.dwMaxHw3DStaticBuffers, 0u);
    DWORD speakers = 0;
    ASSERT_EQ(m_device->GetSpeakerConfig(&speakers), DS_OK);
    // DSSPEAKER_CONFIG drops the geometry bits packed with the configuration.
    EXPECT_EQ(DSSPEAKER_CONFIG(speakers), DSSPEAKER_STEREO);
}

TEST(SoundDeviceOutputTest, NoOutputMeansNoDriver)
{
    // No fixture runs here, so no device is held: with no output, creation fails with no driver
    // and rendering yields nothing.
    Audio::SelectOutput(Audio::Output::None);
    IDirectSound8* device = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(Audio::RenderLoopback(16).empty());
    Audio::SelectOutput(Audio::Output::System);
}

}  // namespace
