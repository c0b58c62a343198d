// Outcomes of shader compilations kept across runs in the user's cache folder, one file each. A file is
// named by the SHA-256 of everything that decides its outcome (the kind of compilation and its whole input
// text) and holds that input too, so that it is only ever taken for exactly the input that made it. The
// folder is per build of the program (its GNU build id): another build may compile differently. The cache
// is off until a program switches it on; a file that cannot be read or written is a miss, never an error.
#pragma once

#include <string>
#include <string_view>

namespace Platform::D3DX {

// "$XDG_CACHE_HOME/quillmere/shaders/<build id>"; empty when the program carries no build id.
std::string DefaultCompileCacheFolder();

// Keeps the outcomes in `folder` from now on; an empty folder switches the cache off.
void EnableCompileCache(const std::string& folder);

// The outcome kept for that input, when there is one.
bool LookUpCompiled(std::string_view kind, std::string_view input, std::string& outcome);
void StoreCompiled(std::string_view kind, std::string_view input, std::string_view outcome);

}  // namespace Platform::D3DX
