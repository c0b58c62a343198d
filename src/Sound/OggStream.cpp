/*
 * Feeds decoded Ogg Vorbis into a three-second looping sound buffer from two threads.
 * COggStream::Run is the decoder loop: while more than kRefillFree bytes of the ring are free it
 * calls Fill, which reads kReadSize bytes from the reader and hands them to
 * DirectSoundStream::AddSoundData. At the end of a looped track Fill rewinds the reader; at the
 * end of a track played once it writes silence and switches to kDraining. DirectSoundStream::Run
 * compares the time since Play with the bytes written and stops the buffer once all of them have
 * played. COggStream's state decides what its loop does on each turn.
 */
#include "Sound/OggStream.h"

#include <algorithm>

#include "Platform/Win32/Time.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

// ---- the ring buffer

DirectSoundStream::~DirectSoundStream()
{
    // Terminate comes before the buffer is released, since Run reads the buffer's status and stops
    // it.
    Terminate();
    m_pSoundBuffer.Reset();
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    m_format = format;
    m_desc = {};
    m_desc.dwSize = sizeof(DSBUFFERDESC);
    // A static buffer with volume control, position notifications and the more exact play cursor
    // that GETCURRENTPOSITION2 gives.
    m_desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    // Three seconds of sound: at 176400 bytes a second (44100 Hz, 16-bit stereo) the ring holds
    // 529200 bytes.
    m_desc.dwBufferBytes = 3 * format.nAvgBytesPerSec;
    // The description points at the member copy of the format, not at the caller's argument, so
    // the pointer stays valid as long as this object does.
    m_desc.lpwfxFormat = &m_format;
    m_desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    HRESULT hr = device->CreateSoundBuffer(&m_desc, m_pSoundBuffer.Put(), nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_caps = {};
    m_caps.dwSize = sizeof(DSBCAPS);
    // The caps' dwBufferBytes is the ring size that AvailableSize and the write-offset wrap both
    // use.
    hr = m_pSoundBuffer->GetCaps(&m_caps);
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
    m_state = kStopped;
    return true;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    // This public form takes m_lock. AddSoundData and ClearUnwritten already hold the lock and
    // call AvailableSize directly, because std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_lock);
    return AvailableSize();
}

DWORD DirectSoundStream::AvailableSize()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    // Free bytes run forward from the write offset, round the ring, to the play cursor. In a
    // 529200-byte ring, play 1000 and write 5000 give 529200 - 4000 = 525200; play 5000 and write
    // 1000 give 4000.
    DWORD size = m_caps.dwBufferBytes;
    if (play < m_writeOffset)
        return size - (m_writeOffset - play);
    if (m_writeOffset < play)
        return play - m_writeOffset;
    return size;
}

