/*
 * Fills a GUID from 16 bytes of the kernel's random source, copied field by field in memory order,
 * then stamps the version and variant bits. A failed or short read leaves the caller's GUID
 * untouched.
 */
#include "Platform/Win32/Guid.h"

#include <sys/random.h>

#include <cstring>

HRESULT CoCreateGuid(GUID* guid)
{
    uint8_t bytes[16];
    if (guid == nullptr || getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return E_FAIL;
    GUID made;
    memcpy(&made.Data1, bytes, 4);
    memcpy(&made.Data2, bytes + 4, 2);
    memcpy(&made.Data3, bytes + 6, 2);
    memcpy(made.Data4, bytes + 8, 8);
    // Version 4 (random) and the standard variant.
    made.Data3 = uint16_t((made.Data3 & 0x0FFF) | 0x4000);
    // The top two bits of this byte become 10, the standard variant, after Data3's top four bits
    // were set to 4.
    made.Data4[0] = uint8_t((made.Data4[0] & 0x3F) | 0x80);
    *guid = made;
    return S_OK;
}
