// The sound device interfaces of this platform layer, played through OpenAL Soft.
//
// One device object stands for the process's OpenAL device and context; it makes its context current
// when it is created, so only one device lives at a time. Secondary buffers are static: the program
// writes their PCM bytes through Lock and Unlock, and each buffer plays through one OpenAL source.
//
// Spaces: the 3D vectors handed to the listener and to 3D buffers are left-handed with +Y up and +Z
// ahead (the sound device's convention); the layer turns them into OpenAL's right-handed space by
// negating Z. Distances follow the inverse-distance law clamped between each buffer's minimum and
// maximum distance, scaled by the listener's roll-off factor. The listener's distance factor (metres per
// unit) scales the speed of sound, so that Doppler shifts are in metres while distances stay in units.
//
// Volumes are hundredths of a decibel from DSBVOLUME_MIN (silence) to DSBVOLUME_MAX (full); a 3D buffer
// always plays mono (stereo data is mixed down), since only mono sources are placed in space.
#pragma once

#include <cstdint>

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/Unknown.h"
#include "Platform/Win32/WinTypes.h"

// Results of the sound device (facility 0x878).
#define DS_OK S_OK
#define DS_NO_VIRTUALIZATION MAKE_HRESULT(0, 0x878, 10)
#define DSERR_ALLOCATED MAKE_HRESULT(1, 0x878, 10)
#define DSERR_CONTROLUNAVAIL MAKE_HRESULT(1, 0x878, 30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_HRESULT(1, 0x878, 50)
#define DSERR_GENERIC E_FAIL
#define DSERR_BADFORMAT MAKE_HRESULT(1, 0x878, 100)
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_NODRIVER MAKE_HRESULT(1, 0x878, 120)
#define DSERR_BUFFERLOST MAKE_HRESULT(1, 0x878, 150)
#define DSERR_UNINITIALIZED MAKE_HRESULT(1, 0x878, 170)

#define WAVE_FORMAT_PCM 1

#define DSSCL_NORMAL 1u
#define DSSCL_PRIORITY 2u

#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_STATIC 0x00000002u
#define DSBCAPS_LOCHARDWARE 0x00000004u
#define DSBCAPS_LOCSOFTWARE 0x00000008u
#define DSBCAPS_CTRL3D 0x00000010u
#define DSBCAPS_CTRLFREQUENCY 0x00000020u
#define DSBCAPS_CTRLPAN 0x00000040u
#define DSBCAPS_CTRLVOLUME 0x00000080u
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100u
#define DSBCAPS_GLOBALFOCUS 0x00008000u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u

#define DSBPLAY_LOOPING 0x00000001u

#define DSBSTATUS_PLAYING 0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u
#define DSBSTATUS_LOOPING 0x00000004u

#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER 0x00000002u

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBFREQUENCY_ORIGINAL 0u
#define DSBFREQUENCY_MIN 100u
#define DSBFREQUENCY_MAX 200000u
#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu

#define DSCAPS_PRIMARYMONO 0x00000001u
#define DSCAPS_PRIMARYSTEREO 0x00000002u
#define DSCAPS_PRIMARY8BIT 0x00000004u
#define DSCAPS_PRIMARY16BIT 0x00000008u
#define DSCAPS_CONTINUOUSRATE 0x00000010u
#define DSCAPS_EMULDRIVER 0x00000020u
#define DSCAPS_CERTIFIED 0x00000040u
#define DSCAPS_SECONDARYMONO 0x00000100u
#define DSCAPS_SECONDARYSTEREO 0x00000200u
#define DSCAPS_SECONDARY8BIT 0x00000400u
#define DSCAPS_SECONDARY16BIT 0x00000800u

// Speaker configuration: the arrangement in the low byte, a stereo arc in degrees in bits 16 to 23.
#define DSSPEAKER_DIRECTOUT 0x00000000u
#define DSSPEAKER_HEADPHONE 0x00000001u
#define DSSPEAKER_MONO 0x00000002u
#define DSSPEAKER_QUAD 0x00000003u
#define DSSPEAKER_STEREO 0x00000004u
#define DSSPEAKER_SURROUND 0x00000005u
#define DSSPEAKER_5POINT1 0x00000006u
#define DSSPEAKER_7POINT1 0x00000007u
#define DSSPEAKER_CONFIG(a) (static_cast<uint8_t>(a))
#define DSSPEAKER_GEOMETRY(a) (static_cast<uint8_t>((static_cast<DWORD>(a) >> 16) & 0x00FF))
#define DSSPEAKER_COMBINED(c, g)                                                                                       \
    (static_cast<DWORD>(static_cast<uint8_t>(c)) | (static_cast<DWORD>(static_cast<uint8_t>(g)) << 16))