bool DirectSoundStream::AddSoundData(const BYTE* data, DWORD size)
{
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // A write must fit in the free space so that it never passes the play cursor; a write that is
    // too large is refused whole, not split.
    if (AvailableSize() < size) {
        LogPrintf(g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // Lock returns two regions when the write wraps past the ring's end. From offset 520000 in a
    // 529200-byte ring, 40960 bytes come back as 9200 at the end and 31760 at the start.
    HRESULT hr = m_pSoundBuffer->Lock(m_writeOffset, size, &first, &firstBytes, &second, &secondBytes, 0);
    // A lost buffer is restored and locked again at the device's write cursor instead of at the
    // stored offset.
    if (hr == DSERR_BUFFERLOST) {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, size, &first, &firstBytes, &second, &secondBytes, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    std::copy_n(data, firstBytes, static_cast<BYTE*>(first));
    if (second)
        std::copy_n(data + firstBytes, secondBytes, static_cast<BYTE*>(second));
    hr = m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // The byte count grows without wrapping and is what Run compares with elapsed play time. The
    // offset wraps instead: 520000 + 40960 in a 529200-byte ring becomes 31760.
    m_totalWritten += size;
    m_writeOffset = (m_writeOffset + size) % m_caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // A tenth of a second is 17640 bytes at 176400 bytes a second, each byte the format's silent
    // value. The method returns true whatever the write gave.
    std::vector<BYTE> silence(static_cast<size_t>(0.1 * m_format.nAvgBytesPerSec), SilentByte());
    AddSoundData(silence.data(), static_cast<DWORD>(silence.size()));
    // Clearing comes after the write, so the cleared region starts just past the appended silence.
    ClearUnwritten();
    return true;
}

BYTE DirectSoundStream::SilentByte() const
{
    // 8-bit PCM is unsigned with its midpoint at 128; wider PCM samples are signed, so zero is
    // silence.
    return m_format.wBitsPerSample == 8 ? BYTE{128} : BYTE{0};
}

// Silences the ring from the write offset round to the play cursor, without counting it as written: the
// ring is stopped once the time since it started covers what was written, and if that stop comes late the
// ring plays silence, not the samples it held a turn before.
void DirectSoundStream::ClearUnwritten()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const DWORD size = AvailableSize();
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // AvailableSize gives zero when there is no buffer or the cursor cannot be read, and then
    // nothing is cleared. Equal cursors clear the whole ring.
    if (size == 0 || FAILED(m_pSoundBuffer->Lock(m_writeOffset, size, &first, &firstBytes, &second, &secondBytes, 0)))
        return;
    std::fill_n(static_cast<BYTE*>(first), firstBytes, SilentByte());
    if (second)
        std::fill_n(static_cast<BYTE*>(second), secondBytes, SilentByte());
    m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
}

bool DirectSoundStream::Play()
{
    if (!m_pSoundBuffer) {
        LogPrintf(g_Log, "DirectSoundStream == Can't play!\n");
        return false;
    }
    // Looping play: the cursor wraps round the ring until Run or Stop stops it.
    HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
    m_bFinished = false;
    const DWORD now = timeGetTime();
    // After a pause, the start moves forward by the pause's length so that only playing time
    // counts. Started at 1000 ms, paused at 5000 and resumed at 8000, the start becomes 4000,
    // which gives 4000 ms played at 8000. From any other state the clock starts now.
    m_startTime = m_state == kPaused ? m_startTime + (now - m_pauseTime) : now;
    m_state = kPlaying;
    Resume();
    return true;
}

bool DirectSoundStream::Pause()
{
    if (!m_pSoundBuffer || m_state != kPlaying)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
    // Play subtracts this time to shift the start after the pause.
    m_pauseTime = timeGetTime();
    m_state = kPaused;
    return true;
}

bool DirectSoundStream::Stop()
{
    if (!m_pSoundBuffer || (m_state != kPlaying && m_state != kPaused))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
    // The cursor and the write offset both return to zero and the written count is cleared, so new
    // data starts a fresh ring and Run's comparison starts from nothing. m_bFinished is left for
    // Play to clear.
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    m_writeOffset = 0;
    m_totalWritten = 0;
    m_state = kStopped;
    return true;
}

bool DirectSoundStream::SetVolume(int percent)
{
    if (!m_pSoundBuffer)
        return false;
    // The mute switch either applies the level through ApplyLevel or, while muted, only stores the
    // percentage.
    return m_mute.SetVolume(percent, [this](LONG level) { return ApplyLevel(level); });
}

bool DirectSoundStream::ApplyLevel(LONG level)
{
    HRESULT hr = m_pSoundBuffer->SetVolume(level);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume()
{
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    // The buffer's level is converted back into a percentage; the result is 0 when there is no
    // buffer or the read fails.
    return static_cast<int>(VolumeToPercent(volume));
}

void DirectSoundStream::ToggleMute()
{
    if (!m_pSoundBuffer)
        return;
    // Muting reads the buffer's present level as the percentage to bring back later.
    m_mute.Toggle([this] { return GetVolume(); }, [this](LONG level) { return ApplyLevel(level); });
}

bool DirectSoundStream::GetFormat(WAVEFORMATEX* format)
{
    if (!m_pSoundBuffer)
        return false;
    HRESULT hr = m_pSoundBuffer->GetFormat(format, sizeof(WAVEFORMATEX), nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

bool DirectSoundStream::IsBufferPlaying()
{
    DWORD status = 0;
    // False when there is no buffer or the status read fails, as well as when the buffer is
    // stopped.
    return m_pSoundBuffer && SUCCEEDED(m_pSoundBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

int DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    // Polls every 50 ms for as long as the format has a nonzero byte rate.
    while (m_format.nAvgBytesPerSec) {
        if (m_state == kPlaying) {
            // In floating point: bytes per second times milliseconds leaves 32 bits within half a minute.
            double played = m_format.nAvgBytesPerSec * static_cast<double>(timeGetTime() - m_startTime) * 0.001;
            // At 176400 bytes a second, 2000 ms since the start gives 352800 bytes played. Once
            // that reaches the count written, the ring is stopped; m_bFinished keeps it from being
            // stopped again until Play clears it.
            if (!m_bFinished && played >= m_totalWritten) {
                m_bFinished = true;
                Stop();
            }
        }
        // A standing buffer, whether stopped here or paused, leaves nothing to watch, so the
        // thread suspends.
        if (!IsBufferPlaying())
            Suspend();
        Sleep(50);
    }
    return 0;
}

// ---- the decoder

COggStream::~COggStream()
{
    // The decoder ends first, so that nothing it holds changes under it.
    Terminate();
    // The ring is stopped before the reader and the ring are deleted.
    if (m_pStream)
        m_pStream->Stop();
    delete m_pReader;
    delete m_pStream;
}

bool COggStream::Init()
{
    // The decode buffer holds one read of kReadSize bytes; Fill and Run call Init whenever it is
    // empty.
    m_decodeBuffer.assign(kReadSize, 0);
    m_state = kStopped;
    return true;
}

bool COggStream::Open(unsigned resourceId, const std::string& name)
{
    // The recursive lock lets Play, Stop and Fill call one another while holding it.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The reader is replaced first. The ring is rebuilt only after the reader opens and a device
    // exists, in the format the reader reports.
    delete m_pReader;
    m_pReader = new COggSoundRead;
    HRESULT hr = m_pReader->Open(resourceId, name.c_str());
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pOggStream->Open FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    if (!g_pDS)
        return false;
    delete m_pStream;
    m_pStream = new DirectSoundStream;
    return m_pStream->Create(g_pDS, m_pReader->GetFormat());
}

void COggStream::Rewind()
{
    HRESULT hr = m_pReader->Reset();
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
}

bool COggStream::Play(bool loop)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pReader || !m_pStream)
        return false;
    // A track that is already playing or paused is stopped first, so playing again always starts
    // from the beginning.
    if (IsPlaying() || IsPaused()) {
        m_pStream->Stop();
        Rewind();
        m_state = kStopped;
    }
    Rewind();
    // Two fills of kReadSize bytes each prime the ring before the buffer starts.
    Fill();
    Fill();
    // The state is set before the ring plays and the decoder wakes, since Run picks its branch
    // from it.
    m_state = loop ? kPlayingLooped : kPlayingOnce;
    m_pStream->Play();
    Resume();
    return true;
}

bool COggStream::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_pStream)
        m_pStream->Stop();
    // Rewinding here puts the reader back at the start without waiting for the next Play.
    if (m_pReader)
        Rewind();
    m_state = kStopped;
    return true;
}

bool COggStream::Pause()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pStream || !IsPlaying())
        return false;
    m_pStream->Pause();
    // The paused state keeps the loop mode so that ResumePlaying can return to it.
    m_state = m_state == kPlayingLooped ? kPausedLooped : kPausedOnce;
    return true;
}

