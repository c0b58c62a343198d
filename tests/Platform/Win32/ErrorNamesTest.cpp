/*
 * Checks DXGetErrorStringA and DXGetErrorDescriptionA, which turn an HRESULT into its symbolic
 * name and into a sentence, across generic COM codes, Direct3D, D3DX and DirectSound codes, and
 * Win32 errors wrapped by HRESULT_FROM_WIN32. A value that matches none of them, such as a bare
 * Win32 number or an unlisted code in a known facility, gives "Unknown" from both functions.
 * Including Win32.h alongside also makes the test compile every platform header together.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Win32.h"  // the umbrella must build with every header together

TEST(ErrorNames, CodesHaveTheirSymbolicNames)
{
    // Codes with the same value get one name: D3D_OK reads as S_OK, and the wrapped
    // ERROR_ACCESS_DENIED reads as E_ACCESSDENIED.
    struct Case {
        HRESULT code;
        const char* name;
    } cases[] = {
        {S_OK, "S_OK"},
        {D3D_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_FAIL, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {D3DERR_DEVICEHUNG, "D3DERR_DEVICEHUNG"},
        {D3DOK_NOAUTOGEN, "D3DOK_NOAUTOGEN"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {D3DXERR_CANNOTREMOVELASTITEM, "D3DXERR_CANNOTREMOVELASTITEM"},
        {static_cast<HRESULT>(0x88780096u), "DSERR_BUFFERLOST"},
        {static_cast<HRESULT>(0x8878000Au), "DSERR_ALLOCATED"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
        {static_cast<HRESULT>(0x80070003u), "ERROR_PATH_NOT_FOUND"},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "E_ACCESSDENIED"},
        {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), "ERROR_ALREADY_EXISTS"},
        {static_cast<HRESULT>(0x80070000u | ERROR_RESOURCE_NAME_NOT_FOUND), "ERROR_RESOURCE_NAME_NOT_FOUND"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DXGetErrorStringA(c.code), c.name) << std::hex << c.code;
}

TEST(ErrorNames, UnknownCodesSayUnknown)
{
    // Neither a bare Win32 code nor a code of a known facility with an unknown number has a name.
    for (HRESULT code :
         {static_cast<HRESULT>(ERROR_FILE_NOT_FOUND), MAKE_D3DHRESULT(9999), static_cast<HRESULT>(0x12345678)}) {
        EXPECT_STREQ(DXGetErrorStringA(code), "Unknown") << std::hex << code;
        EXPECT_STREQ(DXGetErrorDescriptionA(code), "Unknown") << std::hex << code;
    }
}

TEST(ErrorNames, KnownCodesHaveADescription)
{
    for (HRESULT code :
         {S_OK, E_FAIL, D3DERR_DEVICELOST, D3DXERR_INVALIDMESH, HRESULT_FROM_WIN32(ERROR_NO_MORE_FILES)}) {
        const std::string description = DXGetErrorDescriptionA(code);
        // Requiring more than five characters rules out an empty or placeholder text without
        // fixing the wording of each description.
        EXPECT_GT(description.size(), 5u) << DXGetErrorStringA(code);
        EXPECT_NE(description, "Unknown");
    }
    EXPECT_STREQ(DXGetErrorDescriptionA(D3DERR_DEVICENOTRESET), "The device is lost and can be reset now.");
}
