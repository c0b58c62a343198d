/*
 * Holds the background-music tracks and drives them from a command queue. Each track sits behind a
 * music-library stream, an Ogg stream, a filter graph or a sound object. Play, Stop and Next queue
 * an interrupting Idle followed by plain commands. Update, called each frame, pops the commands
 * and carries them out through Carry; it pauses whenever a command leaves a lasting state (a fade
 * or a wait) until that state ends. The Next command selects the following track and, when nothing
 * else is queued, starts a fresh Play with the kept options, so a playlist cycles without outside
 * calls.
 */
#include "Sound/MusicPlayer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Resources/Resources.h"
#include "Sound/Playlist.h"
#include "Utils/Log.h"

using namespace MusicCommand;

// ---- command queue

void CCommandQueue::Push(int command, int interrupt)
{
    // The entry goes on at the back. An interrupting entry then drops the plain commands at the
    // front, up to the first interrupting entry, which is at latest the new one: [PlayOnce,
    // SetHighVolume] plus an interrupting Idle leaves just [Idle].
    m_entries.emplace_back(command, interrupt);
    if (interrupt != 1)
        return;
    while (!m_entries.empty() && m_entries.front().second == 0)
        m_entries.erase(m_entries.begin());
    m_bInterrupt = true;
}

int CCommandQueue::Pop()
{
    if (m_entries.empty()) {
        // Clearing the flag here sends Update back to ordinary popping.
        m_bInterrupt = false;
        return 0;
    }
    int command = m_entries.front().first;
    m_entries.erase(m_entries.begin());
    // The flag follows the new front, so a second interrupting entry queued behind this one is
    // also carried at once.
    m_bInterrupt = !m_entries.empty() && m_entries.front().second == 1;
    return command;
}

// ---- tracks

namespace {

// A track's volume is a share of its full amplitude, as the music library takes it. The built-in players
// take percentages on the sound objects' steeper curve (`PercentToVolume`: a tenth is -50 dB, where a tenth
// of the amplitude is -20 dB); this is the percentage that plays at the same share there, so a track sounds
// alike through either. The built-in track at the default 60 % (12 % of its range) plays at -18 dB, not
// -46 dB.
int PlayerPercent(int amplitudePercent)
{
    if (amplitudePercent <= 0)
        return 0;
    const double share = std::min(amplitudePercent, 100) / 100.0;
    // Example: 12 % of amplitude gives 0.12^0.4 ≈ 0.428, so 43 %, and 50·log10(0.43) ≈ -18 dB on
    // the player curve.
    return static_cast<int>(std::lround(100.0 * std::pow(share, 20.0 / 50.0)));
}

}  // namespace

void CMusicTrack::SetVolume(int percent)
{
    // The default 0 to 100 range skips the mapping. Example: a range of 20 to 60 and 50 % gives
    // 40·0.5 + 20 = 40.
    if (m_volumeMin != 0 || m_volumeMax != 100)
        percent = static_cast<int>((m_volumeMax - m_volumeMin) * (percent * 0.01) + m_volumeMin);
    m_volume = percent;
    // The library volume (0 to 10,000) is global, so setting it for one stream sets it for every
    // library track. The built-in players take PlayerPercent instead.
    if (m_hStream)
        m_pLibrary->SetStreamVolume(percent * 100);
    else if (m_pSoundObject)
        m_pSoundObject->SetVolume(static_cast<unsigned>(PlayerPercent(percent)));
    else if (m_pDirectShow)
        m_pDirectShow->SetVolume(PlayerPercent(percent));
    else if (m_pOggStream)
        m_pOggStream->SetVolume(PlayerPercent(percent));
}

void CMusicTrack::Play(bool loop)
{
    if (m_hStream)
        m_pLibrary->Play(m_hStream, loop);
    else if (m_pSoundObject)
        m_pSoundObject->PlayBuffer(loop);
    else if (m_pDirectShow)
        m_pDirectShow->Play(loop);
    else if (m_pOggStream)
        m_pOggStream->Play(loop);
}

void CMusicTrack::Stop()
{
    if (m_hStream)
        m_pLibrary->Stop(m_hStream);
    else if (m_pSoundObject)
        m_pSoundObject->Stop();
    else if (m_pDirectShow)
        m_pDirectShow->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
}

void CMusicTrack::Pause()
{
    // Only the filter-graph and Ogg players are paused here; other players are left as they are.
    if (m_pDirectShow)
        m_pDirectShow->Pause();
    else if (m_pOggStream)
        m_pOggStream->Pause();
}

