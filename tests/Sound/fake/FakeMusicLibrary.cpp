// A stand-in for the optional music library: streams that play while asked to, one global volume, and
// plug-ins that never load. Variants leave out entry points or fail to start.
#include <cstdint>
#include <cstring>
#include <set>

typedef uint32_t DWORD;
typedef int BOOL;
typedef uint64_t QWORD;

namespace {
// The one volume that BASS_SetConfig and BASS_GetConfig share.
DWORD g_volume = 10000;
// Handles count up from 1, so 0 stays free to report a failed stream.
DWORD g_nextStream = 1;
// ChannelPlay adds a handle; ChannelStop and StreamFree remove it.
std::set<DWORD> g_playing;
}  // namespace

extern "C" {

BOOL BASS_Init(int, DWORD, DWORD, void*, void*)
{
#ifdef FAKE_INIT_FAILS
    return 0;
#else
    return 1;
#endif
}
BOOL BASS_Free()
{
    return 1;
}
BOOL BASS_SetConfig(DWORD option, DWORD value)
{
    // Only option 5 is kept; other options are accepted but read back as 0.
    if (option == 5)
        g_volume = value;
    return 1;
}
DWORD BASS_GetConfig(DWORD option)
{
    return option == 5 ? g_volume : 0;
}
DWORD BASS_GetVersion()
{
    return 0x02040000;
}
DWORD BASS_StreamCreateFile(BOOL memory, const void* file, QWORD, QWORD, DWORD)
{
    // A file path containing "unplayable" fails with 0; streams from memory always succeed.
    if (!memory && std::strstr(static_cast<const char*>(file), "unplayable"))
        return 0;
    return g_nextStream++;
}
BOOL BASS_StreamFree(DWORD handle)
{
    g_playing.erase(handle);
    return 1;
}
#ifndef FAKE_WITHOUT_CHANNEL_PLAY
BOOL BASS_ChannelPlay(DWORD handle, BOOL)
{
    g_playing.insert(handle);
    return 1;
}
#endif
BOOL BASS_ChannelStop(DWORD handle)
{
    // Stopping a handle that is not playing returns 0.
    return g_playing.erase(handle) > 0;
}
#ifndef FAKE_WITHOUT_ERROR_CODE
int BASS_ErrorGetCode()
{
    return 42;
}
#endif
DWORD BASS_ChannelIsActive(DWORD handle)
{
    return g_playing.count(handle) ? 1 : 0;
}
DWORD BASS_ChannelFlags(DWORD, DWORD flags, DWORD)
{
    return flags;
}
DWORD BASS_PluginLoad(const char*, DWORD)
{
    return 0;
}
QWORD BASS_ChannelGetPosition(DWORD, DWORD)
{
    return 0;
}
double BASS_ChannelBytes2Seconds(DWORD, QWORD bytes)
{
    // With this divisor, the length of 4 * 176400 bytes reads as 4 seconds, and position 0 as 0
    // seconds.
    return bytes / 176400.0;
}
QWORD BASS_ChannelGetLength(DWORD, DWORD)
{
    return 4 * 176400;
}
}
