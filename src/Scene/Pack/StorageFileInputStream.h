// The zero-copy input stream through which the protobuf parser reads a storage file: the file is read
// front to back through one large buffer, so a pack of hundreds of megabytes is never held whole in memory
// before it is parsed.
#pragma once

#include <cstdint>
#include <vector>

#include <google/protobuf/io/zero_copy_stream.h>

#include "Utils/Storage.h"

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    // The largest single read; every Next hands out the start of a buffer of this size.
    static constexpr int kBufferSize = 10485760;

    // The file stays open and owned by the caller; it must outlive the stream.
    explicit StorageFileInputStream(Storage::IStorageFile* file);

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    // Refuses (and moves nothing) unless fewer than the remaining bytes are skipped.
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_Position; }

    // True after a read delivered fewer bytes than the file's size promised; the stream then reports its
    // end instead of handing out bytes that were never read.
    bool Failed() const { return m_bFailed; }

private:
    Storage::IStorageFile* m_pFile;
    std::vector<uint8_t> m_Buffer;
    int64_t m_Position = 0;
    int64_t m_Remaining;
    bool m_bFailed = false;
};