void CMusicTrack::ResumePlaying()
{
    if (m_pDirectShow)
        m_pDirectShow->ResumePlaying();
    else if (m_pOggStream)
        m_pOggStream->ResumePlaying();
}

bool CMusicTrack::IsPlaying()
{
    if (m_hStream)
        return m_pLibrary->IsPlaying(m_hStream);
    if (m_pSoundObject)
        return m_pSoundObject->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->IsPlaying();
    return m_pOggStream && m_pOggStream->IsPlaying();
}

float CMusicTrack::GetPosition()
{
    // Sound objects report no position here and give 0, as does a track without a player.
    if (m_hStream)
        return m_pLibrary->GetPosition(m_hStream);
    if (m_pDirectShow)
        return m_pDirectShow->GetPosition();
    return m_pOggStream ? m_pOggStream->GetPosition() : 0.0f;
}

float CMusicTrack::GetLength()
{
    if (m_hStream)
        return m_pLibrary->GetLength(m_hStream);
    if (m_pSoundObject)
        return m_pSoundObject->GetLength();
    if (m_pDirectShow)
        return m_pDirectShow->GetDuration();
    return m_pOggStream ? m_pOggStream->GetDuration() : 0.0f;
}

void CMusicTrack::ToggleMute()
{
    // Library streams are skipped here; CMusicPlayer::ToggleMute mutes them through the library
    // once for all of them.
    if (m_pSoundObject)
        m_pSoundObject->ToggleMute();
    else if (m_pDirectShow)
        m_pDirectShow->ToggleMute();
    else if (m_pOggStream)
        m_pOggStream->ToggleMute();
}

void CMusicTrack::Release()
{
    // The track is stopped before its players and stream are released. A second call frees no
    // stream, since the handle is reset to 0.
    Stop();
    m_pSoundObject.reset();
    m_pDirectShow.reset();
    m_pOggStream.reset();
    if (m_hStream)
        m_pLibrary->FreeStream(m_hStream);
    m_hStream = 0;
}

// ---- player

CMusicPlayer::CMusicPlayer(CTimer* clock, const std::string& musicLibrary)
    : m_pLibrary(std::make_unique<CMusicLibrary>(musicLibrary)), m_fadeInTimer(clock), m_fadeOutTimer(clock)
{}

CMusicPlayer::~CMusicPlayer()
{
    // Stop acts only while a wait runs. The tracks are then cleared while the library member,
    // declared earlier, is still alive.
    Stop(false);
    m_tracks.clear();
}

bool CMusicPlayer::AddTrack(const std::string& name, unsigned resourceId, int kind, int volumeMin, int volumeMax)
{
    auto track = std::make_unique<CMusicTrack>();
    // With the library usable, a stream is tried first. Only an unreadable resource fails the add;
    // a stream of 0 falls through to the built-in player for `kind`.
    if (m_pLibrary->IsUsable()) {
        bool failed = false;
        HSTREAM stream = OpenLibraryStream(name, resourceId, &failed);
        if (failed)
            return false;
        track->SetStream(stream, m_pLibrary.get());
    }
    if (!track->m_hStream && !OpenBuiltInPlayer(*track, name, resourceId, kind))
        return false;
    track->SetVolumeMin(volumeMin);
    track->SetVolumeMax(volumeMax);
    // The track starts at the bottom of its range, which is silent only with a minimum of 0.
    track->SetVolume(0);
    m_tracks.push_back(std::move(track));
    return true;
}

// Kind 1 streams Ogg, kind 2 goes through a filter graph, any other kind is a sound object.
bool CMusicPlayer::OpenBuiltInPlayer(CMusicTrack& track, const std::string& name, unsigned resourceId, int kind)
{
    if (kind == 1) {
        track.SetOggStream(std::make_unique<COggStream>());
        // Open is tried only after Init succeeds.
        return track.m_pOggStream->Init() && track.m_pOggStream->Open(resourceId, name);
    }
    if (kind == 2) {
        track.SetDirectShow(std::make_unique<DirectShowObject>());
        return track.m_pDirectShow->CreateGraph() && track.m_pDirectShow->Open(name);
    }
    track.SetSoundObject(std::make_unique<SoundObject>());
    return SUCCEEDED(track.m_pSoundObject->Create(resourceId, name.c_str(), kind, false, false));
}

