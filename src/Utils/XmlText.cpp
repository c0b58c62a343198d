#include "Utils/XmlText.h"

#include <tinyxml.h>

namespace {

// The longest UTF-8 sequence is four bytes: three past the lead byte, one more for the terminator.
constexpr size_t kPadding = 4;

}  // namespace

bool ParseXmlText(const std::string& text, TiXmlDocument& document)
{
    std::string padded;
    padded.reserve(text.size() + kPadding);
    padded.append(text.data(), text.size());
    padded.append(kPadding, '\0');
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}
