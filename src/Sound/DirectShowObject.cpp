/*
 * Plays a media file through a DirectShow filter graph. CreateGraph builds the graph and asks it
 * for its control, event, position and audio interfaces. Open renders a file into the graph, and
 * Play, Stop, Pause and ResumePlaying move m_state among kStopped, kRunning and kPaused. Run
 * blocks on the graph's completion event, rewinds at the end of the track, and either waits again
 * when m_bLoop is set or stops the graph and calls Suspend. CreateGraph must come first, because
 * every later method checks its interface pointer and fails or returns zero when it is null.
 */
#include "Sound/DirectShowObject.h"

#include "Platform/Win32/CodePages.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/Sync.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

namespace {

// A failed query leaves the pointer null and logs hr, so the failure text must take exactly one
// %x.
template <class T>
void Query(IGraphBuilder* graph, REFIID iid, T*& out, const char* failure)
{
    HRESULT hr = graph->QueryInterface(iid, reinterpret_cast<void**>(&out));
    if (FAILED(hr)) {
        out = nullptr;
        LogPrintf(g_Log, failure, static_cast<unsigned>(hr));
    }
}

// The pointer is nulled after release, so a second call does nothing.
template <class T>
void ReleaseInterface(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

}  // namespace

DirectShowObject::~DirectShowObject()
{
    if (m_state == kRunning)
        StopGraph();
    ReleaseInterfaces();
}

void DirectShowObject::ReleaseInterfaces()
{
    // Terminate runs before any interface goes. The interfaces are then released in the reverse of
    // the order CreateGraph got them, with the graph builder last. kNoGraph lets CreateGraph build
    // again.
    Terminate();
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
    m_state = kNoGraph;
}

bool DirectShowObject::CreateGraph()
{
    // Any state but kNoGraph means a graph already exists. A failed Query below does not fail
    // CreateGraph, and the methods needing that interface later return false or zero.
    if (m_state != kNoGraph)
        return true;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr)) {
        LogPrintf(g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    Query(m_pGraphBuilder, IID_IMediaControl, m_pMediaControl,
          "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n");
    Query(m_pGraphBuilder, IID_IMediaEvent, m_pMediaEvent,
          "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n");
    Query(m_pGraphBuilder, IID_IMediaPosition, m_pMediaPosition,
          "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n");
    Query(m_pGraphBuilder, IID_IBasicAudio, m_pBasicAudio,
          "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n");
    m_state = kStopped;
    return true;
}

// A path longer than the conversion buffer is refused rather than rendered cut short.
bool DirectShowObject::Open(const std::string& path)
{
    if (!m_pGraphBuilder)
        return false;
    // MultiByteToWideChar counts the terminator when given -1 and returns 0 if the 261-character
    // buffer is too small. So a 300-character path is logged as E_INVALIDARG.
    WCHAR wide[261];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 261) == 0) {
        LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(E_INVALIDARG));
        return false;
    }
    HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // IVideoWindow is only found when the file carries video. Turning AutoShow off keeps a window
    // from popping up, and audio-only files simply skip this.
    TComRef<IVideoWindow> window;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.Put()))))
        window->put_AutoShow(OAFALSE);
    return true;
}

bool DirectShowObject::Play(bool loop)
{
    if (!m_pMediaControl)
        return false;
    // Stopping first rewinds to zero, so Play restarts a running track. From kPaused the graph
    // runs on from where it paused.
    if (m_state == kRunning)
        Stop();
    HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // Run reads both fields, and they are set before Resume is called.
    m_bLoop = loop;
    m_state = kRunning;
    Resume();
    return true;
}

bool DirectShowObject::StopGraph()
{
    // This needs m_pMediaControl. kRunning is only set after that interface succeeded, and
    // ReleaseInterfaces resets the state. If Stop fails, m_state is left as it was.
    HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    Rewind();
    m_state = kStopped;
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMediaControl)
        return false;
    // kPaused also stops here.
    if (m_state == kStopped)
        return true;
    if (!StopGraph())
        return false;
    SuspendFromOwner();
    return true;
}

