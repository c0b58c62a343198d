/*
 * Keeps compiled shader outcomes on disk, one file per kind and input, named by the hex SHA-256 of
 * the kind, a zero byte and the input. StoreCompiled lays out the fields with CWorkFields and puts
 * the magic and the SHA-256 of those fields in front. It writes the result to a temporary file and
 * renames it into place. LookUpCompiled reads a file back through ReadCompiledEntry, which checks
 * magic and digest, then compares the stored kind and input and runs the caller's check on the
 * outcome. The folder is shared state behind one mutex; while it is empty every path is empty and
 * both calls do nothing.
 */
#include "Platform/D3DX/CompileCache.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>
#include <utility>

#include "Platform/D3DX/IsolatedWork.h"
#include "Platform/Win32/Diagnostics.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/KnownFolders.h"

namespace Platform::D3DX {

namespace {

// The magic, the SHA-256 of the fields, then the fields: kind, input and outcome.
constexpr char kMagic[] = "QMSC2\n";
// sizeof counts the terminating zero, which the file does not hold, so the magic is six bytes.
constexpr size_t kMagicLength = sizeof kMagic - 1;
// The byte length of a SHA-256 digest; Sha256 hands back nothing of any other length.
constexpr size_t kDigestLength = 32;
// Larger files are not ours: no compiled shader comes near.
constexpr uint64_t kLargestFile = 64u << 20;

// A function-local static, so the mutex exists on first use whatever order the statics of other
// files start in.
std::mutex& CacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by CacheMutex; empty means the cache is off.
std::string& CacheFolder()
{
    static std::string folder;
    return folder;
}

// Lowercase hex, two digits per byte, high nibble first: the byte 0x3f gives "3f", and a 32-byte
// digest gives 64 characters.
std::string Hex(const unsigned char* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// The GNU build id of the program: the first object dl_iterate_phdr reports is the program itself.
int ReadBuildId(dl_phdr_info* info, size_t, void* data)
{
    auto* id = static_cast<std::string*>(data);
    // The outer loop stops once a build id has been found, since id is then no longer empty.
    for (int i = 0; i < info->dlpi_phnum && id->empty(); ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        // Notes are read where the segment is loaded: the object's load bias plus the segment's
        // virtual address.
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        const char* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to four bytes: a name size of 4 ("GNU" and its
            // zero) puts the descriptor right after it, while a size of 5 would skip 8.
            const char* descriptor = name + ((note->n_namesz + 3) & ~3u);
            // The descriptor must lie wholly inside the segment before it is read.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                descriptor + note->n_descsz <= end) {
                *id = Hex(reinterpret_cast<const unsigned char*>(descriptor), note->n_descsz);
                break;
            }
            // Steps past the padded descriptor to the next note header.
            at = descriptor + ((note->n_descsz + 3) & ~3u);
        }
    }
    // A nonzero return stops dl_iterate_phdr after the first object it reports.
    return 1;  // only the program itself
}

// The SHA-256 of the parts one after the other; empty when libcrypto fails.
std::string Sha256(std::initializer_list<std::string_view> parts)
{
    // A null context makes every later step a no-op through hashed, and EVP_MD_CTX_free does
    // nothing with null.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool hashed = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    for (std::string_view part : parts)
        hashed = hashed && EVP_DigestUpdate(context, part.data(), part.size()) == 1;
    // The digest counts only when its length is the 32 bytes the file format expects.
    hashed = hashed && EVP_DigestFinal_ex(context, digest, &length) == 1 && length == kDigestLength;
    EVP_MD_CTX_free(context);
    return hashed ? std::string(reinterpret_cast<const char*>(digest), length) : std::string();
}

std::string FileName(std::string_view kind, std::string_view input)
{
    // The zero byte keeps the pair apart: kind "ab" with input "c" and kind "a" with input "bc"
    // hash different bytes.
    const std::string digest = Sha256({kind, std::string_view("", 1), input});
    return Hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

std::string FolderNow()
{
    // A copy taken under the lock, so the caller works on one folder even if another thread
    // switches the cache meanwhile.
    std::lock_guard<std::mutex> lock(CacheMutex());
    return CacheFolder();
}

// Loops because write may take fewer bytes than offered; an interrupted call is retried, and a
// zero or failing write gives false.
bool WriteWhole(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

// Reports a damaged file once per run and removes it; the compilation then runs again and stores its
// outcome in its place.
void DiscardDamaged(const std::string& path)
{
    // Paths reported in this run, guarded by the same mutex as the folder.
    static std::set<std::string> reported;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        first = reported.insert(path).second;
    }
    // Only the first sighting of a path is reported, but the file is removed every time.
    if (first)
        ReportDiagnostic("The shader cache file %s is damaged; it is removed and the shader compiled again",
                         path.c_str());
    unlink(path.c_str());
}

}  // namespace

std::string DefaultCompileCacheFolder()
{
    std::string buildId;
    dl_iterate_phdr(&ReadBuildId, &buildId);
    // Without a build id no folder separates one build from another, so the cache stays off.
    if (buildId.empty())
        return {};
    return ProductFolder(XdgCacheHome()) + "/shaders/" + buildId;
}

void EnableCompileCache(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(CacheMutex());
    CacheFolder() = folder;
}

std::string CompiledEntryPath(std::string_view kind, std::string_view input)
{
    const std::string folder = FolderNow();
    // The hash is taken only while the cache is on; an empty name from a failed hash also gives an
    // empty path.
    const std::string name = folder.empty() ? std::string() : FileName(kind, input);
    return name.empty() ? std::string() : folder + "/" + name;
}

bool ReadCompiledEntry(const std::string& path, std::string& kind, std::string& input, std::string& outcome)
{
    std::string bytes;
    // ReadRegularFile is given kLargestFile as its limit; the bytes must then hold at least magic
    // plus digest and begin with the magic.
    if (!ReadRegularFile(path, kLargestFile, &bytes) || bytes.size() < kMagicLength + kDigestLength ||
        bytes.compare(0, kMagicLength, kMagic) != 0)
        return false;
    const std::string_view fieldBytes = std::string_view(bytes).substr(kMagicLength + kDigestLength);
    // The stored digest is compared with the SHA-256 of everything after it; an empty digest from
    // a libcrypto failure never matches the 32 stored bytes.
    if (bytes.compare(kMagicLength, kDigestLength, Sha256({fieldBytes})) != 0)
        return false;
    CWorkFields fields{std::string(fieldBytes)};
    // Exactly three fields and nothing after them.
    return fields.Next(kind) && fields.Next(input) && fields.Next(outcome) && fields.AtEnd();
}

bool LookUpCompiled(std::string_view kind, std::string_view input, const CompiledOutcomeCheck& sound,
                    std::string& outcome)
{
    const std::string path = CompiledEntryPath(kind, input);
    // A missing file is a plain miss; only a file that exists and fails a check is treated as
    // damaged.
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return false;
    std::string storedKind, storedInput, storedOutcome;
    // Kind and input are compared in full, so two inputs whose names collide never get each
    // other's outcome.
    if (!ReadCompiledEntry(path, storedKind, storedInput, storedOutcome) || storedKind != kind ||
        storedInput != input || !sound(storedOutcome)) {
        DiscardDamaged(path);
        return false;
    }
    outcome = std::move(storedOutcome);
    return true;
}

void StoreCompiled(std::string_view kind, std::string_view input, std::string_view outcome)
{
    const std::string path = CompiledEntryPath(kind, input);
    // The folder is the path up to its last slash; it has to exist before mkostemp can make the
    // temporary file in it.
    if (path.empty() || !CreateFolders(path.substr(0, path.rfind('/'))))
        return;
    CWorkFields fields;
    fields.Add(kind).Add(input).Add(outcome);
    const std::string digest = Sha256({fields.Bytes()});
    if (digest.empty())
        return;
    // Magic, then the 32-byte digest of the field bytes, then the field bytes: the layout
    // ReadCompiledEntry splits apart.
    const std::string bytes = kMagic + digest + fields.Bytes();
    // Written aside and renamed into place, so that another run never reads half a file.
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X with a unique suffix and opens the file; O_CLOEXEC keeps it out
    // of any program started by exec.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    const bool written = WriteWhole(fd, bytes);
    // On any failure the temporary file is removed so no stray file stays beside the entry; after
    // a successful rename it no longer exists under that name.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0)
        unlink(temporary.c_str());
}

}  // namespace Platform::D3DX
