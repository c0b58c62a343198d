// Outcomes of shader compilations kept across runs in the user's cache folder, one file each. A file is
// named by the SHA-256 of everything that decides its outcome (the kind of compilation and its whole input
// text) and holds that input too, so that it is only ever taken for exactly the input that made it. The
// folder is per build of the program (its GNU build id): another build may compile differently. The cache
// is off until a program switches it on; a file that cannot be read or written is a miss, never an error.
//
// A file is trusted no more than the compiler's own output: it carries the SHA-256 of everything it holds,
// checked on every read, and its outcome goes through the caller's check of what that compilation gives
// before anyone uses it. A damaged file is reported once, removed and read as a miss, so that the
// compilation runs again and stores a sound one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Platform::D3DX {

// "$XDG_CACHE_HOME/quillmere/shaders/<build id>"; empty when the program carries no build id.
std::string DefaultCompileCacheFolder();

// Keeps the outcomes in `folder` from now on; an empty folder switches the cache off.
void EnableCompileCache(const std::string& folder);

// Whether an outcome is one the compilation of that kind could have given.
using CompiledOutcomeCheck = std::function<bool(std::string_view outcome)>;

// The outcome kept for that input, when there is one and it passes `sound`.
bool LookUpCompiled(std::string_view kind, std::string_view input, const CompiledOutcomeCheck& sound,
                    std::string& outcome);
void StoreCompiled(std::string_view kind, std::string_view input, std::string_view outcome);

// The file that keeps the outcome of that input; empty while the cache is off.
std::string CompiledEntryPath(std::string_view kind, std::string_view input);

// The parts of a cache file; false unless it is whole and its digest matches what it holds.
bool ReadCompiledEntry(const std::string& path, std::string& kind, std::string& input, std::string& outcome);

}  // namespace Platform::D3DX
