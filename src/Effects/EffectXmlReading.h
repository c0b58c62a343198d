// Walking TinyXML elements the way effect descriptions are read: element names without regard to case.
#pragma once

#include <strings.h>
#include <tinyxml.h>

namespace EffectXml {

inline bool NameIs(const TiXmlElement& element, const char* name)
{
    return strcasecmp(element.Value(), name) == 0;
}

// Calls `read` for every child element in document order; stops when it returns false.
template <class Read>
void ForEachChild(const TiXmlNode& parent, Read read)
{
    for (const TiXmlElement* child = parent.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!read(*child))
            return;
    }
}

}  // namespace EffectXml
