/*
 * Loads the optional music library at run time, looks up its entry points by name and starts it on
 * the default output device; every later call goes through the stored function pointers. The
 * constructor runs Resolve, then the library's init, and only after both succeed does it mark the
 * library usable and load the format plug-ins. The destructor therefore frees the library only
 * when init succeeded. Muting and stream volume share one global setting, and the volume to
 * restore is kept here.
 */
#include "Sound/MusicLibrary.h"

#include "Utils/Log.h"

namespace {

// Stores the entry point named `name`, cast to the pointer's own type; a name the module lacks
// leaves the pointer null.
template <class T>
void Find(HMODULE module, const char* name, T& function)
{
    function = reinterpret_cast<T>(GetProcAddress(module, name));
}

}  // namespace

CMusicLibrary::CMusicLibrary(const std::string& fileName)
{
    m_hModule = LoadLibraryA(fileName.c_str());
    // Without the module every pointer stays null and IsUsable stays false.
    if (!m_hModule) {
        // BASS is optional; without it the built-in Ogg and media players play every track.
        LogPrintf(g_Log, "No BASS library (%s): music plays through the built-in players\n", fileName.c_str());
        return;
    }
    if (!Resolve()) {
        // Resolve can fail before the version entry point is found, hence the check before calling
        // it.
        if (m_getVersion)
            LogPrintf(g_Log, "Can't use bass library %x\n", m_getVersion());
        return;
    }
    LogPrintf(g_Log, "Using bass library %x\n", m_getVersion());
    // -1 picks the default output device and 44100 the output rate. On failure m_bUsable stays
    // false, so the destructor skips the library's free.
    if (!m_init(-1, 44100, 0, nullptr, nullptr)) {
        LogPrintf(g_Log, "Bass init FAILED with error: %d!\n", ErrorCode());
        return;
    }
    m_bUsable = true;
    LoadPlugins();
}

CMusicLibrary::~CMusicLibrary()
{
    if (m_bUsable)
        m_free();
    if (m_hModule)
        FreeLibrary(m_hModule);
}

// All entry points but the error code and the plug-in loader are needed.
bool CMusicLibrary::Resolve()
{
    Find(m_hModule, "BASS_Init", m_init);
    Find(m_hModule, "BASS_Free", m_free);
    Find(m_hModule, "BASS_SetConfig", m_setConfig);
    Find(m_hModule, "BASS_GetConfig", m_getConfig);
    Find(m_hModule, "BASS_GetVersion", m_getVersion);
    Find(m_hModule, "BASS_StreamCreateFile", m_streamCreateFile);
    Find(m_hModule, "BASS_StreamFree", m_streamFree);
    Find(m_hModule, "BASS_ChannelPlay", m_channelPlay);
    Find(m_hModule, "BASS_ChannelStop", m_channelStop);
    Find(m_hModule, "BASS_ErrorGetCode", m_errorGetCode);
    Find(m_hModule, "BASS_ChannelIsActive", m_channelIsActive);
    Find(m_hModule, "BASS_ChannelFlags", m_channelFlags);
    Find(m_hModule, "BASS_PluginLoad", m_pluginLoad);
    Find(m_hModule, "BASS_ChannelGetPosition", m_channelGetPosition);
    Find(m_hModule, "BASS_ChannelBytes2Seconds", m_channelBytes2Seconds);
    Find(m_hModule, "BASS_ChannelGetLength", m_channelGetLength);
    return m_init && m_free && m_setConfig && m_getConfig && m_getVersion && m_streamCreateFile && m_streamFree &&
           m_channelPlay && m_channelStop && m_channelIsActive && m_channelFlags && m_channelGetPosition &&
           m_channelBytes2Seconds && m_channelGetLength;
}

void CMusicLibrary::LoadPlugins()
{
    if (!m_pluginLoad) {
        LogPrintf(g_Log, "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    static const struct {
        const char* file;
        const char* failure;
    } kPlugins[] = {
        {"libbasswma.so", "Bass: FAILED to load basswma.dll with error: %d!\n"},
        {"libbassmidi.so", "Bass: FAILED to load bassmidi.dll with error: %d!\n"},
        {"libbassflac.so", "Bass: FAILED to load bassflac.dll with error: %d!\n"},
        {"libbass_aac.so", "Bass: FAILED to load bass_aac.dll with error: %d!\n"},
    };
    // A plug-in that fails to load is logged and the rest are still tried; none of them is
    // required.
    for (const auto& plugin : kPlugins)
        if (!m_pluginLoad(plugin.file, 0))
            LogPrintf(g_Log, plugin.failure, ErrorCode());
}

void CMusicLibrary::Play(HSTREAM stream, bool loop)
{
    // The mask limits the change to the loop flag, which is set for a loop and cleared otherwise.
    // TRUE makes play start over from the beginning.
    m_channelFlags(stream, loop ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
    m_channelPlay(stream, TRUE);
}

float CMusicLibrary::Seconds(HSTREAM stream, QWORD bytes)
{
    // An all-ones byte count is the library's failure value for position and length and is
    // reported as 0 s. Any non-positive conversion is also reported as 0 s.
    if (bytes == ~QWORD{0})
        return 0.0f;
    double seconds = m_channelBytes2Seconds(stream, bytes);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

void CMusicLibrary::SetStreamVolume(int volume)
{
    // While muted, the global volume stays at 0 and the new value waits in m_savedVolume until
    // ToggleMute unmutes.
    if (m_bMuted)
        m_savedVolume = volume;
    else
        m_setConfig(BASS_CONFIG_GVOL_STREAM, static_cast<DWORD>(volume));
}

void CMusicLibrary::ToggleMute()
{
    if (m_bMuted) {
        m_setConfig(BASS_CONFIG_GVOL_STREAM, static_cast<DWORD>(m_savedVolume));
        m_bMuted = false;
    } else {
        // Reads back the live global volume so the unmute restores it: 6,000 is saved, 0 is set,
        // and 6,000 comes back on the unmute.
        m_savedVolume = GetGlobalVolume();
        m_setConfig(BASS_CONFIG_GVOL_STREAM, 0);
        m_bMuted = true;
    }
}
