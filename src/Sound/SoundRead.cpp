/*
 * Sources of raw PCM for sound objects, read from a program RCDATA resource when one matches and
 * otherwise from a file of that name. The WAV reader walks RIFF chunks: Open reads the "fmt "
 * record and Reset positions at the start of the "data" chunk, whose remaining size bounds each
 * Read. The Ogg reader decodes with libvorbisfile into signed 16-bit little-endian samples, either
 * from the file or from the locked resource bytes through memory callbacks. After Open, Read can
 * be called until it returns zero bytes, and Reset goes back to the first sample.
 */
#include "Sound/SoundRead.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Platform/Resources/Resources.h"
#include "Utils/Log.h"

namespace {

// Tag 2, channels 2, rate 4, average bytes per second 4, block align 2 and bits per sample 2 bytes
// make 16.
constexpr size_t kPcmFormatSize = 16;  // the PCM part of a format record: tag to bits per sample

// The program's RCDATA resource with the id (when nonzero) or the name; null when there is none.
HGLOBAL FindSoundResource(unsigned resourceId, const char* name, DWORD* size)
{
    // A nonzero id takes precedence over the name; a zero id with a null name finds nothing.
    LPCSTR key = resourceId ? MAKEINTRESOURCE(resourceId) : name;
    if (!key)
        return nullptr;
    // A null module handle searches the program's own executable.
    HRSRC found = FindResourceA(nullptr, key, RT_RCDATA);
    if (!found)
        return nullptr;
    *size = SizeofResource(nullptr, found);
    return LoadResource(nullptr, found);
}

// libvorbisfile's source callbacks over resource bytes.
size_t MemoryRead(void* destination, size_t elementSize, size_t count, void* source)
{
    auto* memory = static_cast<COggSoundRead::MemorySource*>(source);
    uint64_t left = memory->size - memory->position;
    // Clamps the request to what is left: with 1000 bytes at position 900, a request of 4096
    // copies 100, and the next call copies 0, marking the end of data.
    uint64_t bytes = std::min<uint64_t>(left, static_cast<uint64_t>(elementSize) * count);
    std::memcpy(destination, memory->data + memory->position, bytes);
    memory->position += bytes;
    return bytes;
}

int MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    auto* memory = static_cast<COggSoundRead::MemorySource*>(source);
    int64_t base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<int64_t>(memory->position);
    else if (origin == SEEK_END)
        base = static_cast<int64_t>(memory->size);
    int64_t target = base + offset;
    // Targets before the start or past the end are refused and leave the position unchanged; with
    // 1000 bytes, SEEK_END and -10 give 990.
    if (target < 0 || target > static_cast<int64_t>(memory->size))
        return -1;
    memory->position = static_cast<uint64_t>(target);
    return 0;
}

int MemoryClose(void*)
{
    // Nothing to free here: Close releases the resource.
    return 0;
}

long MemoryTell(void* source)
{
    return static_cast<long>(static_cast<COggSoundRead::MemorySource*>(source)->position);
}

}  // namespace

// ---- WAV

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
}

HRESULT CWaveSoundRead::Open(unsigned resourceId, const char* name)
{
    // Cleared first, so GetFormat gives a zeroed record if opening fails.
    m_format.clear();
    HRESULT hr = WaveOpenFile(resourceId, name, m_file, m_format, m_riffChunk);
    // On success the reader is left at the first sample of the "data" chunk.
    return FAILED(hr) ? hr : Reset();
}

HRESULT CWaveSoundRead::Reset()
{
    return WaveStartDataRead(m_file, m_riffChunk, m_dataChunk);
}

HRESULT CWaveSoundRead::Read(unsigned size, BYTE* buffer, unsigned* read)
{
    return WaveReadFile(m_file, size, buffer, m_dataChunk, read);
}

void CWaveSoundRead::Close()
{
    m_file.Close();
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    // ReadMMIO always makes the record at least sizeof(WAVEFORMATEX) bytes, so the copy stays
    // inside it; for PCM the trailing cbSize stays 0 from the zero fill.
    if (!m_format.empty())
        std::memcpy(&format, m_format.data(), sizeof(format));
    return format;
}

