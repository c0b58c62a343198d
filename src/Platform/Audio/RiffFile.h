// Reads RIFF files (such as WAV sounds) chunk by chunk, from bytes in memory or from a file on disk.
//
// A chunk is an id, a 32-bit little-endian size and that many data bytes, padded to an even length; "RIFF"
// and "LIST" chunks start their data with a form type and hold further chunks. The outermost chunk's size
// is taken up to the end of the source (writers often get it wrong), while an inner chunk that claims
// more bytes than its parent holds is refused, so that no read runs past the data a file really has.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Results of Descend and Ascend.
#define MMIOERR_CHUNKNOTFOUND 265u
#define MMIOERR_CANNOTSEEK 266u

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

class CRiffFile {
public:
    struct Chunk {
        uint32_t id = 0;
        uint32_t size = 0;        // data bytes (for "RIFF" and "LIST" including the form type)
        uint32_t formType = 0;    // "RIFF" and "LIST" only
        uint64_t dataOffset = 0;  // where the data starts (for "RIFF" and "LIST" at the form type)
    };

    CRiffFile() = default;
    CRiffFile(const CRiffFile&) = delete;
    CRiffFile& operator=(const CRiffFile&) = delete;
    ~CRiffFile() { Close(); }

    // The bytes must outlive the reader.
    bool OpenMemory(const void* data, uint64_t size);
    bool OpenFile(const char* path);
    void Close();
    bool IsOpen() const { return m_pMemory || m_pFile; }

    // Reads the chunk header at the current position. With `parent`, the chunk must lie inside it; with
    // a nonzero `findId`, chunks of other ids are skipped until one with that id. A "RIFF" or "LIST"
    // chunk's form type is read too. Afterwards the position is at the chunk's data (after a form type).
    // 0 or MMIOERR_CHUNKNOTFOUND.
    unsigned Descend(Chunk& chunk, const Chunk* parent, uint32_t findId = 0);
    // Moves past the chunk's data and pad byte. 0 or MMIOERR_CANNOTSEEK.
    unsigned Ascend(const Chunk& chunk);

    // Copies up to `count` bytes from the position; returns how many there were.
    uint64_t Read(void* destination, uint64_t count);
    bool Seek(uint64_t position);
    uint64_t Tell() const { return m_position; }
    uint64_t Size() const { return m_size; }

private:
    bool ReadWord(uint32_t& value) { return Read(&value, 4) == 4; }

    const uint8_t* m_pMemory = nullptr;
    FILE* m_pFile = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};
