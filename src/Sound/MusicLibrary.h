// The optional third-party music library, loaded at run time when the machine has it. It plays any
// track it can open as a stream; without it (the usual case) the built-in players serve. All of its calls
// go through the entry points resolved by name at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Win32/Modules.h"

typedef DWORD HSTREAM;
typedef DWORD HPLUGIN;
typedef uint64_t QWORD;

#define BASS_SAMPLE_LOOP 4u
#define BASS_ACTIVE_PLAYING 1u
#define BASS_CONFIG_GVOL_STREAM 5u
#define BASS_POS_BYTE 0u

class CMusicLibrary {
public:
    // Loads the library of that file name and starts it; IsUsable tells whether that worked.
    explicit CMusicLibrary(const std::string& fileName);
    ~CMusicLibrary();
    CMusicLibrary(const CMusicLibrary&) = delete;
    CMusicLibrary& operator=(const CMusicLibrary&) = delete;

    bool IsUsable() const { return m_bUsable; }
    // The library's last error, -1 when it cannot tell.
    int ErrorCode() const { return m_errorGetCode ? m_errorGetCode() : -1; }

    // A stream over memory bytes (which must stay) or a file; 0 on failure.
    HSTREAM CreateMemoryStream(const void* data, QWORD size) { return m_streamCreateFile(TRUE, data, 0, size, 0); }
    HSTREAM CreateFileStream(const std::string& path) { return m_streamCreateFile(FALSE, path.c_str(), 0, 0, 0); }
    void FreeStream(HSTREAM stream) { m_streamFree(stream); }
    void Play(HSTREAM stream, bool loop);
    void Stop(HSTREAM stream) { m_channelStop(stream); }
    bool IsPlaying(HSTREAM stream) { return m_channelIsActive(stream) == BASS_ACTIVE_PLAYING; }
    float GetPosition(HSTREAM stream) { return Seconds(stream, m_channelGetPosition(stream, BASS_POS_BYTE)); }
    float GetLength(HSTREAM stream) { return Seconds(stream, m_channelGetLength(stream, BASS_POS_BYTE)); }

    // The volume of all streams, 0 to 10,000. Muted, a new volume is kept for the unmute; the volume
    // saved at the mute is the one the unmute restores, however many tracks play through the library.
    void SetStreamVolume(int volume);
    void ToggleMute();
    bool IsMuted() const { return m_bMuted; }
    int GetGlobalVolume() { return static_cast<int>(m_getConfig(BASS_CONFIG_GVOL_STREAM)); }

private:
    bool Resolve();
    void LoadPlugins();
    float Seconds(HSTREAM stream, QWORD bytes);

    HMODULE m_hModule = nullptr;
    bool m_bUsable = false;
    bool m_bMuted = false;
    int m_savedVolume = 0;

    BOOL (*m_init)(int, DWORD, DWORD, void*, void*) = nullptr;
    BOOL (*m_free)() = nullptr;
    BOOL (*m_setConfig)(DWORD, DWORD) = nullptr;
    DWORD (*m_getConfig)(DWORD) = nullptr;
    DWORD (*m_getVersion)() = nullptr;
    HSTREAM (*m_streamCreateFile)(BOOL, const void*, QWORD, QWORD, DWORD) = nullptr;
    BOOL (*m_streamFree)(HSTREAM) = nullptr;
    BOOL (*m_channelPlay)(DWORD, BOOL) = nullptr;
    BOOL (*m_channelStop)(DWORD) = nullptr;
    int (*m_errorGetCode)() = nullptr;
    DWORD (*m_channelIsActive)(DWORD) = nullptr;
    DWORD (*m_channelFlags)(DWORD, DWORD, DWORD) = nullptr;
    HPLUGIN (*m_pluginLoad)(const char*, DWORD) = nullptr;
    QWORD (*m_channelGetPosition)(DWORD, DWORD) = nullptr;
    double (*m_channelBytes2Seconds)(DWORD, QWORD) = nullptr;
    QWORD (*m_channelGetLength)(DWORD, DWORD) = nullptr;
};
