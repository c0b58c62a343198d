/*
 * Feeds a storage file to the protobuf parser in reads of at most kBufferSize bytes. It tracks the
 * bytes handed out and the bytes left against the file size taken when the stream is made, and it
 * moves the file's position whenever bytes are given back or skipped.
 */
#include "Scene/Pack/StorageFileInputStream.h"

#include <algorithm>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_Buffer(kBufferSize, 0), m_Remaining(file->GetSize())
{}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_Remaining <= 0 || m_bFailed)
        return false;
    const auto count = static_cast<unsigned>(std::min<int64_t>(kBufferSize, m_Remaining));
    const DWORD before = m_pFile->Tell();
    m_pFile->Read(m_Buffer.data(), count);
    // How far Tell moved is the number of bytes actually delivered.
    if (m_pFile->Tell() - before != count) {
        // A file that delivers less than it said it holds: stale buffer bytes must never reach the parser.
        m_bFailed = true;
        m_Remaining = 0;
        return false;
    }
    *data = m_Buffer.data();
    *size = static_cast<int>(count);
    m_Position += count;
    m_Remaining -= count;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    // Moving the file back makes the next Next read the returned bytes from the file again, rather
    // than from the buffer. For example, if the parser used 4 MiB of a 10 MiB chunk, the next read
    // starts right after those 4 MiB.
    m_pFile->Seek(m_pFile->Tell() - static_cast<DWORD>(count));
    m_Position -= count;
    m_Remaining += count;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0 || count >= m_Remaining)
        return false;
    m_pFile->Seek(m_pFile->Tell() + static_cast<DWORD>(count));
    m_Position += count;
    m_Remaining -= count;
    return true;
}
