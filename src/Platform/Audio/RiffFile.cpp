/*
 * Reads a RIFF source, either bytes in memory or a file opened for reading, through one position
 * that Read, Seek, Descend and Ascend all share. Descend reads chunk headers from that position
 * and skips other ids. A caller descends into a chunk, reads its data with Read, then calls Ascend
 * to stand at the next header.
 */
#include "Platform/Audio/RiffFile.h"

#include <algorithm>
#include <cstring>

bool CRiffFile::OpenMemory(const void* data, uint64_t size)
{
    // Close first so an earlier file is closed and the position starts at 0.
    Close();
    if (!data)
        return false;
    m_pMemory = static_cast<const uint8_t*>(data);
    m_size = size;
    return true;
}

bool CRiffFile::OpenFile(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    m_pFile = std::fopen(path, "rb");
    if (!m_pFile)
        return false;
    if (std::fseek(m_pFile, 0, SEEK_END) != 0) {
        Close();
        return false;
    }
    // The size comes from seeking to the end, then back to the start.
    long size = std::ftell(m_pFile);
    if (size < 0 || std::fseek(m_pFile, 0, SEEK_SET) != 0) {
        Close();
        return false;
    }
    m_size = static_cast<uint64_t>(size);
    return true;
}

void CRiffFile::Close()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_pMemory = nullptr;
    m_size = 0;
    m_position = 0;
}

uint64_t CRiffFile::Read(void* destination, uint64_t count)
{
    // The inner min keeps the subtraction from wrapping; count is cut to the bytes left.
    count = std::min(count, m_size - std::min(m_position, m_size));
    if (count == 0)
        return 0;
    if (m_pMemory) {
        std::memcpy(destination, m_pMemory + m_position, count);
    } else {
        // fread may return fewer bytes; the position advances only by those.
        count = std::fread(destination, 1, count, m_pFile);
    }
    m_position += count;
    return count;
}

bool CRiffFile::Seek(uint64_t position)
{
    if (!IsOpen() || position > m_size)
        return false;
    if (m_pFile && std::fseek(m_pFile, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    m_position = position;
    return true;
}

unsigned CRiffFile::Descend(Chunk& chunk, const Chunk* parent, uint32_t findId)
{
    // Chunks are searched up to the parent's data end, else to the source's end.
    uint64_t end = parent ? parent->dataOffset + parent->size : m_size;
    for (;;) {
        Chunk found;
        if (m_position + 8 > end || !ReadWord(found.id) || !ReadWord(found.size))
            return MMIOERR_CHUNKNOTFOUND;
        found.dataOffset = m_position;
        uint64_t available = end - found.dataOffset;
        if (found.size > available) {
            if (parent)
                return MMIOERR_CHUNKNOTFOUND;
            // Only an outermost chunk is cut to the bytes really there.
            found.size = static_cast<uint32_t>(std::min<uint64_t>(available, UINT32_MAX));
        }
        bool hasForm = found.id == MakeFourCC('R', 'I', 'F', 'F') || found.id == MakeFourCC('L', 'I', 'S', 'T');
        if (findId == 0 || found.id == findId) {
            if (hasForm && (found.size < 4 || !ReadWord(found.formType)))
                return MMIOERR_CHUNKNOTFOUND;
            chunk = found;
            return 0;
        }
        // Odd sizes skip a pad byte: size 5 at offset 12 gives 18.
        uint64_t next = found.dataOffset + found.size + (found.size & 1);
        if (!Seek(std::min(next, end)))
            return MMIOERR_CHUNKNOTFOUND;
    }
}

unsigned CRiffFile::Ascend(const Chunk& chunk)
{
    // Clamped to the source size, so a missing final pad byte still succeeds.
    uint64_t next = chunk.dataOffset + chunk.size + (chunk.size & 1);
    return Seek(std::min(next, m_size)) ? 0 : MMIOERR_CANNOTSEEK;
}
