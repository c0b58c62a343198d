// Music tracks streamed from Ogg Vorbis without decoding them whole: a decoder thread keeps a
// three-second ring buffer of the sound device topped up, rewinding the source at its end when the track
// loops; the ring's own thread stops it once the time since it started covers everything written.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/DirectSound.h"
#include "Platform/Win32/ComRef.h"
#include "Sound/MuteSwitch.h"
#include "Sound/SoundRead.h"
#include "Sound/Thread.h"

// The ring buffer and the thread that notices when it has played all it was given.
class DirectSoundStream : public CThreadImpl<DirectSoundStream> {
public:
    enum State { kNoBuffer = 0, kStopped = 1, kPlaying = 2, kPaused = 3 };

    DirectSoundStream() = default;
    ~DirectSoundStream() override;

    // A ring of three seconds of `format` on `device`.
    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);
    // Bytes that can be written without overtaking the play cursor; the whole ring when they meet.
    DWORD GetAvailableSize();
    bool AddSoundData(const BYTE* data, DWORD size);
    // A tenth of a second of silence, so that the last samples are heard before the ring stops; the rest of
    // the ring is silenced too.
    bool AddSilence();
    // Plays from the current position; after a pause the time the ring played before it still counts.
    bool Play();
    // Holds a playing ring where it is, written data and all.
    bool Pause();
    // Stops a playing or paused ring and empties it.
    bool Stop();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    // The buffer's format; false, logged, when the buffer does not give it.
    bool GetFormat(WAVEFORMATEX* format);

    bool IsBufferPlaying();
    bool IsFinished() const { return m_bFinished; }
    // Ran dry: everything written has played and the buffer stands.
    bool IsFinishedAndStopped() { return m_bFinished && !IsBufferPlaying(); }
    DWORD GetRingSize() const { return m_caps.dwBufferBytes; }
    int GetState() const { return m_state; }

    int Run();

private:
    DWORD AvailableSize();  // with m_lock held
    BYTE SilentByte() const;
    void ClearUnwritten();
    // Puts the buffer to a level, logging a failure.
    bool ApplyLevel(LONG level);

    TComRef<IDirectSoundBuffer> m_pSoundBuffer;
    DSBCAPS m_caps = {};
    DSBUFFERDESC m_desc = {};
    WAVEFORMATEX m_format = {};
    std::mutex m_lock;  // the write offset and the bytes written, changed by the decoder and this thread
    DWORD m_writeOffset = 0;
    CMuteSwitch m_mute;
    std::atomic<bool> m_bFinished{false};
    std::atomic<DWORD> m_totalWritten{0};
    std::atomic<DWORD> m_startTime{0};
    DWORD m_pauseTime = 0;
    std::atomic<int> m_state{kNoBuffer};
};

class COggStream : public CThreadImpl<COggStream> {
public:
    enum State {
        kConstructed = 0,
        kStopped = 1,
        kPlayingOnce = 2,
        kDraining = 3,
        kPlayingLooped = 4,
        kPausedOnce = 5,
        kPausedLooped = 6,
    };
    static constexpr DWORD kReadSize = 40960;
    static constexpr DWORD kRefillFree = 81920;

    COggStream() = default;
    ~COggStream() override;

    bool Init();
    bool Open(unsigned resourceId, const std::string& name);
    bool Play(bool loop);
    bool Stop();
    // Holds a playing track where it is, and plays a paused one on from there; false in any other state.
    bool Pause();
    bool ResumePlaying();
    bool IsPlaying() const;
    float GetPosition();
    float GetDuration();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();

    int GetState() const { return m_state; }
    DirectSoundStream* GetStream() const { return m_pStream; }

    int Run();

private:
    bool Fill();
    void Rewind();
    bool IsPaused() const;

    COggSoundRead* m_pReader = nullptr;
    DirectSoundStream* m_pStream = nullptr;
    std::vector<BYTE> m_decodeBuffer;
    std::recursive_mutex m_lock;  // the reader and the ring's data: Play, Stop and each fill
    std::atomic<int> m_state{kConstructed};
};
