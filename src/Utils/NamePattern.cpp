#include "Utils/NamePattern.h"

#include <re2/re2.h>

#include "Utils/Log.h"

namespace {

// The part of a refused line that its message quotes: enough to find it, never the whole of a long one.
constexpr int kQuotedLength = 80;

re2::RE2::Options PatternOptions(CNamePattern::ECase letterCase)
{
    re2::RE2::Options options;
    // Names are bytes, as the storages and packs hold them; '.' matches any one byte.
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_case_sensitive(letterCase == CNamePattern::ECase::kMatch);
    options.set_log_errors(false);
    return options;
}

}  // namespace

CNamePattern::CNamePattern(const char* pattern, ECase letterCase)
{
    if (pattern == nullptr) {
        m_error = "no pattern";
        return;
    }
    auto expression = std::make_unique<re2::RE2>(pattern, PatternOptions(letterCase));
    if (expression->ok())
        m_pExpression = std::move(expression);
    else
        m_error = expression->error();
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

bool CheckListedNamePattern(const std::string& line, const char* listName)
{
    const CNamePattern pattern(line.c_str(), CNamePattern::ECase::kMatch);
    if (pattern.IsValid())
        return true;
    LogPrintf(g_Log, "Error in \"%s\": the line \"%.*s%s\" is no valid name pattern (%.*s)\n", listName, kQuotedLength,
              line.c_str(), line.size() > size_t(kQuotedLength) ? "..." : "", kQuotedLength,
              pattern.GetError().c_str());
    return false;
}
