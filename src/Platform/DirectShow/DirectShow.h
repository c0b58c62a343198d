// Media-file playback of this platform layer: a filter graph that renders one file through a GStreamer
// playbin. Video is never shown (it goes to a fake sink); audio goes to the system's output, or, while
// the sound device's output is a loopback or none (tests), to a sink that only keeps time.
//
// The graph object answers every interface below through QueryInterface. Positions are seconds; the
// volume is hundredths of a decibel (-10000 silence, 0 full). WaitForCompletion waits in short sleeps of
// this layer, so a thread waiting in it can be suspended or terminated.
#pragma once

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/Unknown.h"
#include "Platform/Win32/WinTypes.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define OATRUE (-1)
#define OAFALSE 0
#define VFW_E_CANNOT_RENDER static_cast<HRESULT>(0x80040218u)
#define VFW_E_NOT_FOUND static_cast<HRESULT>(0x80040216u)

typedef const CLSID& REFCLSID;
typedef double REFTIME;
typedef long OAFilterState;

inline constexpr CLSID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaPosition = {
    0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IGraphBuilder : IUnknown {
    // Builds the graph for a file; the play list argument must be null.
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Stops where it is; the position stays.
    virtual HRESULT Stop() = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown {
    // Waits until the file has played to its end (EC_COMPLETE) or playing failed (EC_ERRORABORT);
    // E_ABORT when the time-out (ms, INFINITE for none) runs out first.
    virtual HRESULT WaitForCompletion(long msTimeout, long* pEvCode) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaPosition : IUnknown {
    virtual HRESULT get_Duration(REFTIME* plength) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* pllTime) = 0;

protected:
    ~IMediaPosition() = default;
};

struct IBasicAudio : IUnknown {
    virtual HRESULT put_Volume(long lVolume) = 0;
    virtual HRESULT get_Volume(long* plVolume) = 0;

protected:
    ~IBasicAudio() = default;
};

struct IVideoWindow : IUnknown {
    // Video never shows in this layer; the setting is kept.
    virtual HRESULT put_AutoShow(long AutoShow) = 0;

protected:
    ~IVideoWindow() = default;
};

// Makes a filter graph (CLSID_FilterGraph only) and hands out the asked interface of it.
HRESULT CoCreateInstance(REFCLSID rclsid, void* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
