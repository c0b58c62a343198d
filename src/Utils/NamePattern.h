// File-name patterns of the storages: case-insensitive regular expressions matched against whole names.
#pragma once

#include <memory>
#include <string>

namespace re2 {
class RE2;
}

namespace Storage {

// Matched by an engine whose time grows only linearly with the name and that never recurses per character,
// so that a pattern read from a pack or a file, however long or nested, cannot hang the search or overflow
// the stack. The ECMAScript forms the programs write read the same; back-references and look-arounds,
// which only a backtracking engine matches, do not compile. A pattern that is null, not a valid expression
// or too large to compile matches nothing.
class CNamePattern {
public:
    explicit CNamePattern(const char* pattern);
    ~CNamePattern();
    CNamePattern(const CNamePattern&) = delete;
    CNamePattern& operator=(const CNamePattern&) = delete;

    bool IsValid() const;
    bool Matches(const std::string& name) const;

private:
    std::unique_ptr<re2::RE2> m_pExpression;
};

}  // namespace Storage
