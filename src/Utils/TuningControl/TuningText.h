// Tokens and number texts of the tuning format, shared by the line parser, the typed values of the
// panel and the writer. Numbers are read and written the same way whatever the C locale says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TuningText {

// Space, tab, carriage return, line feed, vertical tab and form feed separate tokens.
bool IsBlank(char character);
// Letters, digits and '_'.
bool IsNameCharacter(char character);

// Reads tokens from one line. Every token first skips blanks; a token that does not match leaves the
// position where it was, so after a failed optional piece the position is just after the last token.
class CCursor {
public:
    explicit CCursor(std::string_view text) : m_Text(text) {}

    size_t GetPosition() const { return m_Position; }
    void SetPosition(size_t position) { m_Position = position; }
    bool AtEnd() const { return m_Position >= m_Text.size(); }
    void SkipBlanks();

    bool Literal(char character);
    bool Literal(std::string_view text);
    // One or more letters, digits or '_' (it may start with a digit).
    bool NamePart(std::string& part);
    // A letter or '_', then letters, digits or '_'.
    bool Identifier(std::string& identifier);
    // Optional sign, digits with an optional fraction or a fraction alone, optional exponent.
    bool Real(double& value);
    // Optional sign and decimal digits within the range of a signed 32-bit integer.
    bool Integer(int& value);

    // The column of a position, counted from 1; a tab moves to the next stop of every four columns.
    int GetColumn(size_t position) const;

private:
    std::string_view m_Text;
    size_t m_Position = 0;
};

// "%.<decimals>f".
std::string FormatFixed(double value, int decimals);
// A number read as a double, stored as a float; beyond the float range it becomes an infinity.
float ToFloat(double value);
// Truncated toward zero and held within the range of a signed 32-bit integer (0 for not a number).
int TruncateToInt(double value);

}  // namespace TuningText
