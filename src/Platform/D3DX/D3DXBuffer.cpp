/*
 * Implements ID3DXBuffer as a reference-counted owner of a byte vector: MakeBuffer copies bytes
 * into a new one, MakeTextBuffer adds the terminating zero, and D3DXCreateBuffer fills one with
 * zeros.
 */
#include "Platform/D3DX/D3DXBuffer.h"

#include "Platform/Win32/ResultCodes.h"

#include <cstring>
#include <new>
#include <vector>

namespace Platform::D3DX {

namespace {

class Buffer final : public CUnknownImpl<ID3DXBuffer, IID_ID3DXBuffer> {
public:
    explicit Buffer(size_t size) : m_bytes(size) {}

    // An empty buffer reports a null pointer.
    LPVOID GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }

    uint8_t* Data() { return m_bytes.data(); }

private:
    ~Buffer() = default;
    std::vector<uint8_t> m_bytes;
};

}  // namespace

ID3DXBuffer* MakeBuffer(const void* data, size_t size)
{
    auto* buffer = new (std::nothrow) Buffer(size);
    // The copy is skipped for size 0, so data may then be null.
    if (buffer != nullptr && size > 0)
        std::memcpy(buffer->Data(), data, size);
    return buffer;
}

ID3DXBuffer* MakeTextBuffer(const std::string& text)
{
    // The extra byte copies the zero that c_str guarantees, so "ok" gives a 3-byte buffer.
    return MakeBuffer(text.c_str(), text.size() + 1);
}

}  // namespace Platform::D3DX

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer)
{
    if (ppBuffer == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> zeros(NumBytes);
    *ppBuffer = Platform::D3DX::MakeBuffer(zeros.data(), zeros.size());
    return *ppBuffer != nullptr ? S_OK : E_OUTOFMEMORY;
}
