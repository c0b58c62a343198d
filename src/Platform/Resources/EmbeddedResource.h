// How a program's embedded resources enter the resource table. Only the code that
// quillmere_add_resources generates uses this; everything else reads resources through Resources.h.
#pragma once

#include <cstddef>

namespace Platform {

// One resource as the generated table describes it. A type or name is numbered when its text is null
// (the number is then 1..65535) and named otherwise. The bytes run from begin up to end (exclusive);
// both are labels of the generated assembler file. Every member is a constant, so a table of these is
// complete before any code of the program runs.
struct EmbeddedResource {
    const char* typeText;
    unsigned typeNumber;
    const char* nameText;
    unsigned nameNumber;
    const unsigned char* begin;
    const unsigned char* end;
};

// Adds a program's resources to its table. The array must live as long as the program (the generated
// table is a constant). When a type and name are already there, the first registration is kept.
void RegisterEmbeddedResources(const EmbeddedResource* resources, size_t count);

}  // namespace Platform
