#include "Platform/Win32/CodePages.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Win32/Errors.h"

namespace {

constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kOemCodePage = 437;
constexpr wchar_t kReplacementCharacter = 0xFFFD;
constexpr char kDefaultCharacter = '?';
constexpr size_t kNoConversion = static_cast<size_t>(-1);

// An iconv conversion descriptor that closes itself.
class Converter {
public:
    Converter(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~Converter()
    {
        if (IsOpen())
            iconv_close(m_handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns false with errno set where it stopped early.
    bool Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft)
    {
        return iconv(m_handle, const_cast<char**>(&in), &inLeft, &out, &outLeft) != kNoConversion;
    }

private:
    iconv_t m_handle;
};

// A single-byte code page as a table in each direction, read once from the C library's converter.
struct SingleBytePage {
    std::array<wchar_t, 256> toWide{};
    std::unordered_map<wchar_t, unsigned char> toByte;
};

std::string IconvName(UINT codePage)
{
    return "CP" + std::to_string(codePage);
}

// Windows gives every byte of a single-byte page a character; bytes the page leaves undefined map to the
// control character of the same number. A page with lead bytes (932, 936, ...) is not single-byte.
std::unique_ptr<SingleBytePage> ReadSingleBytePage(UINT codePage)
{
    Converter converter("WCHAR_T", IconvName(codePage).c_str());
    if (!converter.IsOpen())
        return nullptr;
    auto page = std::make_unique<SingleBytePage>();
    for (int byte = 0; byte < 256; ++byte) {
        const char in[1] = {static_cast<char>(byte)};
        wchar_t out[2] = {};
        const char* inPos = in;
        size_t inLeft = 1;
        char* outPos = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof(out);
        const bool converted = converter.Convert(inPos, inLeft, outPos, outLeft);
        if (!converted && errno == EINVAL)
            return nullptr;
        const bool oneCharacter = converted && outLeft == sizeof(wchar_t);
        page->toWide[byte] = oneCharacter ? out[0] : static_cast<wchar_t>(byte);
    }
    for (int byte = 0; byte < 256; ++byte)
        page->toByte.emplace(page->toWide[byte], static_cast<unsigned char>(byte));
    return page;
}

// The tables of the pages used so far; null for a page that is not a single-byte page.
const SingleBytePage* FindSingleBytePage(UINT codePage)
{
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<SingleBytePage>> pages;
    std::lock_guard lock(mutex);
    auto found = pages.find(codePage);
    if (found == pages.end())
        found = pages.emplace(codePage, ReadSingleBytePage(codePage)).first;
    return found->second.get();
}

UINT ResolveCodePage(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return kAnsiCodePage;
    case CP_OEMCP:
        return kOemCodePage;
    default:
        return codePage;
    }
}

// The single-character transliteration of the C library's neutral UTF-8 locale, which folds accented
// Latin letters to their base letter much as Windows' best-fit tables do.
std::optional<unsigned char> BestFit(UINT codePage, wchar_t character)
{
    static const locale_t neutral = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!neutral)
        return std::nullopt;
    const locale_t previous = uselocale(neutral);
    Converter converter((IconvName(codePage) + "//TRANSLIT").c_str(), "WCHAR_T");
    char out[8] = {};
    const char* in = reinterpret_cast<const char*>(&character);
    size_t inLeft = sizeof(character);
    char* outPos = out;
    size_t outLeft = sizeof(out);
    const bool converted = converter.IsOpen() && converter.Convert(in, inLeft, outPos, outLeft);
    uselocale(previous);
    if (!converted || outPos - out != 1 || out[0] == kDefaultCharacter)
        return std::nullopt;
    return static_cast<unsigned char>(out[0]);
}

// The UTF-8 sequence at the start of bytes. A whole sequence is a well-formed character; otherwise used is
// the length of the maximal ill-formed subpart (the lead byte and those following bytes that could still have
// continued a valid sequence), and each such subpart becomes one U+FFFD.
struct Utf8Sequence {
    size_t used;
    bool whole;
};

Utf8Sequence ScanUtf8(const unsigned char* bytes, size_t length)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return {1, true};
    int continuations;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        continuations = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return {1, false};
    size_t used = 1;
    for (int i = 0; i < continuations && used < length; ++i) {
        if (bytes[used] < low || bytes[used] > high)
            break;
        ++used;
        low = 0x80;
        high = 0xBF;
    }
    return {used, used == static_cast<size_t>(continuations) + 1};
}

wchar_t DecodeSequence(const unsigned char* bytes, size_t used)
{
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    auto value = static_cast<char32_t>(bytes[0] & kLeadMask[used]);
    for (size_t i = 1; i < used; ++i)
        value = (value << 6) | (bytes[i] & 0x3F);
    return static_cast<wchar_t>(value);
}

