// A music file of any format the system's media player can render, played through a filter graph. Its
// worker thread waits for the end of the track and rewinds it, so that a looped track starts again and a
// track played once stops cleanly.
#pragma once

#include <atomic>
#include <string>

#include "Platform/DirectShow/DirectShow.h"
#include "Sound/MuteSwitch.h"
#include "Sound/Thread.h"

class DirectShowObject : public CThreadImpl<DirectShowObject> {
public:
    enum State { kNoGraph = 0, kStopped = 1, kRunning = 2, kPaused = 3 };

    DirectShowObject() = default;
    ~DirectShowObject() override;

    bool CreateGraph();
    bool Open(const std::string& path);
    bool Play(bool loop);
    bool Stop();
    bool Rewind();
    // Holds a running track where it is, and runs a paused one on from there; false in any other state.
    bool Pause();
    bool ResumePlaying();
    void SetState(int state) { m_state = state; }
    // Ends the worker for good and releases every interface of the graph; the track has no graph then.
    void ReleaseInterfaces();
    bool IsPlaying() const { return m_state == kRunning; }
    float GetPosition();
    float GetDuration();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    int GetState() const { return m_state; }

    int Run();

private:
    bool StopGraph();
    // Moves a graph in state `from` to state `to` through `change` of its media control; a failure is
    // logged with `failure`.
    bool ChangeRunState(int from, int to, HRESULT (IMediaControl::*change)(), const char* failure);
    // Puts the graph's audio to a level, logging a failure.
    bool ApplyLevel(LONG level);

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    CMuteSwitch m_mute;
    std::atomic<bool> m_bLoop{false};
    std::atomic<int> m_state{kNoGraph};
};
