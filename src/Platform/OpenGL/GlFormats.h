// How each Direct3D 9 format is stored in OpenGL: the internal format, the upload format and type that
// read Direct3D's memory layout unchanged where OpenGL has a matching packed layout, a converter for the
// few layouts it lacks, and the swizzle that gives missing channels Direct3D's defaults.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

namespace Platform::GL {

// Converts `count` pixels from the Direct3D layout into the upload layout (and back for read-back).
using PixelConverter = void (*)(const uint8_t* source, uint8_t* destination, size_t count);

// The memory layout facts (bytes, compressed, depth, stencil) are the device layer's own, from
// D3D9Formats.h.
struct FormatInfo {
    uint32_t format;  // D3DFORMAT value
    uint8_t bytes;    // bytes per pixel, or per 4x4 block when compressed
    bool compressed;
    GLenum internalFormat;
    GLenum uploadFormat;  // for compressed formats unused
    GLenum uploadType;
    GLint swizzle[4];
    PixelConverter toGl;    // null when the Direct3D layout uploads as it is
    PixelConverter fromGl;  // inverse of toGl for read-back; null when not needed
    uint8_t glBytes;        // bytes per pixel of the converted layout
    bool renderTarget;      // usable as colour attachment
    bool depth;             // a depth (or depth-stencil) format
    bool stencil;
};

// Null for formats the layer does not support (palettes, YUV, ...).
const FormatInfo* FindFormat(uint32_t format);

// The internal format that keeps every bit of the format's layout, for textures whose locks read their
// levels back: the X8 formats are stored without their unused byte (see GlFormats.cpp), which a lock
// must give back as it was written.
GLenum WholeInternalFormat(const FormatInfo& info);

// Whether every value read from a texture of this format lies within 0..1: true of the unsigned normalised
// formats; signed and floating-point ones may read outside.
bool ReadsWithinUnitRange(const FormatInfo& info);

// Bytes of one row of blocks (compressed) or pixels, as LockRect reports it.
uint32_t RowPitch(const FormatInfo& info, uint32_t width);
// Rows of blocks or pixels of a level of the given height.
uint32_t RowCount(const FormatInfo& info, uint32_t height);
size_t LevelSize(const FormatInfo& info, uint32_t width, uint32_t height);

}  // namespace Platform::GL