// Decoded here rather than through the C library's converter, which still accepts the old five- and
// six-byte forms and values beyond U+10FFFF that no other part of the system expects.
bool DecodeUtf8(const char* text, size_t length, bool strict, std::wstring& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    out.clear();
    out.reserve(length);  // never more characters than bytes
    while (length > 0) {
        const Utf8Sequence sequence = ScanUtf8(bytes, length);
        if (!sequence.whole && strict) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
        out.push_back(sequence.whole ? DecodeSequence(bytes, sequence.used) : kReplacementCharacter);
        bytes += sequence.used;
        length -= sequence.used;
    }
    return true;
}

// Surrogates and values beyond U+10FFFF have no UTF-8 form; they become U+FFFD or fail the call.
bool EncodeUtf8(const wchar_t* wide, size_t count, bool strict, std::string& out)
{
    out.clear();
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        auto value = static_cast<char32_t>(wide[i]);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            if (strict) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return false;
            }
            value = kReplacementCharacter;
        }
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
            continue;
        }
        const int continuations = value < 0x800 ? 1 : value < 0x10000 ? 2 : 3;
        static constexpr unsigned char kLeadBits[] = {0, 0xC0, 0xE0, 0xF0};
        out.push_back(static_cast<char>(kLeadBits[continuations] | (value >> (6 * continuations))));
        for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6)
            out.push_back(static_cast<char>(0x80 | ((value >> shift) & 0x3F)));
    }
    return true;
}

bool CheckFlags(DWORD flags, DWORD allowed)
{
    if (flags & ~allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    return true;
}

bool Decode(UINT codePage, DWORD flags, const char* bytes, size_t length, std::wstring& out)
{
    if (codePage == CP_UTF8)
        return CheckFlags(flags, MB_ERR_INVALID_CHARS) && DecodeUtf8(bytes, length, flags & MB_ERR_INVALID_CHARS, out);
    if (!CheckFlags(flags, MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS))
        return false;
    const SingleBytePage* page = FindSingleBytePage(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out.resize(length);
    std::transform(bytes, bytes + length, out.begin(),
                   [page](char c) { return page->toWide[static_cast<unsigned char>(c)]; });
    return true;
}

bool Encode(UINT codePage, DWORD flags, const wchar_t* wide, size_t count, const char* defaultChar, bool& usedDefault,
            std::string& out)
{
    if (codePage == CP_UTF8)
        return CheckFlags(flags, WC_ERR_INVALID_CHARS) && EncodeUtf8(wide, count, flags & WC_ERR_INVALID_CHARS, out);
    if (!CheckFlags(flags, WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS))
        return false;
    const SingleBytePage* page = FindSingleBytePage(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto found = page->toByte.find(wide[i]);
        std::optional<unsigned char> byte;
        if (found != page->toByte.end())
            byte = found->second;
        else if (!(flags & WC_NO_BEST_FIT_CHARS))
            byte = BestFit(codePage, wide[i]);
        if (!byte) {
            usedDefault = true;
            byte = static_cast<unsigned char>(defaultChar ? defaultChar[0] : kDefaultCharacter);
        }
        out[i] = static_cast<char>(*byte);
    }
    return true;
}

// The shared tail of both conversions: a size query, a full copy, or as many whole characters as fit.
template <typename Char>
int Deliver(const std::basic_string<Char>& result, Char* destination, int capacity, size_t fitting)
{
    if (result.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (capacity == 0)
        return static_cast<int>(result.size());
    if (result.size() > static_cast<size_t>(capacity)) {
        std::copy_n(result.data(), fitting, destination);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(result.begin(), result.end(), destination);
    return static_cast<int>(result.size());
}

// How many leading bytes of UTF-8 text hold only whole characters within capacity bytes.
size_t WholeUtf8Prefix(const std::string& text, size_t capacity)
{
    size_t end = std::min(capacity, text.size());
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

bool ValidCounts(const void* input, int inputCount, const void* output, int outputCount)
{
    if (!input || inputCount == 0 || inputCount < -1 || outputCount < 0 || (!output && outputCount != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

UINT GetACP()
{
    return kAnsiCodePage;
}

UINT GetOEMCP()
{
    return kOemCodePage;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount)
{
    if (!ValidCounts(multiByte, multiByteCount, wide, wideCount))
        return 0;
    const size_t length = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    std::wstring result;
    if (!Decode(ResolveCodePage(codePage), flags, multiByte, length, result))
        return 0;
    return Deliver(result, wide, wideCount, std::min(result.size(), static_cast<size_t>(wideCount)));
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (!ValidCounts(wide, wideCount, multiByte, multiByteCount))
        return 0;
    codePage = ResolveCodePage(codePage);
    if (codePage == CP_UTF8 && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t count = wideCount == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
    std::string result;
    bool usedDefault = false;
    if (!Encode(codePage, flags, wide, count, defaultChar, usedDefault, result))
        return 0;
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    const size_t capacity = static_cast<size_t>(multiByteCount);
    const size_t fitting = codePage == CP_UTF8 ? WholeUtf8Prefix(result, capacity) : std::min(result.size(), capacity);
    return Deliver(result, multiByte, multiByteCount, fitting);
}