#define DS3D_IMMEDIATE 0x00000000u
#define DS3D_DEFERRED 0x00000001u
#define DS3DMODE_NORMAL 0x00000000u
#define DS3DMODE_HEADRELATIVE 0x00000001u
#define DS3DMODE_DISABLE 0x00000002u
#define DS3D_DEFAULTDISTANCEFACTOR 1.0f
#define DS3D_DEFAULTROLLOFFFACTOR 1.0f
#define DS3D_DEFAULTDOPPLERFACTOR 1.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f
#define DS3D_DEFAULTCONEANGLE 360u
#define DS3D_DEFAULTCONEOUTSIDEVOLUME 0

typedef float D3DVALUE;

// A 3D vector of the sound device's space.
typedef struct _DS3DVECTOR {
    float x;
    float y;
    float z;
} DS3DVECTOR;

#pragma pack(push, 2)
// The 18-byte PCM format record; cbSize extra bytes may follow it in memory.
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

typedef struct _DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

typedef struct _DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;

typedef struct _DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;

typedef struct _DS3DLISTENER {
    DWORD dwSize;
    DS3DVECTOR vPosition;
    DS3DVECTOR vVelocity;
    DS3DVECTOR vOrientFront;
    DS3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
} DS3DLISTENER, *LPDS3DLISTENER;
typedef const DS3DLISTENER* LPCDS3DLISTENER;

typedef struct _DS3DBUFFER {
    DWORD dwSize;
    DS3DVECTOR vPosition;
    DS3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    DS3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    D3DVALUE flMinDistance;
    D3DVALUE flMaxDistance;
    DWORD dwMode;
} DS3DBUFFER, *LPDS3DBUFFER;
typedef const DS3DBUFFER* LPCDS3DBUFFER;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID DS3DALG_DEFAULT = GUID_NULL;
inline constexpr IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCaps(LPDSBCAPS pDSBufferCaps) = 0;
    // Cursors are byte offsets; the write cursor is where data can safely be written next.
    virtual HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) = 0;
    virtual HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* plVolume) = 0;
    virtual HRESULT GetFrequency(LPDWORD pdwFrequency) = 0;
    virtual HRESULT GetStatus(LPDWORD pdwStatus) = 0;
    virtual HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                         LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) = 0;
    virtual HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD dwNewPosition) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) = 0;
    virtual HRESULT SetVolume(LONG lVolume) = 0;
    virtual HRESULT SetFrequency(DWORD dwFrequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT GetAllParameters(LPDS3DLISTENER pListener) = 0;
    virtual HRESULT GetDistanceFactor(D3DVALUE* pflDistanceFactor) = 0;
    virtual HRESULT SetAllParameters(LPCDS3DLISTENER pcListener, DWORD dwApply) = 0;
    virtual HRESULT SetDistanceFactor(D3DVALUE flDistanceFactor, DWORD dwApply) = 0;
    virtual HRESULT SetRolloffFactor(D3DVALUE flRolloffFactor, DWORD dwApply) = 0;

protected:
    ~IDirectSound3DListener() = default;
};
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER;

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetAllParameters(LPDS3DBUFFER pDs3dBuffer) = 0;
    virtual HRESULT GetPosition(DS3DVECTOR* pvPosition) = 0;
    virtual HRESULT SetAllParameters(LPCDS3DBUFFER pcDs3dBuffer, DWORD dwApply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER;

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                      void* pUnkOuter) = 0;
    virtual HRESULT GetCaps(LPDSCAPS pDSCaps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) = 0;
    virtual HRESULT GetSpeakerConfig(LPDWORD pdwSpeakerConfig) = 0;

protected:
    ~IDirectSound8() = default;
};
typedef IDirectSound8* LPDIRECTSOUND8;

typedef BOOL (*LPDSENUMCALLBACKA)(GUID* pGuid, LPCSTR pcDescription, LPCSTR pcModule, LPVOID pContext);

// Reports the default device (null GUID) and then every output device OpenAL knows; stops when the
// callback returns FALSE.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA pDSEnumCallback, LPVOID pContext);
// Opens the default output device (pcGuidDevice must be null). DSERR_NODRIVER when none can be opened,
// DSERR_ALLOCATED while another device object lives.
HRESULT DirectSoundCreate8(const GUID* pcGuidDevice, LPDIRECTSOUND8* ppDS8, void* pUnkOuter);
