// The file form of a registry store: JSON, one object per key with its values and subkeys.
//
//   {"version": 1, "root": {"values": [{"name": "Language", "type": 1, "text": "3: de"}],
//                            "subkeys": [{"name": "Software", ...}]}}
//
// Names and the data of string types are "text": printable ASCII as it is, every other byte and '%'
// written as %XX, so that any byte string (code-page text, terminating zeros) survives exactly. The
// data of other types is "hex". An empty "class", "values" or "subkeys" is left out.
#pragma once

#include "Platform/Registry/RegistryTree.h"

#include <string>
#include <string_view>

namespace Platform {

// How deep keys may nest below a root; deeper trees are refused when created and when read.
constexpr size_t kMaxRegistryDepth = 512;

std::string SerializeRegistry(const RegistryKey& root);

// Replaces `root` with the tree in `text`; false with the reason in `problem` when the text is not a
// well-formed store (the tree is then unspecified).
bool ParseRegistry(std::string_view text, RegistryKey& root, std::string& problem);

}  // namespace Platform