// The worker keeps waiting for the end of the track while it is paused.
bool DirectShowObject::Pause()
{
    return ChangeRunState(kRunning, kPaused, &IMediaControl::Pause, "m_pMediaControl->Pause FAILED: %x\n");
}

bool DirectShowObject::ResumePlaying()
{
    return ChangeRunState(kPaused, kRunning, &IMediaControl::Run, "m_pMediaControl->Run FAILED: %x\n");
}

bool DirectShowObject::ChangeRunState(int from, int to, HRESULT (IMediaControl::*change)(), const char* failure)
{
    // A state mismatch returns false without touching the graph, for example Pause while kStopped.
    if (!m_pMediaControl || m_state != from)
        return false;
    HRESULT hr = (m_pMediaControl->*change)();
    if (FAILED(hr)) {
        LogPrintf(g_Log, failure, static_cast<unsigned>(hr));
        return false;
    }
    m_state = to;
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    // A failed seek is only logged; the result is still true, and only a missing interface gives
    // false.
    HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return true;
}

float DirectShowObject::GetPosition()
{
    if (!m_pMediaPosition)
        return 0.0f;
    // REFTIME is a double in seconds, narrowed to float. A missing interface or a failure reads as
    // 0, the same as the start.
    REFTIME time = 0.0;
    HRESULT hr = m_pMediaPosition->get_CurrentPosition(&time);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0.0f;
    }
    return static_cast<float>(time);
}

float DirectShowObject::GetDuration()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME length = 0.0;
    HRESULT hr = m_pMediaPosition->get_Duration(&length);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", static_cast<unsigned>(hr));
        return 0.0f;
    }
    return static_cast<float>(length);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_pBasicAudio)
        return false;
    // m_mute turns the percentage into a level and hands it back through ApplyLevel.
    return m_mute.SetVolume(percent, [this](LONG level) { return ApplyLevel(level); });
}

bool DirectShowObject::ApplyLevel(LONG level)
{
    HRESULT hr = m_pBasicAudio->put_Volume(level);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_pBasicAudio)
        return 0;
    long volume = 0;
    HRESULT hr = m_pBasicAudio->get_Volume(&volume);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        volume = 0;
    }
    return static_cast<int>(VolumeToPercent(volume));
}

void DirectShowObject::ToggleMute()
{
    if (!m_pBasicAudio)
        return;
    // Toggle reads the current percentage through GetVolume and writes levels through ApplyLevel.
    m_mute.Toggle([this] { return GetVolume(); }, [this](LONG level) { return ApplyLevel(level); });
}

int DirectShowObject::Run()
{
    // Returns 1 when the event interface is missing or the wait fails, otherwise 0.
    if (!m_pMediaEvent)
        return 1;
    for (;;) {
        long code = 0;
        HRESULT hr = m_pMediaEvent->WaitForCompletion(static_cast<long>(INFINITE), &code);
        if (FAILED(hr)) {
            LogPrintf(g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", static_cast<unsigned>(hr));
            return 1;
        }
        // Any end other than normal completion, such as an abort, ends the loop.
        if (code != EC_COMPLETE)
            return 0;
        Rewind();
        // The graph is stopped here directly and then rewound again. If Stop fails, m_state stays
        // kRunning and the loop waits again.
        if (!m_bLoop && m_pMediaControl && m_state != kStopped) {
            hr = m_pMediaControl->Stop();
            if (FAILED(hr)) {
                LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
            } else {
                Rewind();
                m_state = kStopped;
                Suspend();
            }
        }
        // A Stop or Pause from the owner during the wait, or the stop above, ends the loop.
        // Looping playback goes round again from position zero.
        if (m_state != kRunning)
            return 0;
    }
}
