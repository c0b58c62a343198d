/*
 * Checks MultiByteToWideChar and WideCharToMultiByte, converting among code pages 1251 and 1252,
 * the ANSI page, UTF-8 and wide strings. Two helpers wrap the two-call pattern: a size query, then
 * a conversion into a buffer of exactly that size. Most tests compare those helpers' results with
 * expected text. The rest call the functions directly to check return counts, what lands in short
 * buffers, and the last-error code, which they clear first with SetLastError. Cases that use
 * CP_ACP rely on the ANSI page being 1252, which the final test asserts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Win32/CodePages.h"
#include "Platform/Win32/Errors.h"

namespace {

std::wstring ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0)
{
    // The length is passed explicitly rather than as -1, so no terminator is counted and the
    // result's size equals its character count. If the size query fails, needed is 0 and the
    // function returns an empty string, so the caller's comparison is what reports the failure.
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    // The second call must write exactly as many units as the query promised; a smaller count
    // would leave trailing NULs in the returned string.
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), needed),
              needed);
    return wide;
}

std::string ToBytes(UINT codePage, const std::wstring& wide, DWORD flags = 0, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr)
{
    const int size = static_cast<int>(wide.size());
    // defaultChar and usedDefault go to both calls, so usedDefault ends up holding whatever the
    // real conversion reported.
    const int needed = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, defaultChar, usedDefault);
    std::string bytes(static_cast<size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), needed, defaultChar, usedDefault),
              needed);
    return bytes;
}

}  // namespace

// Each case is checked four ways: page to wide, wide back to page, wide to UTF-8 and UTF-8 back to
// wide.
TEST(CodePages, TextsRoundTripThroughWideAndUtf8)
{
    struct Case {
        UINT codePage;
        std::string bytes;  // in the code page
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {1251,
         "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xEB\xEA\xE0 \xB9"
         "5",
         L"Привет, ёлка №5", "Привет, ёлка №5"},
        {1252,
         "Fran\xE7"
         "ais \x80"
         "5 \x93"
         "Stra\xDF"
         "e\x94",
         L"Français €5 “Straße”", "Français €5 “Straße”"},
        {CP_ACP,
         "Gr\xFC\xDF"
         "e",
         L"Grüße", "Grüße"},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with its code page.
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.wide);
        EXPECT_EQ(ToBytes(c.codePage, c.wide), c.bytes);
        EXPECT_EQ(ToBytes(CP_UTF8, c.wide), c.utf8);
        EXPECT_EQ(ToWide(CP_UTF8, c.utf8), c.wide);
    }
}

TEST(CodePages, EverySingleByteSurvivesARoundTrip)
{
    for (UINT codePage : {1251u, 1252u}) {
        std::string all;
        // Byte 0 is included too; the explicit length in ToWide stops it from acting as a
        // terminator.
        for (int byte = 0; byte < 256; ++byte)
            all += static_cast<char>(byte);
        const std::wstring wide = ToWide(codePage, all);
        // Exactly 256 units shows that every byte maps to one wide character, with no byte dropped
        // or expanded.
        ASSERT_EQ(wide.size(), 256u);
        // WC_NO_BEST_FIT_CHARS makes the reverse trip exact, so an approximate mapping for any
        // byte would show up as a mismatch.
        EXPECT_EQ(ToBytes(codePage, wide, WC_NO_BEST_FIT_CHARS), all) << codePage;
    }
    // Bytes that 1252 leaves undefined stand for the control character of the same number.
    EXPECT_EQ(ToWide(1252, "\x81\x8D"), std::wstring(L"\u0081\u008D"));
}

TEST(CodePages, CharactersBeyondTheBasicPlaneTakeOneUnit)
{
    const std::string smile = "\xF0\x9F\x98\x80";
    // Four UTF-8 bytes must give one wide unit holding the full code point, not a surrogate pair.
    EXPECT_EQ(ToWide(CP_UTF8, smile), std::wstring(1, static_cast<wchar_t>(0x1F600)));
    EXPECT_EQ(ToBytes(CP_UTF8, std::wstring(1, static_cast<wchar_t>(0x1F600))), smile);
}

TEST(CodePages, SizeQueriesAndShortBuffers)
{
    // Each Cyrillic letter takes two UTF-8 bytes, so 6 letters need 12 bytes.
    const char* text = "Привет";                                          // 6 characters, 12 bytes of UTF-8
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 7);  // with the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 12, nullptr, 0), 6);

    wchar_t wide[8];
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 8), 7);
    EXPECT_STREQ(wide, L"Привет");

    wchar_t shortWide[4] = {L'x', L'x', L'x', L'x'};
    SetLastError(ERROR_SUCCESS);
    // 7 units are needed but only 3 fit, so the call returns 0, yet it still writes the first 3
    // units and leaves the fourth slot untouched.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, shortWide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::wstring(shortWide, 4), std::wstring(L"При") + L'x');  // what fits, nothing beyond

    // 12 bytes plus the terminator give 13, while in 1251 each letter is one byte, giving 6 + 1 =
    // 7.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"Привет", -1, nullptr, 0, nullptr, nullptr), 13);
    EXPECT_EQ(WideCharToMultiByte(1251, 0, L"Привет", -1, nullptr, 0, nullptr, nullptr), 7);

    // A short UTF-8 buffer receives whole characters only.
    char shortBytes[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    SetLastError(ERROR_SUCCESS);
    // Two letters fill 4 of the 5 bytes; the third letter would need bytes 5 and 6, so it is left
    // out entirely and both trailing 'x' remain.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"Привет", -1, shortBytes, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(shortBytes, 6), "Пр"
                                          "xx");
}

TEST(CodePages, UnmappableCharactersBecomeTheDefaultCharacter)
{
    BOOL usedDefault = FALSE;
    // With no defaultChar given, '?' replaces the character 1252 lacks.
    EXPECT_EQ(ToBytes(1252, L"a中b", 0, &usedDefault), "a?b");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(ToBytes(CP_ACP, L"Жук", 0, &usedDefault, "*"), "***");
    EXPECT_TRUE(usedDefault);
    // Reusing usedDefault after it was TRUE shows the call resets it to FALSE when every character
    // maps.
    EXPECT_EQ(ToBytes(1251, L"Жук", 0, &usedDefault), "\xC6\xF3\xEA");
    EXPECT_FALSE(usedDefault);

    // Accented letters the page lacks fall back to their base letter, unless best fit is switched off.
    EXPECT_EQ(ToBytes(1252, L"Āč", 0, &usedDefault), "Ac");
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(ToBytes(1252, L"Āč", WC_NO_BEST_FIT_CHARS, &usedDefault), "??");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePages, InvalidUnicodeIsReplacedOrRefused)
{
    // A truncated sequence is one replacement; bytes that can never start a sequence are one each.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xE2\x82"
                              "b"),
              std::wstring(L"a\uFFFDb"));
    // An overlong two-byte form is not shortened into a character: each of its bytes becomes its
    // own replacement.
    EXPECT_EQ(ToWide(CP_UTF8, "\xC0\xAF"
                              "c"),
              std::wstring(L"\uFFFD\uFFFDc"));
    EXPECT_EQ(ToWide(CP_UTF8, "\xED\xA0\x80"), std::wstring(L"\uFFFD\uFFFD\uFFFD"));  // an encoded surrogate
    // A sequence cut off at the end of the input still yields one replacement.
    EXPECT_EQ(ToWide(CP_UTF8, "end\xF0\x9F"), std::wstring(L"end\uFFFD"));

    wchar_t out[8];
    SetLastError(ERROR_SUCCESS);
    // With MB_ERR_INVALID_CHARS, the same truncated input is refused instead of replaced.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                  "a\xE2\x82"
                                  "b",
                                  4, out, 8),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
    // A lone surrogate encodes as the three UTF-8 bytes of the replacement character.
    EXPECT_EQ(ToBytes(CP_UTF8, L"x" + loneSurrogate), "x\xEF\xBF\xBD");
    char bytes[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate.data(), 1, bytes, 8, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

// The old five- and six-byte forms and values beyond U+10FFFF are no characters: each byte of them is one
// replacement, and they never come out of a conversion back to UTF-8.
TEST(CodePages, ValuesBeyondUnicodeAreNoCharacters)
{
    struct Case {
        const char* bytes;
        // Equals the byte length of bytes, one replacement per byte.
        size_t replacements;
    };
    const Case cases[] = {
        {"\xF4\x90\x80\x80", 4},          // U+110000
        {"\xF7\xBF\xBF\xBF", 4},          // U+1FFFFF
        {"\xF8\x88\x80\x80\x80", 5},      // five bytes
        {"\xFC\x84\x80\x80\x80\x80", 6},  // six bytes
    };
    for (const Case& c : cases) {
        const std::wstring wide = ToWide(CP_UTF8, c.bytes);
        EXPECT_EQ(wide, std::wstring(c.replacements, L'\uFFFD')) << c.bytes;
        std::string back;
        for (size_t i = 0; i < c.replacements; ++i)
            back += "\xEF\xBF\xBD";
        EXPECT_EQ(ToBytes(CP_UTF8, wide), back);
        wchar_t out[8];
        // Passing -1 makes the terminator part of the input; the invalid bytes before it must
        // still make the strict call fail.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes, -1, out, 8), 0);
    }

    // Wide units above U+10FFFF each become one replacement when converted to UTF-8.
    const std::wstring beyond = {L'a', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x7FFFFFFF), L'b'};
    EXPECT_EQ(ToBytes(CP_UTF8, beyond), "a\xEF\xBF\xBD\xEF\xBF\xBD"
                                        "b");
    // Valid characters of four, two and three UTF-8 bytes still encode normally next to the
    // invalid cases.
    EXPECT_EQ(ToBytes(CP_UTF8, L"\U0001F600\u00E9\u20AC"), "\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC");
}

TEST(CodePages, InvalidCallsFailWithTheirErrorCode)
{
    wchar_t wide[8];
    char bytes[8];
    BOOL usedDefault = FALSE;
    struct Case {
        const char* what;
        // std::function lets one table hold calls to both functions; the lambdas capture the
        // buffers by reference.
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"empty input", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"null input", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"negative count", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"null output", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -1, nullptr, 8); }, ERROR_INVALID_PARAMETER},
        {"unknown page", [&] { return MultiByteToWideChar(12345, 0, "a", -1, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"multi-byte page", [&] { return MultiByteToWideChar(932, 0, "a", -1, wide, 8); }, ERROR_INVALID_PARAMETER},
        {"UTF-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, wide, 8); },
         ERROR_INVALID_FLAGS},
        {"UTF-8 default", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", -1, bytes, 8, nullptr, &usedDefault); },
         ERROR_INVALID_PARAMETER},
        {"page flags",
         [&] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, L"a", -1, bytes, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        // Clearing the error first makes sure the code checked below comes from this call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.what;
    }
    // The CP_ACP cases above depend on this ANSI page.
    EXPECT_EQ(GetACP(), 1252u);
}