// The ring plays before the decoder wakes: a decoder that found it standing would take the track as ended.
bool COggStream::ResumePlaying()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pStream || !IsPaused())
        return false;
    m_state = m_state == kPausedLooped ? kPlayingLooped : kPlayingOnce;
    m_pStream->Play();
    Resume();
    return true;
}

bool COggStream::IsPaused() const
{
    // The atomic state is loaded once, so both comparisons test the same value.
    int state = m_state;
    return state == kPausedOnce || state == kPausedLooped;
}

bool COggStream::IsPlaying() const
{
    int state = m_state;
    // kDraining counts as playing, because the last samples and the silence are still sounding.
    return state == kPlayingOnce || state == kDraining || state == kPlayingLooped;
}

float COggStream::GetPosition()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Gives the reader's time position as a float, or 0 when no track is open.
    return m_pReader ? static_cast<float>(m_pReader->GetTimePosition()) : 0.0f;
}

float COggStream::GetDuration()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pReader ? static_cast<float>(m_pReader->GetTimeTotal()) : 0.0f;
}

bool COggStream::SetVolume(int percent)
{
    return m_pStream && m_pStream->SetVolume(percent);
}

int COggStream::GetVolume()
{
    return m_pStream ? m_pStream->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (m_pStream)
        m_pStream->ToggleMute();
}

