/*
 * Plays one media file behind DirectShow-style interfaces, with one GStreamer playbin as the
 * engine. CoCreateInstance makes a CFilterGraph with one reference and hands out the asked
 * interface, and every interface shares that one object and reference count. RenderFile must
 * succeed before Run, Pause, Stop, the position calls, WaitForCompletion and IVideoWindow become
 * usable. Until then they return E_UNEXPECTED, E_INVALIDARG, E_FAIL or E_NOINTERFACE. The pipeline
 * goes to NULL on a failed render and on the last Release.
 */
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/DirectShow/DirectShow.h"
#include "Platform/Win32/Sync.h"
#include "Platform/Win32/Time.h"

namespace {

// Upper bound on how long RenderFile waits for the playbin to preroll to PAUSED.
constexpr GstClockTime kPrerollWait = 10 * GST_SECOND;

// A playbin for one file, answering every interface of the graph.
class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEvent,
                           public IMediaPosition,
                           public IBasicAudio,
                           public IVideoWindow {
public:
    CFilterGraph();

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT Run() override { return SetState(GST_STATE_PLAYING); }
    HRESULT Pause() override { return SetState(GST_STATE_PAUSED); }
    // PAUSED, not READY or NULL, keeps the pipeline prerolled, so position queries and seeks still
    // work after a stop.
    HRESULT Stop() override { return SetState(GST_STATE_PAUSED); }
    HRESULT WaitForCompletion(long msTimeout, long* pEvCode) override;
    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT put_Volume(long volume) override;
    HRESULT get_Volume(long* volume) override;
    HRESULT put_AutoShow(long autoShow) override
    {
        m_autoShow = autoShow;
        return S_OK;
    }

private:
    ~CFilterGraph();
    HRESULT SetState(GstState state);

    // Starts at 1 for the reference that CoCreateInstance holds while it queries.
    std::atomic<ULONG> m_refs{1};
    GstElement* m_pPlaybin = nullptr;
    bool m_bRendered = false;
    // Kept in hundredths of a decibel so get_Volume returns exactly what was put, not a value
    // rebuilt from the gain.
    long m_volume = 0;
    long m_autoShow = OATRUE;
};

std::string ToNativePath(LPCWSTR file)
{
    std::string path;
    // Backslashes become slashes, and each character is converted alone in the current locale; a
    // character wcrtomb rejects is dropped. For example, L"dir\\a.wav" gives "dir/a.wav".
    for (const wchar_t* c = file; *c; ++c) {
        wchar_t w = *c == L'\\' ? L'/' : *c;
        char bytes[8];
        std::mbstate_t state{};
        size_t count = std::wcrtomb(bytes, w, &state);
        if (count != static_cast<size_t>(-1))
            path.append(bytes, count);
    }
    return path;
}

CFilterGraph::CFilterGraph()
{
    static std::once_flag initialised;
    // gst_init runs once per process, however many graphs are made.
    std::call_once(initialised, [] { gst_init(nullptr, nullptr); });
    m_pPlaybin = gst_element_factory_make("playbin", nullptr);
    if (!m_pPlaybin)
        return;
    // Turns the floating reference into one this object owns; the destructor gives it back.
    gst_object_ref_sink(m_pPlaybin);
    GstElement* video = gst_element_factory_make("fakesink", nullptr);
    // sync makes the fake sink wait for each frame's time, so playback keeps real time with no
    // video shown.
    g_object_set(video, "sync", TRUE, nullptr);
    g_object_set(m_pPlaybin, "video-sink", video, nullptr);
    // Any output other than System gets a synced fake sink, so position and end of stream still
    // follow the clock.
    bool toSystem = Platform::Audio::GetSelectedOutput() == Platform::Audio::Output::System;
    GstElement* audio = gst_element_factory_make(toSystem ? "autoaudiosink" : "fakesink", nullptr);
    if (audio && !toSystem)
        g_object_set(audio, "sync", TRUE, nullptr);
    if (audio)
        g_object_set(m_pPlaybin, "audio-sink", audio, nullptr);
}

CFilterGraph::~CFilterGraph()
{
    if (m_pPlaybin) {
        // An element must be in NULL before its last reference goes.
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        gst_object_unref(m_pPlaybin);
    }
}

HRESULT CFilterGraph::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IGraphBuilder)
        *ppvObject = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
        *ppvObject = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEvent)
        *ppvObject = static_cast<IMediaEvent*>(this);
    else if (riid == IID_IMediaPosition)
        *ppvObject = static_cast<IMediaPosition*>(this);
    else if (riid == IID_IBasicAudio)
        *ppvObject = static_cast<IBasicAudio*>(this);
    else if (riid == IID_IVideoWindow && m_bRendered)
        *ppvObject = static_cast<IVideoWindow*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Prerolls the file: it renders when the playbin can decode it.
HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR playList)
{
    if (!m_pPlaybin || !file || playList || m_bRendered)
        return E_INVALIDARG;
    std::string path = ToNativePath(file);
    // gst_filename_to_uri makes a relative path absolute against the working directory before
    // building the file URI.
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri)
        return VFW_E_NOT_FOUND;
    g_object_set(m_pPlaybin, "uri", uri, nullptr);
    g_free(uri);
    gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED);
    GstState state = GST_STATE_NULL;
    // A timeout returns ASYNC with the state still short of PAUSED, so it fails here like an error
    // does. m_bRendered stays false, and RenderFile can be tried again.
    if (gst_element_get_state(m_pPlaybin, &state, nullptr, kPrerollWait) == GST_STATE_CHANGE_FAILURE ||
        state != GST_STATE_PAUSED) {
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        return VFW_E_CANNOT_RENDER;
    }
    m_bRendered = true;
    return S_OK;
}

HRESULT CFilterGraph::SetState(GstState state)
{
    if (!m_bRendered)
        return E_UNEXPECTED;
    // ASYNC counts as success, so the state change may still be in progress when this returns.
    return gst_element_set_state(m_pPlaybin, state) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(long msTimeout, long* pEvCode)
{
    if (!pEvCode)
        return E_POINTER;
    *pEvCode = 0;
    if (!m_bRendered)
        return E_UNEXPECTED;
    GstBus* bus = gst_element_get_bus(m_pPlaybin);
    DWORD start = timeGetTime();
    HRESULT result = E_ABORT;
    for (;;) {
        GstMessage* message = gst_bus_pop(bus);
        if (message) {
            GstMessageType type = GST_MESSAGE_TYPE(message);
            // Messages other than end of stream or error are popped and dropped while waiting.
            gst_message_unref(message);
            if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
                *pEvCode = type == GST_MESSAGE_EOS ? EC_COMPLETE : EC_ERRORABORT;
                result = S_OK;
                break;
            }
            continue;
        }
        // Unsigned subtraction keeps the elapsed time right across a wrap of timeGetTime. A zero
        // timeout drains the queued messages once and returns.
        if (msTimeout != static_cast<long>(INFINITE) && timeGetTime() - start >= static_cast<DWORD>(msTimeout))
            break;
        Sleep(10);
    }
    gst_object_unref(bus);
    return result;
}

HRESULT CFilterGraph::get_Duration(REFTIME* length)
{
    gint64 nanoseconds = 0;
    if (!length || !m_bRendered || !gst_element_query_duration(m_pPlaybin, GST_FORMAT_TIME, &nanoseconds))
        return E_FAIL;
    *length = static_cast<double>(nanoseconds) / GST_SECOND;
    return S_OK;
}

HRESULT CFilterGraph::put_CurrentPosition(REFTIME time)
{
    if (!m_bRendered || time < 0.0)
        return E_INVALIDARG;
    // FLUSH drops queued data so the seek takes effect at once; ACCURATE seeks to the exact time
    // instead of a nearby keyframe. For example, 2.5 seconds becomes 2500000000 ns.
    auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    bool done = gst_element_seek_simple(m_pPlaybin, GST_FORMAT_TIME, flags, static_cast<gint64>(time * GST_SECOND));
    return done ? S_OK : E_FAIL;
}

HRESULT CFilterGraph::get_CurrentPosition(REFTIME* time)
{
    gint64 nanoseconds = 0;
    if (!time || !m_bRendered || !gst_element_query_position(m_pPlaybin, GST_FORMAT_TIME, &nanoseconds))
        return E_FAIL;
    *time = static_cast<double>(nanoseconds) / GST_SECOND;
    return S_OK;
}

HRESULT CFilterGraph::put_Volume(long volume)
{
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    m_volume = volume;
    // Hundredths of a decibel divided by 2000 give the power of ten of the amplitude: -2000 (-20
    // dB) gives 0.1, and 0 gives 1.0. -10000 is set to exact silence.
    double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    g_object_set(m_pPlaybin, "volume", gain, nullptr);
    return S_OK;
}

HRESULT CFilterGraph::get_Volume(long* volume)
{
    if (!volume)
        return E_POINTER;
    *volume = m_volume;
    return S_OK;
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID rclsid, void* pUnkOuter, DWORD, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter)
        return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
    if (!(rclsid == CLSID_FilterGraph))
        return static_cast<HRESULT>(0x80040154u);  // REGDB_E_CLASSNOTREG
    // Starts with one reference. A successful QueryInterface adds a second, and the Release below
    // leaves the caller's one. When the query fails, that Release deletes the graph.
    auto* graph = new CFilterGraph;
    HRESULT hr = graph->QueryInterface(riid, ppv);
    static_cast<IGraphBuilder*>(graph)->Release();
    return hr;
}
