#include "Utils/NamePattern.h"

#include <re2/re2.h>

namespace Storage {

namespace {

re2::RE2::Options PatternOptions()
{
    re2::RE2::Options options;
    // Names are bytes, as the storages hold them; '.' matches any one byte.
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    return options;
}

}  // namespace

CNamePattern::CNamePattern(const char* pattern)
{
    if (pattern == nullptr)
        return;
    auto expression = std::make_unique<re2::RE2>(pattern, PatternOptions());
    if (expression->ok())
        m_pExpression = std::move(expression);
}

CNamePattern::~CNamePattern() = default;

bool CNamePattern::IsValid() const
{
    return m_pExpression != nullptr;
}

bool CNamePattern::Matches(const std::string& name) const
{
    return m_pExpression && re2::RE2::FullMatch(name, *m_pExpression);
}

}  // namespace Storage
