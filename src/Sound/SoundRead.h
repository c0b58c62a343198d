// Sound readers: a WAV (RIFF) or Ogg Vorbis source turned into PCM bytes with their format. The source is
// one of the program's RCDATA resources, found by numeric id (when nonzero) or by name, or else a file
// whose path is the name.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Platform/Audio/DirectSound.h"
#include "Platform/Audio/RiffFile.h"

class CSoundRead {
public:
    CSoundRead() = default;
    CSoundRead(const CSoundRead&) = delete;
    CSoundRead& operator=(const CSoundRead&) = delete;
    virtual ~CSoundRead() = default;

    // Opens the source and reads its format.
    virtual HRESULT Open(unsigned resourceId, const char* name) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    // Copies up to `size` PCM bytes and reports how many.
    virtual HRESULT Read(unsigned size, BYTE* buffer, unsigned* read) = 0;
    virtual void Close() = 0;
    // PCM bytes (see each reader).
    virtual unsigned GetSize() = 0;
    virtual WAVEFORMATEX GetFormat() = 0;
    // Sample frames not read yet.
    virtual uint64_t GetRemainingSamples() = 0;
};

// WAV sources: the "fmt " chunk gives the format, the "data" chunk the samples as they stand.
class CWaveSoundRead : public CSoundRead {
public:
    ~CWaveSoundRead() override;

    HRESULT Open(unsigned resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(unsigned size, BYTE* buffer, unsigned* read) override;
    void Close() override;
    // The bytes of the data chunk not read yet: the whole data after Reset, 0 after reading it all.
    unsigned GetSize() override { return m_dataChunk.size; }
    // The first 18 bytes of the format; zeros before a format was read.
    WAVEFORMATEX GetFormat() override;
    uint64_t GetRemainingSamples() override { return 0; }

    // The whole format record, extra bytes included (empty before a format was read).
    const std::vector<uint8_t>& GetFullFormat() const { return m_format; }

private:
    std::vector<uint8_t> m_format;
    CRiffFile m_file;
    CRiffFile::Chunk m_dataChunk;
    CRiffFile::Chunk m_riffChunk;
};

// The WAV reader's steps over one RIFF source, each logging what fails.
//
// Reads the "RIFF"/"WAVE" chunk and the whole format record (extra bytes included) of the "fmt " chunk;
// `format` is left alone on failure.
HRESULT ReadMMIO(CRiffFile& file, CRiffFile::Chunk& riffChunk, std::vector<uint8_t>& format);
// Opens the RCDATA resource (by id when nonzero, else by name) or else the file of that name, and reads its
// format with ReadMMIO; a source whose format cannot be read is closed again.
HRESULT WaveOpenFile(unsigned resourceId, const char* name, CRiffFile& file, std::vector<uint8_t>& format,
                     CRiffFile::Chunk& riffChunk);
// Goes to the first sample: `dataChunk` becomes the "data" chunk of the RIFF chunk, counting every byte.
HRESULT WaveStartDataRead(CRiffFile& file, const CRiffFile::Chunk& riffChunk, CRiffFile::Chunk& dataChunk);
// Copies up to `size` bytes of the data chunk, counting them off it, and reports how many.
HRESULT WaveReadFile(CRiffFile& file, unsigned size, BYTE* buffer, CRiffFile::Chunk& dataChunk, unsigned* read);

// Ogg Vorbis sources, decoded to 16-bit signed little-endian samples.
class COggSoundRead : public CSoundRead {
public:
    COggSoundRead() = default;
    ~COggSoundRead() override;

    HRESULT Open(unsigned resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(unsigned size, BYTE* buffer, unsigned* read) override;
    void Close() override;
    // PCM bytes of the whole stream.
    unsigned GetSize() override { return m_totalSize; }
    WAVEFORMATEX GetFormat() override { return m_format; }
    uint64_t GetRemainingSamples() override;
    // Seconds decoded so far and of the whole stream; 0 before the source is open.
    double GetTimePosition();
    double GetTimeTotal();

    // The resource bytes the decoder reads from.
    struct MemorySource {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        uint64_t position = 0;
    };

private:
    HRESULT OpenResource(HGLOBAL resource);
    HRESULT OpenFile(const char* name);

    OggVorbis_File m_vorbis = {};
    bool m_bDecoderOpen = false;
    MemorySource m_memory;
    unsigned m_totalSize = 0;
    WAVEFORMATEX m_format = {};
    HGLOBAL m_hResource = nullptr;
    FILE* m_pFile = nullptr;
};
