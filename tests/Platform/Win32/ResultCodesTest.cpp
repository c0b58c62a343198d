/*
 * Pins the Windows type sizes and HRESULT values that the Linux build defines: the sizes at
 * compile time and the codes at run time. Each code is compared as an unsigned 32-bit pattern.
 * SUCCEEDED must accept S_FALSE, and HRESULT_FROM_WIN32 must map ERROR_ACCESS_DENIED onto
 * E_ACCESSDENIED.
 */
#include <gtest/gtest.h>

#include "Platform/Win32/ResultCodes.h"

// Windows' 32-bit sizes must hold on a 64-bit Linux build: stored files and registry DWORDs rely on them.
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(HRESULT) == 4 && sizeof(WORD) == 2);
// SYSTEMTIME is eight WORDs and GUID one DWORD, two WORDs and eight bytes, so each comes to 16
// bytes.
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16 && sizeof(GUID) == 16);

TEST(ResultCodes, HaveTheirDocumentedValues)
{
    struct Case {
        HRESULT code;
        uint32_t expected;
    } cases[] = {
        {E_FAIL, 0x80004005u},
        {E_OUTOFMEMORY, 0x8007000Eu},
        {E_INVALIDARG, 0x80070057u},
        {E_NOTIMPL, 0x80004001u},
        {D3DERR_DEVICELOST, 0x88760868u},
        {D3DERR_DEVICENOTRESET, 0x88760869u},
        {D3DERR_NOTAVAILABLE, 0x8876086Au},
        {D3DERR_INVALIDCALL, 0x8876086Cu},
        {D3DERR_OUTOFVIDEOMEMORY, 0x8876017Cu},
        {D3DERR_WASSTILLDRAWING, 0x8876021Cu},
        {D3DOK_NOAUTOGEN, 0x0876086Fu},
        {D3DXERR_INVALIDDATA, 0x88760B59u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.expected);
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(D3DERR_INVALIDCALL));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
}
