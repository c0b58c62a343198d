/*
 * Maps result codes to their symbolic names and one-line descriptions for logging. A constant
 * table lists each code once, holding the COM, Direct3D, D3DX, DirectSound and wrapped Win32
 * codes; a compile-time check rejects any value that appears twice. Both lookups scan the table
 * linearly with Find and return the shared "Unknown" text when nothing matches, so callers always
 * get a usable static string and never a null pointer.
 */
#include "Platform/Win32/ErrorNames.h"

namespace {

// One row of the table: a code with its name and its description, both pointing to static string
// literals.
struct ErrorName {
    // Compared for exact equality by Find, so a code differs from its wrapped or unwrapped form.
    HRESULT code;
    // The name as written in the source, produced by stringizing in the macros below.
    const char* name;
    const char* description;
};

// DirectSound's facility; its codes have no header of their own in this layer.
constexpr HRESULT DirectSoundError(uint32_t code)
{
    // Severity 1 marks a failure code in the DirectSound facility; the number passed in becomes
    // the low code bits.
    return MAKE_HRESULT(1, 0x878, code);
}

constexpr HRESULT DirectSoundStatus(uint32_t code)
{
    // Severity 0 gives a success code in the same facility, used here for partial successes.
    return MAKE_HRESULT(0, 0x878, code);
}

// Stringizing the code argument makes the stored name the exact token whose value is stored, so
// the two cannot drift apart.
#define QUILLMERE_NAME(code, description)                                                                              \
    {                                                                                                                  \
        code, #code, description                                                                                       \
    }
// Stores the wrapped HRESULT value but the bare Win32 name, so a lookup must pass the code after
// HRESULT_FROM_WIN32 has been applied.
#define QUILLMERE_WIN32_NAME(code, description)                                                                        \
    {                                                                                                                  \
        HRESULT_FROM_WIN32(code), #code, description                                                                   \
    }

// Each value appears once. Where two names share a value (D3D_OK and S_OK, DSERR_GENERIC and E_FAIL,
// HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) and E_ACCESSDENIED, ...) the general COM name stands for it.
constexpr ErrorName kNames[] = {
    QUILLMERE_NAME(S_OK, "The operation completed successfully."),
    QUILLMERE_NAME(S_FALSE, "The call succeeded with a negative answer."),
    QUILLMERE_NAME(E_NOTIMPL, "The function is not implemented."),
    QUILLMERE_NAME(E_NOINTERFACE, "The interface is not supported."),
    QUILLMERE_NAME(E_POINTER, "A pointer is not valid."),
    QUILLMERE_NAME(E_ABORT, "The operation was aborted."),
    QUILLMERE_NAME(E_FAIL, "Unspecified error."),
    QUILLMERE_NAME(E_UNEXPECTED, "Unexpected failure."),
    QUILLMERE_NAME(E_ACCESSDENIED, "Access is denied."),
    QUILLMERE_NAME(E_HANDLE, "The handle is not valid."),
    QUILLMERE_NAME(E_OUTOFMEMORY, "Ran out of memory."),
    QUILLMERE_NAME(E_INVALIDARG, "One or more arguments are not valid."),
    {static_cast<HRESULT>(0x8000000Au), "E_PENDING", "The data needed to complete the operation is not yet available."},
    {static_cast<HRESULT>(0x80040110u), "CLASS_E_NOAGGREGATION", "The class does not support aggregation."},
    {static_cast<HRESULT>(0x80040111u), "CLASS_E_CLASSNOTAVAILABLE", "The class factory cannot supply the class."},
    {static_cast<HRESULT>(0x80040154u), "REGDB_E_CLASSNOTREG", "The class is not registered."},
    {static_cast<HRESULT>(0x800401F0u), "CO_E_NOTINITIALIZED", "The component library has not been initialized."},

    QUILLMERE_NAME(D3DERR_WRONGTEXTUREFORMAT, "The pixel format of the texture surface is not valid."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDCOLOROPERATION,
                   "The device does not support a texture-blending operation for colour values."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDCOLORARG,
                   "The device does not support a texture-blending argument for colour values."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDALPHAOPERATION,
                   "The device does not support a texture-blending operation for alpha values."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDALPHAARG,
                   "The device does not support a texture-blending argument for alpha values."),
    QUILLMERE_NAME(D3DERR_TOOMANYOPERATIONS,
                   "More texture-filtering operations were requested than the device supports."),
    QUILLMERE_NAME(D3DERR_CONFLICTINGTEXTUREFILTER, "The current texture filters cannot be used together."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDFACTORVALUE, "The device does not support the texture factor value."),
    QUILLMERE_NAME(D3DERR_CONFLICTINGRENDERSTATE, "The current render states cannot be used together."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDTEXTUREFILTER, "The device does not support the texture filter."),
    QUILLMERE_NAME(D3DERR_CONFLICTINGTEXTUREPALETTE, "The current textures cannot be used together."),
    QUILLMERE_NAME(D3DERR_DRIVERINTERNALERROR, "Internal driver error."),
    QUILLMERE_NAME(D3DERR_NOTFOUND, "The requested item was not found."),
    QUILLMERE_NAME(D3DERR_MOREDATA, "There is more data than the buffer can hold."),
    QUILLMERE_NAME(D3DERR_DEVICELOST, "The device is lost and cannot be reset yet."),
    QUILLMERE_NAME(D3DERR_DEVICENOTRESET, "The device is lost and can be reset now."),
    QUILLMERE_NAME(D3DERR_NOTAVAILABLE, "The device does not support the queried technique."),
    QUILLMERE_NAME(D3DERR_OUTOFVIDEOMEMORY, "Not enough display memory for the operation."),
    QUILLMERE_NAME(D3DERR_INVALIDDEVICE, "The requested device type is not valid."),
    QUILLMERE_NAME(D3DERR_INVALIDCALL, "The method call is not valid."),
    QUILLMERE_NAME(D3DERR_DRIVERINVALIDCALL, "The driver reported a call that is not valid."),
    QUILLMERE_NAME(D3DERR_WASSTILLDRAWING, "The surface is still being drawn to or copied from."),
    QUILLMERE_NAME(D3DOK_NOAUTOGEN, "Success, but the format cannot generate its mipmap levels automatically."),
    QUILLMERE_NAME(D3DERR_DEVICEREMOVED, "The display adapter has been removed."),
    QUILLMERE_NAME(D3DERR_DEVICEHUNG, "The device made the system reset the display adapter."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDOVERLAY, "The device does not support an overlay of this size or display mode."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDOVERLAYFORMAT, "The device does not support an overlay of this surface format."),
    QUILLMERE_NAME(D3DERR_CANNOTPROTECTCONTENT, "The content cannot be protected."),
    QUILLMERE_NAME(D3DERR_UNSUPPORTEDCRYPTO, "The cryptographic algorithm is not supported."),
    QUILLMERE_NAME(D3DERR_PRESENT_STATISTICS_DISJOINT, "The presentation statistics are out of sequence."),
    QUILLMERE_NAME(S_NOT_RESIDENT, "At least one allocation of the resources is on disk."),
    QUILLMERE_NAME(S_RESIDENT_IN_SHARED_MEMORY,
                   "No allocation of the resources is on disk, but one is outside display memory."),
    QUILLMERE_NAME(S_PRESENT_MODE_CHANGED, "The desktop display mode has changed."),
    QUILLMERE_NAME(S_PRESENT_OCCLUDED, "The presentation area is covered."),

    QUILLMERE_NAME(D3DXERR_CANNOTMODIFYINDEXBUFFER, "The index buffer cannot be modified."),
    QUILLMERE_NAME(D3DXERR_INVALIDMESH, "The mesh is not valid."),
    QUILLMERE_NAME(D3DXERR_CANNOTATTRSORT, "Sorting by attribute is not supported as an optimization."),
    QUILLMERE_NAME(D3DXERR_SKINNINGNOTSUPPORTED, "Skinning is not supported."),
    QUILLMERE_NAME(D3DXERR_TOOMANYINFLUENCES, "Too many influences were given."),
    QUILLMERE_NAME(D3DXERR_INVALIDDATA, "The data is not valid."),
    QUILLMERE_NAME(D3DXERR_LOADEDMESHHASNODATA, "The loaded mesh has no data."),
    QUILLMERE_NAME(D3DXERR_DUPLICATENAMEDFRAGMENT, "A fragment of that name already exists."),
    QUILLMERE_NAME(D3DXERR_CANNOTREMOVELASTITEM, "The last item cannot be removed."),

    {DirectSoundStatus(10), "DS_NO_VIRTUALIZATION", "The buffer was created with a substitute 3D algorithm."},
    {DirectSoundStatus(20), "DS_INCOMPLETE", "Success, but not all optional effects were obtained."},
    {DirectSoundError(10), "DSERR_ALLOCATED", "A resource such as a priority level is already in use."},
    {DirectSoundError(30), "DSERR_CONTROLUNAVAIL", "The requested buffer control (volume, pan, ...) is not available."},
    {DirectSoundError(50), "DSERR_INVALIDCALL", "The call is not valid in the object's current state."},
    {DirectSoundError(70), "DSERR_PRIOLEVELNEEDED", "A higher cooperative level is needed."},
    {DirectSoundError(100), "DSERR_BADFORMAT", "The wave format is not supported."},
    {DirectSoundError(120), "DSERR_NODRIVER", "No sound driver is available."},
    {DirectSoundError(130), "DSERR_ALREADYINITIALIZED", "The object is already initialized."},
    {DirectSoundError(150), "DSERR_BUFFERLOST", "The buffer memory was lost and must be restored."},
    {DirectSoundError(160), "DSERR_OTHERAPPHASPRIO", "Another application has a higher priority level."},
    {DirectSoundError(170), "DSERR_UNINITIALIZED", "The object has not been initialized."},
    {DirectSoundError(180), "DSERR_BUFFERTOOSMALL", "The buffer is too small for effects processing."},
    {DirectSoundError(190), "DSERR_DS8_REQUIRED", "A DirectSound 8 object is required."},
    {DirectSoundError(200), "DSERR_SENDLOOP", "The send effects form a loop."},
    {DirectSoundError(210), "DSERR_BADSENDBUFFERGUID", "The send effect names no valid mix-in buffer."},
    {DirectSoundError(220), "DSERR_FXUNAVAILABLE", "The requested effects are not available."},
    {DirectSoundError(4449), "DSERR_OBJECTNOTFOUND", "The requested object was not found."},

    QUILLMERE_WIN32_NAME(ERROR_INVALID_FUNCTION, "Incorrect function."),
    QUILLMERE_WIN32_NAME(ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."),
    QUILLMERE_WIN32_NAME(ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."),
    QUILLMERE_WIN32_NAME(ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."),
    QUILLMERE_WIN32_NAME(ERROR_NOT_ENOUGH_MEMORY, "Not enough memory to process this command."),
    QUILLMERE_WIN32_NAME(ERROR_BAD_FORMAT, "The program or file has a bad format."),
    QUILLMERE_WIN32_NAME(ERROR_INVALID_DATA, "The data is not valid."),
    QUILLMERE_WIN32_NAME(ERROR_NOT_SAME_DEVICE, "The file cannot be moved to a different disk drive."),
    QUILLMERE_WIN32_NAME(ERROR_NO_MORE_FILES, "There are no more files."),
    QUILLMERE_WIN32_NAME(ERROR_WRITE_FAULT, "The device cannot be written to."),
    QUILLMERE_WIN32_NAME(ERROR_READ_FAULT, "The device cannot be read from."),
    QUILLMERE_WIN32_NAME(ERROR_GEN_FAILURE, "A device attached to the system is not functioning."),
    QUILLMERE_WIN32_NAME(ERROR_SHARING_VIOLATION, "The file is in use."),
    QUILLMERE_WIN32_NAME(ERROR_HANDLE_EOF, "Reached the end of the file."),
    QUILLMERE_WIN32_NAME(ERROR_NOT_SUPPORTED, "The request is not supported."),
    QUILLMERE_WIN32_NAME(ERROR_FILE_EXISTS, "The file exists."),
    QUILLMERE_WIN32_NAME(ERROR_BROKEN_PIPE, "The pipe has been ended."),
    QUILLMERE_WIN32_NAME(ERROR_DISK_FULL, "There is not enough space on the disk."),
    QUILLMERE_WIN32_NAME(ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."),
    QUILLMERE_WIN32_NAME(ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."),
    QUILLMERE_WIN32_NAME(ERROR_INVALID_NAME, "The file name, folder name or volume label syntax is incorrect."),
    QUILLMERE_WIN32_NAME(ERROR_MOD_NOT_FOUND, "The specified module could not be found."),
    QUILLMERE_WIN32_NAME(ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."),
    QUILLMERE_WIN32_NAME(ERROR_DIR_NOT_EMPTY, "The folder is not empty."),
    QUILLMERE_WIN32_NAME(ERROR_BAD_PATHNAME, "The path name is not valid."),
    QUILLMERE_WIN32_NAME(ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."),
    QUILLMERE_WIN32_NAME(ERROR_FILENAME_EXCED_RANGE, "The file name or extension is too long."),
    QUILLMERE_WIN32_NAME(ERROR_MORE_DATA, "More data is available."),
    QUILLMERE_WIN32_NAME(ERROR_NO_MORE_ITEMS, "No more data is available."),
    QUILLMERE_WIN32_NAME(ERROR_DIRECTORY, "The folder name is not valid."),
    QUILLMERE_WIN32_NAME(ERROR_INVALID_FLAGS, "The flags are not valid."),
    QUILLMERE_WIN32_NAME(ERROR_BADDB, "The configuration registry database is corrupt."),
    QUILLMERE_WIN32_NAME(ERROR_BADKEY, "The configuration registry key is not valid."),
    QUILLMERE_WIN32_NAME(ERROR_CANTOPEN, "The configuration registry key could not be opened."),
    QUILLMERE_WIN32_NAME(ERROR_CANTREAD, "The configuration registry key could not be read."),
    QUILLMERE_WIN32_NAME(ERROR_CANTWRITE, "The configuration registry key could not be written."),
    QUILLMERE_WIN32_NAME(ERROR_REGISTRY_CORRUPT, "A registry file is corrupt."),
    QUILLMERE_WIN32_NAME(ERROR_KEY_DELETED, "The registry key has been marked for deletion."),
    QUILLMERE_WIN32_NAME(ERROR_NO_UNICODE_TRANSLATION,
                         "No mapping for the Unicode character exists in the target code page."),
    QUILLMERE_WIN32_NAME(ERROR_NOT_FOUND, "Element not found."),
    QUILLMERE_WIN32_NAME(ERROR_CANCELLED, "The operation was cancelled by the user."),
    QUILLMERE_WIN32_NAME(ERROR_TIMEOUT, "This operation returned because the timeout period expired."),
    QUILLMERE_WIN32_NAME(ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."),
    QUILLMERE_WIN32_NAME(ERROR_RESOURCE_TYPE_NOT_FOUND,
                         "The specified resource type cannot be found in the image file."),
    QUILLMERE_WIN32_NAME(ERROR_RESOURCE_NAME_NOT_FOUND,
                         "The specified resource name cannot be found in the image file."),
};

#undef QUILLMERE_NAME
#undef QUILLMERE_WIN32_NAME

// Compares every pair of distinct entries by address and code; the quadratic cost is paid only by
// the compiler, since the function is used in a static_assert.
constexpr bool AllCodesDistinct()
{
    for (const ErrorName& a : kNames)
        for (const ErrorName& b : kNames)
            if (&a != &b && a.code == b.code)
                return false;
    return true;
}
// Find stops at the first equal code, so a second entry with the same value could never be
// returned; this check makes such a table fail to compile.
static_assert(AllCodesDistinct(), "a code with two names would hide the second");

// Linear scan in table order; returns null when no entry has the code, which both public lookups
// turn into kUnknown.
const ErrorName* Find(HRESULT result)
{
    for (const ErrorName& entry : kNames)
        if (entry.code == result)
            return &entry;
    return nullptr;
}

// One shared static text for unknown codes, returned by both lookups so neither ever yields null.
constexpr const char* kUnknown = "Unknown";

}  // namespace

// For example S_OK gives "S_OK" and a code missing from the table gives "Unknown"; the pointer
// stays valid for the program's life.
const char* DXGetErrorStringA(HRESULT result)
{
    const ErrorName* entry = Find(result);
    return entry ? entry->name : kUnknown;
}

// Same lookup as the name, but returns the description field; a code missing from the table gives
// "Unknown" here too.
const char* DXGetErrorDescriptionA(HRESULT result)
{
    const ErrorName* entry = Find(result);
    return entry ? entry->description : kUnknown;
}