// A stream of the music library over the resource (by id, else by name) or else the file; 0 when the
// library cannot open it, and `failed` when the resource cannot be read at all.
HSTREAM CMusicPlayer::OpenLibraryStream(const std::string& name, unsigned resourceId, bool* failed)
{
    HSTREAM stream = 0;
    // A nonzero id wins; otherwise the name is looked up as an RCDATA resource name.
    HRSRC found = FindResourceA(nullptr, resourceId ? MAKEINTRESOURCE(resourceId) : name.c_str(), RT_RCDATA);
    if (found) {
        HGLOBAL resource = LoadResource(nullptr, found);
        const void* bytes = LockResource(resource);
        if (!bytes) {
            LogPrintf(g_Log, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            *failed = true;
            return 0;
        }
        stream = m_pLibrary->CreateMemoryStream(bytes, SizeofResource(nullptr, found));
        FreeResource(resource);
    }
    // With no resource, or one the library cannot read, `name` is opened as a file instead.
    if (!stream)
        stream = m_pLibrary->CreateFileStream(name);
    if (!stream)
        LogPrintf(g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", m_pLibrary->ErrorCode());
    return stream;
}

bool CMusicPlayer::AddPlaylist(const std::string& path, int volumeMin, int volumeMax)
{
    std::vector<std::string> entries;
    if (!ReadPlaylistFile(entries, path))
        return false;
    // Each entry's result is ignored, so the playlist still returns true with only its readable
    // entries added. The "ogg" test is case-sensitive and checks the last three characters.
    for (const std::string& entry : entries) {
        bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
        AddTrack(entry, 0, ogg ? 1 : 2, volumeMin, volumeMax);
    }
    return true;
}

bool CMusicPlayer::BeginSequence(bool repeatTrack, bool withFades)
{
    if (m_tracks.empty())
        return false;
    // The first sequence starts at track 0; later ones keep the selection that Next advanced.
    if (m_selected == -1)
        SetSelectedIndex(0);
    SetRepeatTrack(repeatTrack);
    SetWithFades(withFades);
    // The interrupting Idle clears whatever plain commands remain from the previous sequence
    // before the new ones go in.
    m_queue.Push(Idle, 1);
    return true;
}

void CMusicPlayer::Play(bool repeatTrack, bool withFades)
{
    if (!BeginSequence(repeatTrack, withFades)) {
        // Without tracks the queue is still worked through.
        Update();
        return;
    }
    std::vector<int> sequence;
    // Repeated tracks end their sequence without a wait, so they loop on until stopped or
    // replaced. Single plays end with Stop and Next, which starts the following track with the
    // same options. With fades, WaitNearEnd holds until only the fade-out time remains, and then
    // the fade-out runs before the stop.
    if (repeatTrack && withFades)
        sequence = {SetLowVolume, PlayLooped, StartFadeIn, SetHighVolume, WaitNearEnd};
    else if (withFades)
        sequence = {SetLowVolume, PlayOnce,     StartFadeIn,        SetHighVolume,     WaitNearEnd,
                    StartFadeOut, SetLowVolume, MusicCommand::Stop, MusicCommand::Next};
    else if (repeatTrack)
        sequence = {SetLowVolume, PlayLooped, SetHighVolume};
    else
        sequence = {SetLowVolume, PlayOnce, SetHighVolume, WaitEnd, MusicCommand::Stop, MusicCommand::Next};
    for (int command : sequence)
        m_queue.Push(command, 0);
    Update();
}

void CMusicPlayer::Stop(bool withFade)
{
    // A looped sequence has no wait state, so its track is not stopped here; Next stops it
    // instead.
    if (m_state != WaitEnd && m_state != WaitNearEnd)
        return;
    m_queue.Push(Idle, 1);
    // The fade-out runs from the high volume to the low volume before the track stops.
    if (withFade) {
        m_queue.Push(StartFadeOut, 0);
        m_queue.Push(SetLowVolume, 0);
    }
    m_queue.Push(MusicCommand::Stop, 0);
    Update();
}

// A track that plays while nothing waits for it (a repeated one) is stopped at once, so that two tracks
// never play together.
void CMusicPlayer::Next(bool repeatTrack, bool withFades)
{
    if (!BeginSequence(repeatTrack, withFades))
        return;
    if (m_tracks[m_selected]->IsPlaying()) {
        if (m_state == WaitEnd || m_state == WaitNearEnd)
            Stop(withFades);
        else
            m_queue.Push(MusicCommand::Stop, 0);
    }
    m_queue.Push(MusicCommand::Next, 0);
    Update();
}

void CMusicPlayer::StopImmediately()
{
    Stop(false);
    m_fadeInTimer.SetTime(0.0f);
}

void CMusicPlayer::StopCurrent()
{
    if (CMusicTrack* current = Current())
        current->Stop();
    // No track is current until the next play command.
    m_current = -1;
}

// Carries out a command taken from the queue; it has become the state.
void CMusicPlayer::Carry(int command)
{
    // The command becomes the state first, so fade and wait commands keep it and Update waits on
    // them. Commands that finish at once put the state back to Idle.
    SetState(command);
    switch (command) {
    case MusicCommand::Stop:
        StopCurrent();
        SetState(Idle);
        break;
    case PlayOnce:
    case PlayLooped:
        // The selected track stays current from here until a Stop.
        m_current = m_selected;
        m_tracks[m_current]->Play(command == PlayLooped);
        SetState(Idle);
        break;
    case SetLowVolume:
    case SetHighVolume:
        if (CMusicTrack* current = Current())
            current->SetVolume(command == SetLowVolume ? m_lowVolume : m_highVolume);
        SetState(Idle);
        break;
    case StartFadeOut:
        m_fadeOutTimer.SetTime(0.0f);
        break;
    case StartFadeIn:
        m_fadeInTimer.SetTime(0.0f);
        break;
    case MusicCommand::Next:
        // The index wraps around: with 3 tracks, index 2 goes to 0.
        SetSelectedIndex((m_selected + 1) % static_cast<int>(m_tracks.size()));
        // With nothing left queued, a new sequence starts at once; this re-enters Update from
        // inside Carry.
        if (m_queue.IsEmpty())
            Play(m_bRepeatTrack, m_bWithFades);
        else
            SetState(Idle);
        break;
    default:
        break;
    }
}

void CMusicPlayer::Update()
{
    if (m_selected == -1)
        return;
    // An interrupting command is carried even while a fade or a wait holds the state. Otherwise
    // the loop pops only while the state is Idle and stops at the first lasting state.
    for (;;) {
        // An empty queue pops Stop.
        if (m_queue.IsInterrupted()) {
            Carry(m_queue.Pop());
            continue;
        }
        if (m_state != Idle) {
            // WaitEnd is cleared here once the track stops, but the loop breaks, so the next
            // commands run at the following Update.
            if (m_state == WaitEnd && (!Current() || !Current()->IsPlaying()))
                SetState(Idle);
            break;
        }
        if (m_queue.IsEmpty())
            break;
        Carry(m_queue.Pop());
    }
    CMusicTrack* current = Current();
    // A WaitNearEnd cleared here lets the queue move on at the next Update. Example: with a length
    // of 180 s and a fade-out of 2 s, it clears past 178 s.
    if (m_state == WaitNearEnd &&
        (!current || !current->IsPlaying() || current->GetPosition() > current->GetLength() - m_fadeOutTime))
        SetState(Idle);
    if (m_state == StartFadeIn && current)
        RunFade(m_fadeInTimer, m_fadeInTime, true);
    if (m_state == StartFadeOut && current)
        RunFade(m_fadeOutTimer, m_fadeOutTime, false);
}

// One step of a fade between the low and the high volume; the state goes idle once it has run.
void CMusicPlayer::RunFade(CAdjustableLocalTimer& timer, float length, bool fadingIn)
{
    float t = static_cast<float>(timer.GetTime());
    // Once the timer reaches the fade length the state goes Idle, so the next Update pops the
    // following command.
    if (timer.GetTime() >= length) {
        SetState(Idle);
        return;
    }
    // Example: fading in over 1 s with low 0 and high 100, at 0.25 s h is 0.25 and the volume is
    // 25. Fading out over 2 s, at 0.5 s h is 0.75 and the volume is 75.
    float h = fadingIn ? t / length : 1.0f - t / length;
    Current()->SetVolume(static_cast<int>((1.0f - h) * m_lowVolume + h * m_highVolume));
}

void CMusicPlayer::Pause()
{
    if (CMusicTrack* current = Current())
        current->Pause();
}

void CMusicPlayer::Resume()
{
    if (CMusicTrack* current = Current())
        current->ResumePlaying();
}

// The music library's tracks share one volume, muted once for all of them.
void CMusicPlayer::ToggleMute()
{
    bool libraryTracks = false;
    // Non-library tracks toggle one by one, while the library is toggled once for all of its
    // streams.
    for (auto& track : m_tracks) {
        if (track->m_hStream)
            libraryTracks = true;
        else
            track->ToggleMute();
    }
    if (libraryTracks)
        m_pLibrary->ToggleMute();
}

void CMusicPlayer::SetMusicVolume(int percent)
{
    m_highVolume = percent;
    // The volume applies at once; during a fade, the next RunFade step sets it again, now aiming
    // at the new high volume.
    if (CMusicTrack* current = Current())
        current->SetVolume(percent);
}
