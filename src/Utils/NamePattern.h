// Name patterns: regular expressions matched against whole names, such as the storages' file names (without
// case) and the scene's object names (with case), including those the name lists of the content hold.
#pragma once

#include <memory>
#include <string>

namespace re2 {
class RE2;
}

// Matched by an engine whose time grows only linearly with the name and that never recurses per character,
// so that a pattern read from a pack or a file, however long or nested, cannot hang the search or overflow
// the stack. The ECMAScript forms the programs write read the same; back-references and look-arounds,
// which only a backtracking engine matches, do not compile. A pattern that is null, not a valid expression
// or too large to compile matches nothing.
class CNamePattern {
public:
    enum class ECase { kIgnore, kMatch };

    explicit CNamePattern(const char* pattern, ECase letterCase = ECase::kIgnore);
    ~CNamePattern();
    CNamePattern(const CNamePattern&) = delete;
    CNamePattern& operator=(const CNamePattern&) = delete;

    bool IsValid() const;
    // Why the pattern did not compile; empty for a valid one.
    const std::string& GetError() const { return m_error; }
    bool Matches(const std::string& name) const;

private:
    std::unique_ptr<re2::RE2> m_pExpression;
    std::string m_error;
};

// Checks a line of the name list `listName` as a pattern over object names: true when it compiles, else
// the line and the reason are logged and it is to be left out.
bool CheckListedNamePattern(const std::string& line, const char* listName);
