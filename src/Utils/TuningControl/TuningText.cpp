/*
 * Reads the tokens of one line of tuning text and converts numbers between text, double, float and
 * int. The cursor borrows a string view and keeps only a position into it, so the text must
 * outlive the cursor. Each token reader remembers its start, skips blanks and moves the position
 * only on a full match. Numbers go through std::from_chars and std::to_chars, which never consult
 * the locale.
 */
#include "Utils/TuningControl/TuningText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace TuningText {

namespace {

bool IsDigit(char character)
{
    // Range comparisons stay independent of the locale and are well defined for bytes above 127,
    // unlike std::isdigit on a plain char.
    return character >= '0' && character <= '9';
}

bool IsLetter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

}  // namespace

bool IsBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n' || character == '\v' ||
           character == '\f';
}

bool IsNameCharacter(char character)
{
    return IsLetter(character) || IsDigit(character) || character == '_';
}

void CCursor::SkipBlanks()
{
    while (!AtEnd() && IsBlank(m_Text[m_Position]))
        ++m_Position;
}

bool CCursor::Literal(char character)
{
    // The one-character view points at the parameter, which lives for the whole call.
    return Literal(std::string_view(&character, 1));
}

bool CCursor::Literal(std::string_view text)
{
    const size_t start = m_Position;
    SkipBlanks();
    // substr stops at the end of the text, so a remainder shorter than the literal just compares
    // unequal.
    if (m_Text.substr(m_Position, text.size()) == text) {
        m_Position += text.size();
        return true;
    }
    // Going back to start also undoes the blanks that were skipped.
    m_Position = start;
    return false;
}

bool CCursor::NamePart(std::string& part)
{
    const size_t start = m_Position;
    SkipBlanks();
    const size_t first = m_Position;
    while (!AtEnd() && IsNameCharacter(m_Text[m_Position]))
        ++m_Position;
    if (m_Position == first) {
        m_Position = start;
        return false;
    }
    part.assign(m_Text.substr(first, m_Position - first));
    return true;
}

bool CCursor::Identifier(std::string& identifier)
{
    const size_t start = m_Position;
    SkipBlanks();
    if (AtEnd() || !(IsLetter(m_Text[m_Position]) || m_Text[m_Position] == '_')) {
        m_Position = start;
        return false;
    }
    // The first character is already a name character, so NamePart cannot fail here, and its own
    // SkipBlanks finds nothing to skip.
    return NamePart(identifier);
}

bool CCursor::Real(double& value)
{
    const size_t start = m_Position;
    SkipBlanks();
    size_t end = m_Position;
    // Only the local end moves, so nothing is committed until the whole number is checked; the
    // lambda returns how many digits it passed.
    auto skipDigits = [&] {
        const size_t from = end;
        while (end < m_Text.size() && IsDigit(m_Text[end]))
            ++end;
        return end - from;
    };
    // std::from_chars takes a leading '-' but not '+', so a plus is noted here and left out of the
    // span handed to it.
    const bool plus = end < m_Text.size() && m_Text[end] == '+';
    if (end < m_Text.size() && (m_Text[end] == '+' || m_Text[end] == '-'))
        ++end;
    // Digits before and after the point are added, so "5", "5." and ".5" pass while "." or "-"
    // alone fail.
    size_t digits = skipDigits();
    if (end < m_Text.size() && m_Text[end] == '.') {
        ++end;
        digits += skipDigits();
    }
    if (digits == 0) {
        m_Position = start;
        return false;
    }
    if (end < m_Text.size() && (m_Text[end] == 'e' || m_Text[end] == 'E')) {
        // The exponent belongs to the number only when digits follow.
        const size_t mantissaEnd = end++;
        if (end < m_Text.size() && (m_Text[end] == '+' || m_Text[end] == '-'))
            ++end;
        if (skipDigits() == 0)
            end = mantissaEnd;
    }
    const char* first = m_Text.data() + m_Position + (plus ? 1 : 0);
    const char* last = m_Text.data() + end;
    const auto [parsedEnd, error] = std::from_chars(first, last, value);
    // A magnitude beyond double, such as "1e999", gives result_out_of_range; on that or any unread
    // rest the cursor stays put.
    if (error != std::errc() || parsedEnd != last) {
        m_Position = start;
        return false;
    }
    m_Position = end;
    return true;
}

bool CCursor::Integer(int& value)
{
    const size_t start = m_Position;
    SkipBlanks();
    size_t end = m_Position;
    const bool plus = end < m_Text.size() && m_Text[end] == '+';
    if (end < m_Text.size() && (m_Text[end] == '+' || m_Text[end] == '-'))
        ++end;
    const size_t digitsStart = end;
    while (end < m_Text.size() && IsDigit(m_Text[end]))
        ++end;
    if (end == digitsStart) {
        m_Position = start;
        return false;
    }
    const char* first = m_Text.data() + m_Position + (plus ? 1 : 0);
    const char* last = m_Text.data() + end;
    int32_t parsed = 0;
    // Parsing into int32_t rejects "2147483648" but accepts "-2147483648".
    const auto [parsedEnd, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || parsedEnd != last) {
        m_Position = start;
        return false;
    }
    // The caller's variable is written only on success.
    value = parsed;
    m_Position = end;
    return true;
}

int CCursor::GetColumn(size_t position) const
{
    int column = 1;
    for (size_t i = 0; i < position && i < m_Text.size(); ++i)
        column = m_Text[i] == '\t' ? ((column - 1) / 4 + 1) * 4 + 1 : column + 1;
    return column;
}

std::string FormatFixed(double value, int decimals)
{
    // Enough for the widest double written in full.
    char buffer[std::numeric_limits<double>::max_exponent10 + 64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    // When the text does not fit, for instance with very many decimals, to_chars reports
    // value_too_large and the result is empty.
    if (error != std::errc())
        return std::string();
    return std::string(buffer, end);
}

float ToFloat(double value)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // A NaN fails this comparison and reaches the cast unchanged; 1e39 becomes +infinity, while
    // 3.4e38 stays finite.
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? kInfinity : -kInfinity;
    return static_cast<float>(value);
}

int TruncateToInt(double value)
{
    // NaN compares false with everything, so it is handled first; otherwise the final cast would
    // be undefined.
    if (std::isnan(value))
        return 0;
    // INT_MAX converts to double exactly, so 3e9 gives INT_MAX, and anything that passes both
    // checks converts without overflow; -2.7 truncates to -2.
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace TuningText