// One refill of the ring from the reader.
bool COggStream::Fill()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_decodeBuffer.empty() && !Init())
        return false;
    // A fill needs room for a whole kReadSize read; otherwise it returns false without reading.
    if (!m_pReader || !m_pStream || m_pStream->GetAvailableSize() < kReadSize)
        return false;
    // A pause stops the filling where it stands: the track's end, found meanwhile, would end a paused track.
    if (IsPaused())
        return true;
    // At the source's end, a track played once gets its closing silence and moves to kDraining,
    // after which Run stops filling. A looped track rewinds and reads on from the start.
    if (m_pReader->GetRemainingSamples() == 0) {
        if (m_state != kPlayingLooped) {
            m_pStream->AddSilence();
            m_state = kDraining;
            return true;
        }
        Rewind();
    }
    unsigned read = 0;
    HRESULT hr = m_pReader->Read(kReadSize, m_decodeBuffer.data(), &read);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // A read of zero bytes counts as a failed fill.
    return read > 0 && m_pStream->AddSoundData(m_decodeBuffer.data(), read);
}

int COggStream::Run()
{
    if (m_decodeBuffer.empty() && !Init())
        return 1;
    // Failed fills are counted over the loop's whole life; the tenth ends the loop, stops the
    // track and returns.
    int failures = 0;
    while (failures < 10) {
        int state = m_state;
        // Stopped, never-played and paused tracks leave the thread nothing to do, so it suspends.
        if (state == kStopped || state == kConstructed || state == kPausedOnce || state == kPausedLooped) {
            Suspend();
        } else if (state == kDraining) {
            // While draining, the ring plays out the silence; the check at the end of the loop
            // then notices that the ring has stopped.
            Sleep(10);
        } else if (m_pStream->GetAvailableSize() > kRefillFree) {
            // Once the last samples are in, one tenth of a second of silence ends the track: no more fills.
            while (m_pStream->GetAvailableSize() > kRefillFree && failures < 10 && m_state != kDraining && !IsPaused())
                if (!Fill())
                    ++failures;
            // If the ring ran dry and stopped while the decoder was behind, it is started again
            // once more than kRefillFree bytes are written and not yet played (ring size minus
            // free space).
            if (m_pStream->IsFinishedAndStopped() &&
                m_pStream->GetRingSize() - m_pStream->GetAvailableSize() > kRefillFree)
                m_pStream->Play();
        } else {
            // With kRefillFree bytes or fewer free, the loop waits for the ring to play more.
            Sleep(10);
        }
        // Under the lock, so that a pause between the test and the change is not taken for the buffer's end.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A track still marked as playing whose ring stands is marked stopped when the source is
        // exhausted or when the ring was not stopped by running dry.
        if (IsPlaying() && !m_pStream->IsBufferPlaying() &&
            (m_pReader->GetRemainingSamples() == 0 || !m_pStream->IsFinished()))
            m_state = kStopped;
    }
    LogPrintf(g_Log, "OggStream::Run NumFails >= 10\n");
    Stop();
    return 0;
}