HRESULT WaveOpenFile(unsigned resourceId, const char* name, CRiffFile& file, std::vector<uint8_t>& format,
                     CRiffFile::Chunk& riffChunk)
{
    DWORD size = 0;
    HGLOBAL resource = FindSoundResource(resourceId, name, &size);
    // A matching resource is read from memory; otherwise the name is opened as a file.
    bool opened = resource ? file.OpenMemory(LockResource(resource), size) : file.OpenFile(name);
    if (!opened) {
        LogPrintf(g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    HRESULT hr = ReadMMIO(file, riffChunk, format);
    // A file with an unreadable format is closed at once, so only an opened RIFF/WAVE reader stays
    // open.
    if (FAILED(hr))
        file.Close();
    return hr;
}

HRESULT ReadMMIO(CRiffFile& file, CRiffFile::Chunk& riffChunk, std::vector<uint8_t>& format)
{
    unsigned result = file.Descend(riffChunk, nullptr);
    if (result != 0) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (riffChunk.id != MakeFourCC('R', 'I', 'F', 'F') || riffChunk.formType != MakeFourCC('W', 'A', 'V', 'E')) {
        LogPrintf(g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    CRiffFile::Chunk formatChunk;
    result = file.Descend(formatChunk, &riffChunk, MakeFourCC('f', 'm', 't', ' '));
    if (result != 0) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    if (formatChunk.size < kPcmFormatSize) {
        LogPrintf(g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    // Zero-filled to the full record, so fields past the 16 PCM bytes are 0 unless read below.
    std::vector<uint8_t> record(sizeof(WAVEFORMATEX), 0);
    if (file.Read(record.data(), kPcmFormatSize) != kPcmFormatSize) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    WORD tag;
    std::memcpy(&tag, record.data(), sizeof(tag));
    // The extra bytes are read from the "fmt " chunk only, never from the chunks after it.
    if (tag != WAVE_FORMAT_PCM) {
        WORD extraBytes = 0;
        if (formatChunk.size < sizeof(WAVEFORMATEX) ||
            file.Read(&extraBytes, sizeof(extraBytes)) != sizeof(extraBytes)) {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        // The record grows by cbSize extra bytes, and cbSize is stored at offset 16. A 20-byte
        // "fmt " chunk with cbSize 2 passes; one with cbSize 4 needs 22 bytes and fails.
        record.resize(sizeof(WAVEFORMATEX) + extraBytes);
        std::memcpy(record.data() + kPcmFormatSize, &extraBytes, sizeof(extraBytes));
        if (formatChunk.size < record.size() ||
            file.Read(record.data() + sizeof(WAVEFORMATEX), extraBytes) != extraBytes) {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            return E_FAIL;
        }
    }
    result = file.Ascend(formatChunk);
    if (result != 0) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioAscend returned %x\n", result);
        return E_FAIL;
    }
    // The caller's vector is replaced only when every step succeeded.
    format = std::move(record);
    return S_OK;
}

HRESULT WaveStartDataRead(CRiffFile& file, const CRiffFile::Chunk& riffChunk, CRiffFile::Chunk& dataChunk)
{
    // Skips the 4-byte form type at the start of the RIFF data so the search begins at the first
    // subchunk.
    if (!file.Seek(riffChunk.dataOffset + 4)) {
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    unsigned result = file.Descend(dataChunk, &riffChunk, MakeFourCC('d', 'a', 't', 'a'));
    if (result != 0) {
        // Zeroed on failure, so later reads find no bytes left.
        dataChunk = {};
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT WaveReadFile(CRiffFile& file, unsigned size, BYTE* buffer, CRiffFile::Chunk& dataChunk, unsigned* read)
{
    *read = 0;
    // The chunk's size serves as the count of bytes left: 150000 left and a request of 100000 read
    // 100000 and leave 50000; once at 0, a read returns 0 bytes with S_OK.
    unsigned count = std::min(size, dataChunk.size);
    dataChunk.size -= count;
    if (file.Read(buffer, count) != count) {
        LogPrintf(g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        return E_FAIL;
    }
    *read = count;
    return S_OK;
}

// ---- Ogg Vorbis

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(unsigned resourceId, const char* name)
{
    // Closing first lets a reader be reopened without leaking the previous decoder, file or
    // resource.
    Close();
    DWORD size = 0;
    HGLOBAL resource = FindSoundResource(resourceId, name, &size);
    HRESULT hr;
    if (resource) {
        // The size is set before OpenResource, which sets the data pointer and the position
        // itself.
        m_memory.size = size;
        hr = OpenResource(resource);
    } else {
        hr = OpenFile(name);
    }
    if (FAILED(hr))
        return hr;

    vorbis_info* info = ov_info(&m_vorbis, -1);
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(info->channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    m_format.wBitsPerSample = 16;
    // Frames of 16-bit samples: stereo at 44100 Hz gives a block align of 4 and 176400 bytes per
    // second.
    m_format.nBlockAlign = static_cast<WORD>(m_format.nChannels * 2);
    m_format.nAvgBytesPerSec = m_format.nSamplesPerSec * m_format.nBlockAlign;
    // ov_pcm_total returns a negative error code when it fails; that counts as 0 frames.
    ogg_int64_t frames = std::max<ogg_int64_t>(ov_pcm_total(&m_vorbis, -1), 0);
    // The byte size is capped at the largest whole number of frames that fits an unsigned: with a
    // block align of 4, UINT_MAX - 3 = 4294967292.
    m_totalSize = static_cast<unsigned>(std::min<uint64_t>(static_cast<uint64_t>(frames) * m_format.nBlockAlign,
                                                           UINT_MAX - UINT_MAX % m_format.nBlockAlign));
    return S_OK;
}

HRESULT COggSoundRead::OpenResource(HGLOBAL resource)
{
    // Stored before the check, so Close frees the resource even when locking fails.
    m_hResource = resource;
    m_memory.data = static_cast<const uint8_t*>(LockResource(resource));
    m_memory.position = 0;
    if (!m_hResource || !m_memory.data) {
        LogPrintf(g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
        return E_FAIL;
    }
    ov_callbacks callbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
    // The decoder keeps a pointer to m_memory, which lives as long as the reader.
    int result = ov_open_callbacks(&m_memory, &m_vorbis, nullptr, 0, callbacks);
    if (result < 0) {
        LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
        return E_FAIL;
    }
    m_bDecoderOpen = true;
    return S_OK;
}

HRESULT COggSoundRead::OpenFile(const char* name)
{
    // A null or empty name is not passed to fopen.
    m_pFile = name && *name ? std::fopen(name, "rb") : nullptr;
    if (!m_pFile) {
        LogPrintf(g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
        return E_FAIL;
    }
    // If this fails, the decoder flag stays false, and Close later closes the file itself.
    int result = ov_open(m_pFile, &m_vorbis, nullptr, 0);
    if (result < 0) {
        LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
        return E_FAIL;
    }
    m_bDecoderOpen = true;
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_memory.position = 0;
    if (m_pFile)
        std::fseek(m_pFile, 0, SEEK_SET);
    if (m_bDecoderOpen)
        ov_raw_seek(&m_vorbis, 0);
    return S_OK;
}

HRESULT COggSoundRead::Read(unsigned size, BYTE* buffer, unsigned* read)
{
    *read = 0;
    if (!m_bDecoderOpen)
        return E_FAIL;
    while (*read < size) {
        int piece = static_cast<int>(std::min(size - *read, 4096u));
        int bitstream = 0;
        // Asks for little-endian (0), 16-bit (2), signed (1) samples, matching the PCM format
        // built in Open; each call fills at most 4096 bytes.
        long result = ov_read(&m_vorbis, reinterpret_cast<char*>(buffer + *read), piece, 0, 2, 1, &bitstream);
        // End of stream: stops with fewer bytes than asked and S_OK, which FillBuffer treats as an
        // early end.
        if (result == 0)
            break;
        if (result < 0) {
            LogPrintf(g_Log, "  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        *read += static_cast<unsigned>(result);
    }
    return S_OK;
}

void COggSoundRead::Close()
{
    if (m_bDecoderOpen) {
        // The decoder closes a file it was opened on.
        ov_clear(&m_vorbis);
        m_bDecoderOpen = false;
        m_pFile = nullptr;
    }
    // A second Close finds every handle null and releases nothing.
    if (m_hResource) {
        FreeResource(m_hResource);
        m_hResource = nullptr;
    }
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_memory = {};
}

uint64_t COggSoundRead::GetRemainingSamples()
{
    if (!m_bDecoderOpen)
        return 0;
    ogg_int64_t left = ov_pcm_total(&m_vorbis, -1) - ov_pcm_tell(&m_vorbis);
    // Counted in sample frames; 0 when closed or when the decoder reports an error.
    return left > 0 ? static_cast<uint64_t>(left) : 0;
}

double COggSoundRead::GetTimePosition()
{
    // Seconds of the decoded stream; 0 when no decoder is open.
    return m_bDecoderOpen ? ov_time_tell(&m_vorbis) : 0.0;
}

double COggSoundRead::GetTimeTotal()
{
    return m_bDecoderOpen ? ov_time_total(&m_vorbis, -1) : 0.0;
}
