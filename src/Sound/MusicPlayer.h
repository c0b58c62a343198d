// The background music: the built-in track looped, or the user's playlist track after track and then
// again from the first. A queue of small commands (stop, play, volume, fades, waits, next track) is
// worked through once per frame by Update, so fades, waits and track changes need no thread of their
// own. Ogg tracks stream through a COggStream, other music files play through a filter graph, and
// tracks of any other kind play as sound objects. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Sound/DirectShowObject.h"
#include "Sound/MusicLibrary.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Utils/Timer.h"

// Commands, in the queue and as the player's state.
namespace MusicCommand {
enum {
    Stop = 0,
    PlayOnce = 1,
    PlayLooped = 2,
    SetLowVolume = 4,
    SetHighVolume = 5,
    StartFadeOut = 6,
    StartFadeIn = 7,
    Next = 8,
    WaitEnd = 9,
    WaitNearEnd = 10,
    Idle = 11,
};
}  // namespace MusicCommand

class CCommandQueue {
public:
    // An interrupting command drops every plain command queued ahead of it.
    void Push(int command, int interrupt);
    // The front command, 0 for an empty queue.
    int Pop();
    bool IsEmpty() const { return m_entries.empty(); }
    bool IsInterrupted() const { return m_bInterrupt; }

private:
    std::vector<std::pair<int, int>> m_entries;
    bool m_bInterrupt = false;
};

// One track and the player behind it.
class CMusicTrack {
public:
    CMusicTrack() = default;
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;
    ~CMusicTrack() { Release(); }

    // Maps the percentage through the track's range, keeps it and applies it.
    void SetVolume(int percent);
    void Play(bool loop);
    void Stop();
    // Holds a playing track where it is (its player's threads rest meanwhile), and plays it on from there.
    // A sound object and a stream of the music library rest with the sound device.
    void Pause();
    void ResumePlaying();
    bool IsPlaying();
    float GetPosition();
    float GetLength();
    void ToggleMute();
    void Release();
    // The range that volumes are mapped into, in percent; the next SetVolume maps through it.
    void SetVolumeMin(int percent) { m_volumeMin = percent; }
    void SetVolumeMax(int percent) { m_volumeMax = percent; }
    // The mapped volume last applied.
    int GetVolume() const { return m_volume; }
    // The player behind the track; at most one is set.
    void SetSoundObject(std::unique_ptr<SoundObject> soundObject) { m_pSoundObject = std::move(soundObject); }
    void SetDirectShow(std::unique_ptr<DirectShowObject> directShow) { m_pDirectShow = std::move(directShow); }
    void SetOggStream(std::unique_ptr<COggStream> oggStream) { m_pOggStream = std::move(oggStream); }
    // A stream of the music library, which Release frees.
    void SetStream(HSTREAM stream, CMusicLibrary* library)
    {
        m_hStream = stream;
        m_pLibrary = library;
    }

    std::unique_ptr<SoundObject> m_pSoundObject;
    std::unique_ptr<DirectShowObject> m_pDirectShow;
    std::unique_ptr<COggStream> m_pOggStream;
    CMusicLibrary* m_pLibrary = nullptr;  // with a stream of the music library
    HSTREAM m_hStream = 0;
    int m_volumeMin = 0;
    int m_volumeMax = 100;
    int m_volume = 100;
};

class CMusicPlayer {
public:
    // The fade timers run on `clock` (the process-wide timer by default); the optional music library is
    // looked for under `musicLibrary`.
    explicit CMusicPlayer(CTimer* clock = GetGlobalTimer(), const std::string& musicLibrary = "libbass.so");
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Kind 1 is Ogg Vorbis; kind 2 a file for the system's media player; any other kind a sound object of
    // that kind (0 WAV). A nonzero resource id selects that RCDATA resource, else the name is tried as a
    // resource name and then as a file path. Every track starts silent.
    bool AddTrack(const std::string& name, unsigned resourceId, int kind, int volumeMin, int volumeMax);
    // Adds the entries of a playlist file: kind 1 for names ending in "ogg", else kind 2.
    bool AddPlaylist(const std::string& path, int volumeMin, int volumeMax);
    void Play(bool repeatTrack, bool withFades);
    // Acts only while a track is being waited for.
    void Stop(bool withFade);
    // Goes on to the track after the selected one with the options given, stopping the selected track
    // first (with a fade when fades are asked for) when it plays.
    void Next(bool repeatTrack, bool withFades);
    // Stop without a fade; the next fade-in starts from its beginning.
    void StopImmediately();
    void SetFadeInTime(float seconds) { m_fadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fadeOutTime = seconds; }
    void Update();
    // Holds the current track where it is until Resume, while nothing else moves the player.
    void Pause();
    void Resume();
    void ToggleMute();
    void SetMusicVolume(int percent);
    // The high volume, the one the music plays at.
    int GetMusicVolume() const { return m_highVolume; }
    // The volume that fades start from and end at (0 unless set).
    void SetLowMusicVolume(int percent) { m_lowVolume = percent; }

    int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }
    int GetCurrentIndex() const { return m_current; }
    int GetSelectedIndex() const { return m_selected; }
    // The track the next play command starts.
    void SetSelectedIndex(int index) { m_selected = index; }
    // The options that a list sequence plays its next track with.
    void SetRepeatTrack(bool repeatTrack) { m_bRepeatTrack = repeatTrack; }
    void SetWithFades(bool withFades) { m_bWithFades = withFades; }
    size_t GetTrackCount() const { return m_tracks.size(); }
    CMusicTrack* GetTrack(size_t index) const { return m_tracks[index].get(); }
    // Null without tracks.
    CMusicTrack* GetFirstTrack() const { return m_tracks.empty() ? nullptr : m_tracks.front().get(); }
    // Null when the music library is not in use.
    CMusicLibrary* GetMusicLibrary() const { return m_pLibrary->IsUsable() ? m_pLibrary.get() : nullptr; }

private:
    CMusicTrack* Current() const { return m_current >= 0 ? m_tracks[m_current].get() : nullptr; }
    // The start of a new sequence: the first track selected when none is, the options kept and the plain
    // commands still queued dropped. False without tracks.
    bool BeginSequence(bool repeatTrack, bool withFades);
    void Carry(int command);
    void StopCurrent();
    void RunFade(CAdjustableLocalTimer& timer, float length, bool fadingIn);
    bool OpenBuiltInPlayer(CMusicTrack& track, const std::string& name, unsigned resourceId, int kind);
    HSTREAM OpenLibraryStream(const std::string& name, unsigned resourceId, bool* failed);

    std::unique_ptr<CMusicLibrary> m_pLibrary;  // outlives the tracks, which may hold its streams
    CCommandQueue m_queue;
    int m_state = 0;
    std::vector<std::unique_ptr<CMusicTrack>> m_tracks;
    int m_selected = -1;
    int m_current = -1;
    bool m_bRepeatTrack = false;
    bool m_bWithFades = false;
    CAdjustableLocalTimer m_fadeInTimer;
    CAdjustableLocalTimer m_fadeOutTimer;
    float m_fadeInTime = 1.0f;
    float m_fadeOutTime = 2.0f;
    int m_highVolume = 100;
    int m_lowVolume = 0;
};
