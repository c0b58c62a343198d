#pragma once

#include <string>

class TiXmlDocument;

// Parses a whole XML text with TinyXML. TinyXML steps over a UTF-8 sequence by the length its lead byte
// announces, so a text that ends inside a sequence would make it read past the end of the buffer; the text
// is parsed from a copy with a few NUL bytes after it, which keeps every such step inside the copy.
// Returns false when the document has an error.
bool ParseXmlText(const std::string& text, TiXmlDocument& document);
